#include "browser/page_messages.h"

#include <QRandomGenerator>

namespace exam {

// A page script cannot read the secret in the view's isolated world, so it cannot speak for
// the view's scripts.
const QString& ProcessSecret() {
  static const QString secret = [] {
    QString s;
    for (int i = 0; i < 4; ++i)
      s +=
          QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    return s;
  }();
  return secret;
}

QString ViewMessage(const char* what) {
  return kReservedPrefix + ProcessSecret() + QLatin1Char(':') + QLatin1String(what);
}

}  // namespace exam
