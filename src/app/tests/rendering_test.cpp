// The views on a real X server, started the way exam starts them (its own main: the rendering is
// chosen before the application exists). "--opengl" runs the cases with exam.ini asking for
// OpenGL instead of the default.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "app/engine_settings.h"
#include "browser/webengine_view.h"
#include "local_http_server.h"
#include "util/gbk.h"

using namespace exam;

namespace {

bool g_opengl = false;

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

TEST(RenderingSetting, TakenFromExamIni) {
  QTemporaryDir dir;
  const struct {
    const char* ini;  // nullptr: no exam.ini
    ViewRendering want;
  } cases[] = {
      {nullptr, ViewRendering::Software},
      {"[server]\r\nip=1.2.3.4\r\n", ViewRendering::Software},
      {"[view]\r\nrendering=opengl\r\n", ViewRendering::OpenGL},
      {"[VIEW]\r\nRendering=OpenGL\r\n", ViewRendering::OpenGL},
      {"[view]\r\nrendering=software\r\n", ViewRendering::Software},
      {"[view]\r\nrendering=gpu\r\n", ViewRendering::Software},
      {"[view]\r\nrendering=\r\n", ViewRendering::Software},
      {"[server]\r\nrendering=opengl\r\n", ViewRendering::Software},
  };
  int n = 0;
  for (const auto& c : cases) {
    const QString path = dir.filePath(QString("exam%1.ini").arg(++n));
    if (c.ini) WriteFile(path, c.ini);
    EXPECT_EQ(RenderingFromProfile(GbkFromUtf8(path.toStdString())), c.want)
        << (c.ini ? c.ini : "(no file)");
  }
}

struct Window {
  Window(int count) {
    widget.resize(600, 400);
    auto* layout = new QVBoxLayout(&widget);
    layout->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < count; ++i) {
      views.push_back(std::make_unique<WebEngineBrowserView>(&widget));
      layout->addWidget(views.back()->widget());
    }
    widget.show();
  }
  QWidget widget;
  std::vector<std::unique_ptr<WebEngineBrowserView>> views;
};

// What the X server shows at the middle of the widget.
QColor ShownColour(QWidget* w) {
  const QPoint middle = w->mapTo(w->window(), w->rect().center());
  const QImage shot = QGuiApplication::primaryScreen()->grabWindow(w->window()->winId()).toImage();
  return shot.pixelColor(middle * shot.devicePixelRatio());
}

TEST(RealWindow, APageReachesTheScreen) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "this test needs a real X server";
  Window window(1);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window.widget));
  window.views[0]->loadHtml(
      "<html><body style=\"margin:0;background:#d02010\">"
      "<p>" +
      GbkFromUtf8("第1题") + "</p></body></html>");
  EXPECT_EQ(window.views[0]->bodyText(), GbkFromUtf8("第1题"));
  QWidget* shown = window.views[0]->widget();
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return ShownColour(shown) == QColor(0xd0, 0x20, 0x10); }, 10000))
      << "shown: " << ShownColour(shown).name().toStdString();
  window.views[0]->loadHtml("<html><body style=\"margin:0;background:#1040c0\"></body></html>");
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return ShownColour(shown) == QColor(0x10, 0x40, 0xc0); }, 10000))
      << "the next page did not replace the first on screen; shown: "
      << ShownColour(shown).name().toStdString();
}

// The default keeps every GL driver out of the process: on a PC without a hardware one,
// Mesa's software GL alone holds more than 50 MB.
TEST(RealWindow, SoftwareRenderingLoadsNoGlDriver) {
  if (g_opengl) GTEST_SKIP() << "exam.ini asks for OpenGL";
  Window window(1);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window.widget));
  window.views[0]->loadHtml("<html><body><p>x</p></body></html>");
  ASSERT_EQ(window.views[0]->bodyText(), "x");
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    for (const char* driver : {"libGLX_mesa", "libEGL_mesa", "_dri.so", "libLLVM"})
      EXPECT_EQ(line.find(driver), std::string::npos) << line;
  }
}

// Each view has a renderer of its own: a page that loops in a script leaves the other views
// working (with one renderer for all, as --renderer-process-limit=1 makes it, they froze).
TEST(RealWindow, APageStuckInAScriptFreezesNoOtherView) {
  Window window(3);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window.widget));
  WebEngineBrowserView& stuck = *window.views[0];
  stuck.timeoutMs = 1500;
  for (auto& v : window.views) v->loadHtml("<html><body><p>ready</p></body></html>");
  for (auto& v : window.views) ASSERT_EQ(v->bodyText(), "ready");

  stuck.loadHtml(
      "<html><body><p>loop</p><script>setTimeout(function(){for(;;){}},100);"
      "</script></body></html>");
  // The loop starts on a timer: read until the view no longer answers.
  bool frozen = false;
  for (int i = 0; i < 20 && !frozen; ++i) {
    try {
      stuck.bodyText();
      QTest::qWait(200);
    } catch (const BrowserError&) {
      frozen = true;
    }
  }
  ASSERT_TRUE(frozen) << "the looping page still answered";

  for (size_t i = 1; i < window.views.size(); ++i) {
    WebEngineBrowserView& other = *window.views[i];
    other.timeoutMs = 20000;
    const Text text = "view " + std::to_string(i);
    other.loadHtml("<html><body><p>" + text + "</p></body></html>");
    Text got;
    EXPECT_NO_THROW(got = other.bodyText()) << "view " << i << " froze with the stuck page";
    EXPECT_EQ(got, text);
  }
}

// A renderer that has ended (gone from /proc, or a zombie its parent has not reaped yet).
bool ProcessGone(qint64 pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  return close == std::string::npos || text.substr(close + 2, 1) == "Z";
}

void PointerAway() {
  QScreen* screen = QGuiApplication::primaryScreen();
  QCursor::setPos(screen, screen->geometry().bottomRight());
}

// The candidate page's road: shown live, then its picture in its place and no renderer; a
// click brings the live page back (loaded anew), which rests again; a new page shows live.
TEST(RealWindow, AnIdleReadOnlyPageRestsAsItsPictureAndWakesLive) {
  LocalHttpServer server;
  server.setReply("/card", {200,
                            "text/html",
                            "<html><body style=\"margin:0;background:#d02010\"><p>live</p>"
                            "</body></html>",
                            {}});
  server.setReply("/next", {200, "text/html", "<html><body><p>next</p></body></html>", {}});
  PointerAway();
  Window window(1);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window.widget));
  WebEngineBrowserView& view = *window.views[0];
  view.restDelayMs = 300;
  view.restWhenIdle();
  view.navigate(server.url("/card").toStdString());
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.bodyText() == "live"; }, 10000));
  const qint64 renderer = view.page()->renderProcessPid();
  ASSERT_NE(renderer, 0);
  QWidget* area = view.widget();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return ShownColour(area) == QColor(0xd0, 0x20, 0x10); }, 10000));

  ASSERT_TRUE(QTest::qWaitFor([&] { return view.resting(); }, 10000));
  auto* picture = window.widget.findChild<PagePicture*>();
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->geometry(), area->geometry()) << "the picture takes the view's place";
  EXPECT_TRUE(QTest::qWaitFor([&] { return ProcessGone(renderer); }, 10000))
      << "the renderer of the resting page is still running";
  EXPECT_EQ(view.page()->renderProcessPid(), 0);
  QTest::qWait(300);
  EXPECT_EQ(ShownColour(picture), QColor(0xd0, 0x20, 0x10)) << "the page's picture is not shown";
  EXPECT_EQ(view.bodyText(), "") << "a resting view reads as the blank page";

  QTest::mouseClick(picture, Qt::LeftButton, {}, picture->rect().center());
  EXPECT_FALSE(view.resting());
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.bodyText() == "live"; }, 10000))
      << "the page did not come back live";
  EXPECT_TRUE(area->isVisible());
  EXPECT_NE(view.page()->renderProcessPid(), 0);
  EXPECT_EQ(server.requestsTo("/card").size(), 2u) << "woken, the page is loaded anew";

  // Rested again, a new page shows live at once.
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.resting(); }, 10000));
  view.navigate(server.url("/next").toStdString());
  EXPECT_FALSE(view.resting());
  EXPECT_TRUE(QTest::qWaitFor([&] { return view.bodyText() == "next"; }, 10000));
  EXPECT_TRUE(area->isVisible());
}

// Under the pointer the candidate may be reading or scrolling it: the page stays live; texts
// loaded into a view (the question and answer views) never rest.
TEST(RealWindow, APageUnderThePointerOrLoadedAsATextStaysLive) {
  LocalHttpServer server;
  server.setReply("/card", {200, "text/html", "<html><body><p>live</p></body></html>", {}});
  Window window(2);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window.widget));
  for (auto& v : window.views) {
    v->restDelayMs = 200;
    v->restWhenIdle();
  }
  WebEngineBrowserView& pointed = *window.views[0];
  WebEngineBrowserView& text = *window.views[1];
  QCursor::setPos(pointed.widget()->mapToGlobal(pointed.widget()->rect().center()));
  pointed.navigate(server.url("/card").toStdString());
  text.loadHtml("<html><body><p>typed</p></body></html>");
  ASSERT_TRUE(QTest::qWaitFor([&] { return pointed.bodyText() == "live"; }, 10000));
  QTest::qWait(1000);
  EXPECT_FALSE(pointed.resting()) << "the page under the pointer rested";
  EXPECT_FALSE(text.resting()) << "a loaded text rested";
  EXPECT_EQ(text.bodyText(), "typed");

  PointerAway();
  EXPECT_TRUE(QTest::qWaitFor([&] { return pointed.resting(); }, 10000))
      << "the page did not rest once the pointer had left it";
  EXPECT_FALSE(text.resting());
}

// Half a second after a page change the view's engine collects what the pages left behind
// (here an object only a weak reference holds), long before the engine's own timer would.
TEST(RealWindow, APageChangeIsFollowedByACollection) {
  Window window(1);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window.widget));
  WebEngineBrowserView& view = *window.views[0];
  view.collectDelayMs = 300;
  view.loadHtml(
      "<html><body><p>page</p><script>window.left = new WeakRef(new Array(1000).fill(7));"
      "</script></body></html>");
  ASSERT_EQ(view.evaluate("typeof window.left.deref()").toString(), "object")
      << "collected before the delay";
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return view.evaluate("typeof window.left.deref()").toString() == "undefined"; }, 3000))
      << "nothing was collected after the page change";
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--opengl") == 0) g_opengl = true;
  QTemporaryDir dir;
  const QString ini = dir.filePath("exam.ini");
  if (g_opengl) {
    QFile file(ini);
    if (!file.open(QIODevice::WriteOnly)) return 1;
    file.write("[view]\r\nrendering=opengl\r\n");
  }
  PrepareBrowserEngine(GbkFromUtf8(ini.toStdString()));
  RegisterBrowserSchemes();
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
