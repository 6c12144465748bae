// The window's language reaches Qt's own dialogs and the HTML engine.
#include "app/language.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>
#include <QWidget>

#include "browser/browser_view.h"
#include "qtkit/qtext.h"
#include "util/text.h"

namespace exam {

namespace {

TEST(Language, QtDialogsAndTheEngineSpeakChinese) {
  UseChineseLanguage(*qApp);
  EXPECT_EQ(QLocale().name(), "zh_CN");
  // The file chooser's buttons come from Qt's own translations.
  EXPECT_TRUE(
      QCoreApplication::translate("QFileDialog", "&Open").startsWith(QStringFromGbk(Gbk("打开"))))
      << QCoreApplication::translate("QFileDialog", "&Open").toStdString();

  // The engine takes its language from the application's locale when its first view is made.
  QWidget parent;
  auto view = MakeWebEngineView(&parent);
  view->loadHtml(
      "<html><body><script>document.body.textContent = navigator.language;</script></body></html>");
  const Text language = view->bodyText();
  EXPECT_EQ(language.substr(0, 2), "zh") << language;
}

}  // namespace

}  // namespace exam
