// A batch's form page through the hidden view on the real engine, whatever the view holds
// when it comes: the server's reply to the batch before (the page is written into it), a
// refusal, a page in another character set, nothing, a post that failed, a renderer that was
// killed, another server's page. Each way the server gets the very bytes a loaded page posts,
// once, and the view completes the reply once.
#include <gtest/gtest.h>
#include <signal.h>

#include <QTest>
#include <QWebEngineScriptCollection>
#include <QWidget>
#include <functional>
#include <map>

#include "browser/webengine_view.h"
#include "local_http_server.h"
#include "submit/form_page.h"
#include "threaded_http_server.h"
#include "util/gbk.h"

namespace exam {

namespace {

Text G(const char* utf8) { return GbkFromUtf8(utf8); }

const Text kAccepted = G("<html><body>答卷已保存，完成！</body></html>");

class HiddenPostRoads : public ::testing::Test {
 protected:
  void SetUp() override {
    server.setFallback({200, kAccepted});
    files["/a/1"] = "\r\n" +
                    G("开头空行</textarea><input name=c1 value=x>&amp; &lt; \"q\" 中文 €") +
                    "\r\n\n\r" + G("第二行\t制表  ") + "\r\n";
    files["/a/2"] = G("<P>答案二 &nbsp;</P>\r\n");
    page = AnswerFormPage(target, data(), Account{"zododi", "u01", "p w>\"1"},
                          [this](const Text& path) { return PostableText(files.at(path)); });
  }

  // A view in a window of its own, shown, as in the window: the engine holds back the pages
  // of a view never shown.
  std::unique_ptr<BrowserView> makeView() {
    hosts.push_back(std::make_unique<QWidget>());
    QWidget& host = *hosts.back();
    host.resize(449, 400);
    auto view = MakeWebEngineView(&host);
    view->widget()->setGeometry(0, 0, 449, 400);
    host.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
    view->onDocumentComplete = [this](const Text& url) { completed.push_back(url); };
    // As the window does: a view whose renderer died goes blank.
    BrowserView* raw = view.get();
    view->onRendererGone = [raw] { raw->navigate("about:blank"); };
    return view;
  }
  static Text data() {
    return "c1=u01;;c3=a&b c;;c2/txt=/a/1;;next_record=true;;c1=u01;;c3=" + G("值") +
           ";;c2/txt=/a/2;;next_record=true;;";
  }
  static WebEngineBrowserView& engine(BrowserView& view) {
    return dynamic_cast<WebEngineBrowserView&>(view);
  }
  bool waitCompleted(const Text& url, size_t from) {
    return LocalHttpServer::waitFor(
        [&] {
          return std::count(completed.begin() + static_cast<long>(from), completed.end(), url) > 0;
        },
        20000);
  }
  // Posts the page and waits for the reply; false when none came.
  bool post(BrowserView& view, bool inPlace) {
    const size_t from = completed.size();
    if (inPlace) {
      view.loadHtmlOnSite(page, target);
    } else {
      view.loadHtml(page);
    }
    return waitCompleted(replyUrl, from);
  }

  std::vector<HttpRequest> posts() const {
    std::vector<HttpRequest> out;
    for (const HttpRequest& r : server.requests())
      if (r.path() == "/cgi-bin/input") out.push_back(r);
    return out;
  }

  std::vector<std::unique_ptr<QWidget>> hosts;
  ThreadedHttpServer server;
  std::map<Text, Text> files;
  const Text target = server.base() + "/cgi-bin/input?" + G("答卷");
  const Text replyUrl = server.base() + "/cgi-bin/input?%B4%F0%BE%ED";  // as completed
  Text page;
  std::vector<Text> completed;
};

TEST_F(HiddenPostRoads, EveryRoadPostsTheBytesOfALoadedPageOnceAndCompletesOnce) {
  // What a page loaded the old way posts: the texts unchanged, the fields in page order.
  std::string loadedBody;
  {
    auto view = makeView();
    ASSERT_TRUE(post(*view, false));
    ASSERT_EQ(posts().size(), 1u);
    loadedBody = posts()[0].body;
    std::vector<std::pair<std::string, std::string>> got;
    for (const ReceivedField& field : FormFields(posts()[0]))
      got.emplace_back(field.name, field.value);
    // A form post ends every line with CR LF, a lone LF or CR included.
    Text first = files["/a/1"];
    first.replace(first.find("\r\n\n\r"), 4, "\r\n\r\n\r\n");
    const std::vector<std::pair<std::string, std::string>> want = {
        {"c1", "u01"},          {"c3", "a&b c"}, {"c2", first},         {"next_record", "true"},
        {"c1", "u01"},          {"c3", G("值")}, {"c2", files["/a/2"]}, {"next_record", "true"},
        {"database", "zododi"}, {"uid", "u01"},  {"runid", "p w>\"1"},
    };
    ASSERT_EQ(got, want);
  }

  ThreadedHttpServer other;
  other.setFallback({200, G("<html><body>别的服务器</body></html>")});
  struct Road {
    const char* before;
    std::function<void(BrowserView&)> prepare;
    bool sameRenderer;  // the post stays on the renderer of the page the view held
  };
  const std::vector<Road> roads = {
      {"the server's reply to the batch before",
       [this](BrowserView& v) { ASSERT_TRUE(post(v, true)); }, true},
      {"the server's refusal with an error status",
       [this](BrowserView& v) {
         server.script({{500, G("<html><body>数据库错误</body></html>")}});
         ASSERT_TRUE(post(v, true));
       },
       true},
      {"a reply in UTF-8",
       [this](BrowserView& v) {
         // Its byte order mark outweighs the character set the reply names.
         server.script({{200, "\xef\xbb\xbf<html><body>\xe5\xae\x8c</body></html>"}});
         ASSERT_TRUE(post(v, true));
       },
       false},
      {"nothing: the renderer released",
       [this](BrowserView& v) {
         ASSERT_TRUE(post(v, true));
         v.releaseRenderer();
       },
       false},
      {"a post that found the server away",
       [this](BrowserView& v) {
         ASSERT_TRUE(post(v, true));
         server.pause();
         bool failed = false;
         QObject::connect(engine(v).page(), &QWebEnginePage::loadFinished, engine(v).page(),
                          [&failed](bool ok) { failed = failed || !ok; });
         v.loadHtmlOnSite(page, target);
         ASSERT_TRUE(LocalHttpServer::waitFor([&] { return failed; }, 20000));
         server.resume();
       },
       false},
      {"a renderer that was killed",
       [this](BrowserView& v) {
         ASSERT_TRUE(post(v, true));
         const size_t from = completed.size();
         ASSERT_EQ(::kill(static_cast<pid_t>(engine(v).page()->renderProcessPid()), SIGKILL), 0);
         ASSERT_TRUE(waitCompleted("about:blank", from));
       },
       false},
      {"a blank page of the site prepared, still on its way",
       [this](BrowserView& v) { ASSERT_TRUE(v.prepareSite(target)); }, false},
      {"a blank page of the site prepared and shown",
       [this](BrowserView& v) {
         const size_t from = completed.size();
         ASSERT_TRUE(v.prepareSite(target));
         ASSERT_TRUE(LocalHttpServer::waitFor(
             [&] { return completed.size() > from && engine(v).page()->renderProcessPid() != 0; },
             20000));
       },
       true},
      {"another server's page",
       [&other](BrowserView& v) {
         v.navigate(other.base() + "/page");
         ASSERT_TRUE(LocalHttpServer::waitFor([&] { return other.requests().size() == 1; }, 20000));
         ASSERT_TRUE(LocalHttpServer::waitFor(
             [&] {
               try {
                 return v.bodyText() == G("别的服务器");
               } catch (const BrowserError&) {
                 return false;
               }
             },
             20000));
       },
       false},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.before);
    auto view = makeView();
    road.prepare(*view);
    if (HasFatalFailure()) return;
    const qint64 renderer = engine(*view).page()->renderProcessPid();
    const size_t postsBefore = posts().size();
    const size_t from = completed.size();
    ASSERT_TRUE(post(*view, true));
    QTest::qWait(300);  // time for a second post, should one go
    const std::vector<HttpRequest> after = posts();
    ASSERT_EQ(after.size(), postsBefore + 1);
    EXPECT_EQ(after.back().target, "/cgi-bin/input?%B4%F0%BE%ED");
    EXPECT_TRUE(after.back().body == loadedBody) << after.back().body;
    EXPECT_EQ(std::count(completed.begin() + static_cast<long>(from), completed.end(), replyUrl),
              1);
    EXPECT_EQ(view->bodyText(), G("答卷已保存，完成！"));
    if (road.sameRenderer) {
      EXPECT_EQ(engine(*view).page()->renderProcessPid(), renderer);
    }
  }
  // The blank pages made on the server's site asked it for nothing.
  for (const HttpRequest& r : server.requests()) EXPECT_EQ(r.method, "POST") << r.target;
}

// A view prepared for a post that does not come gives its renderer back, and reads as blank;
// one that shows a page prepares nothing and keeps it.
TEST_F(HiddenPostRoads, APreparedRendererIsGivenBackAndAShownPageIsKept) {
  auto view = makeView();
  const size_t from = completed.size();
  ASSERT_TRUE(view->prepareSite(target));
  ASSERT_TRUE(LocalHttpServer::waitFor(
      [&] { return completed.size() > from && engine(*view).page()->renderProcessPid() != 0; },
      20000));
  view->releasePrepared();
  EXPECT_EQ(engine(*view).page()->renderProcessPid(), 0);
  EXPECT_EQ(view->rootMarkup(), "<HEAD></HEAD><BODY></BODY>");

  // Given back while still on its way, too.
  ASSERT_TRUE(view->prepareSite(target));
  view->releasePrepared();
  EXPECT_EQ(engine(*view).page()->renderProcessPid(), 0);

  // A reply shown: nothing to prepare, and nothing given back.
  ASSERT_TRUE(post(*view, true));
  const qint64 renderer = engine(*view).page()->renderProcessPid();
  EXPECT_FALSE(view->prepareSite(target));
  view->releasePrepared();
  EXPECT_EQ(engine(*view).page()->renderProcessPid(), renderer);
  EXPECT_EQ(view->bodyText(), G("答卷已保存，完成！"));
  // Nothing was asked of the server for the prepared pages.
  EXPECT_EQ(server.requests().size(), 1u);
}

// The window's hidden view only posts forms: its documents go without the candidate's aids,
// whatever renderer they are on, and post the very bytes a view with them posts.
TEST_F(HiddenPostRoads, AViewThatOnlyPostsFormsPostsTheSameBytesOnEveryRenderer) {
  auto full = makeView();
  ASSERT_TRUE(post(*full, false));
  const std::string body = posts().back().body;
  auto view = makeView();
  view->postFormsOnly();
  const auto noAids = [&] {
    QWebEngineScriptCollection& scripts = engine(*view).page()->scripts();
    return scripts.find(QStringLiteral("exam-options")).isEmpty() &&
           scripts.find(QStringLiteral("exam-file-inputs")).isEmpty() &&
           !scripts.find(QStringLiteral("exam-serialize")).isEmpty();
  };
  const std::vector<std::pair<const char*, std::function<void()>>> renderers = {
      {"the first", [] {}},
      {"the same, written in place", [] {}},
      {"a new one after a release", [&] { view->releaseRenderer(); }},
      {"a new one after a kill",
       [&] {
         const size_t from = completed.size();
         ASSERT_EQ(::kill(static_cast<pid_t>(engine(*view).page()->renderProcessPid()), SIGKILL),
                   0);
         ASSERT_TRUE(waitCompleted("about:blank", from));
       }},
  };
  for (const auto& [which, change] : renderers) {
    SCOPED_TRACE(which);
    change();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(noAids());
    ASSERT_TRUE(post(*view, true));
    EXPECT_TRUE(posts().back().body == body) << posts().back().body;
    EXPECT_EQ(view->bodyText(), G("答卷已保存，完成！"));
  }
}

// A batch far over the 2 MB a page made with the engine's setContent may hold goes whole,
// written into the server's reply, as it goes loaded.
TEST_F(HiddenPostRoads, ALargePageGoesWholeInPlace) {
  Text large;
  while (large.size() < 3000000)
    large += G("很长的一行答案文字，没有换行，") + "word & " + std::string(40, 'x') + "\r\n";
  files["/a/2"] = large;
  page = AnswerFormPage(target, data(), Account{"zododi", "u01", "pw"},
                        [this](const Text& path) { return PostableText(files.at(path)); });
  ASSERT_GT(page.size(), 3000000u);
  auto view = makeView();
  ASSERT_TRUE(post(*view, false));
  const qint64 renderer = engine(*view).page()->renderProcessPid();
  ASSERT_TRUE(post(*view, true));
  EXPECT_EQ(engine(*view).page()->renderProcessPid(), renderer) << "not written in place";
  const std::vector<HttpRequest> sent = posts();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(sent[1].body == sent[0].body)
      << sent[1].body.size() << " bytes, not " << sent[0].body.size();
  Text received;
  for (const ReceivedField& field : FormFields(sent[1]))
    if (field.name == "c2") received = field.value;
  EXPECT_TRUE(received == large) << received.size() << " bytes of " << large.size();
}

}  // namespace

}  // namespace exam
