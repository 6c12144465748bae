#include "browser/view_urls.h"

#include <QByteArray>
#include <QString>
#include <string>

#include "util/gbk.h"
#include "util/percent.h"

namespace exam {

namespace {

bool StartsWithNoCase(const Text& text, const char* prefix) {
  const Text p(prefix);
  return text.size() >= p.size() && AsciiLower(text.substr(0, p.size())) == p;
}

}  // namespace

QUrl UrlFromText(const Text& text) {
  if (StartsWithNoCase(text, "file:")) {
    Text path = text.substr(5);
    size_t skip = 0;
    while (skip < path.size() && (path[skip] == '/' || path[skip] == '\\')) ++skip;
    path = path.substr(skip);
#ifdef _WIN32
    // "C:\..." stays as it is; without a drive it was a share ("\\server\share\...", where a
    // redirected Documents folder lives), whatever number of slashes came before it.
    if (!(path.size() >= 2 && path[1] == ':')) path = "\\\\" + path;
#else
    path = "/" + path;
#endif
    return QUrl::fromLocalFile(QString::fromStdU16String(NativePath(path).u16string()));
  }
  // A scheme is letters, digits, "+", "-", "." before ":"; "host:8080/..." has none.
  bool hasScheme = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == ':') {
      hasScheme = i > 0 && !(i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9');
      break;
    }
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!(letter || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))) break;
  }
  const std::string bytes = (hasScheme ? "" : "http://") + PercentEncodeUnsafe(text);
  return QUrl::fromEncoded(QByteArray::fromStdString(bytes), QUrl::TolerantMode);
}

Text UrlText(const QUrl& url) {
  if (url.isLocalFile()) {
    const QString path = url.toLocalFile();
    const QString prefix =
        path.startsWith(u'/') ? QStringLiteral("file://") : QStringLiteral("file:///");
    return GbkFromUtf16((prefix + path).toStdU16String());
  }
  return url.toEncoded().toStdString();
}

Text InBody(const Text& html) {
  const Text lower = AsciiLower(html);
  for (const char* tag : {"<html", "<head", "<body", "<!doctype"})
    if (TextPos(tag, lower) > 0) return html;
  return "<body>" + html;
}

}  // namespace exam
