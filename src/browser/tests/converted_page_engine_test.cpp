// Markup that runs script, through the converter, on the real engine: the cleaned page runs
// none of it even where the engine would let it (a loaded text ignores page policies), and
// the policy the converter puts at the top of its pages stops it on its own.
#include <gtest/gtest.h>

#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <sstream>

#include "browser/webengine_view.h"
#include "convert.h"
#include "html_edit.h"
#include "local_http_server.h"
#include "script_forms.h"
#include "util/gbk.h"
#include "view_input.h"

namespace exam {

namespace {

using msgview_forms::ScriptForm;

// The forms the old filter let through and that ran script in the view.
bool RanBefore(const std::string& name) {
  for (const char* n :
       {"EmptyCommentThenScript", "DashCommentThenScript", "BangClosedComment",
        "SvgStyleHoldsMarkup", "MathTitleHoldsMarkup", "IframeSrcdoc", "IframeDataUrl"}) {
    if (name == n) return true;
  }
  return false;
}

class ConvertedPages : public ::testing::Test, protected OnRealView {
 protected:
  void SetUp() override {
    window = std::make_unique<QWidget>();
    window->resize(800, 600);
    auto* layout = new QVBoxLayout(window.get());
    browser = MakeWebEngineView(window.get());
    layout->addWidget(browser->widget());
    view = dynamic_cast<WebEngineBrowserView*>(browser.get());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    server.setReply("/ran", {200, "text/plain", "ok", {}});
  }
  // Whether the form's script reached the server within the time given.
  bool ran(const std::string& name, int ms) {
    const QByteArray target = "/ran?" + QByteArray(name.c_str());
    return LocalHttpServer::waitFor(
        [&] {
          for (const RecordedRequest& r : server.requestsTo("/ran"))
            if (r.target == target) return true;
          return false;
        },
        ms);
  }
  // Clicks the form's link or button, if it has one (a script URL runs on a click).
  void clickGo() {
    if (js("String(!!document.getElementById('go'))") == "true") click("go");
  }
  std::vector<ScriptForm> forms() {
    std::vector<ScriptForm> all;
    for (const ScriptForm& f : msgview_forms::ScriptForms("")) {
      const std::string run = "fetch('" + server.url("/ran?").toStdString() + f.name + "')";
      for (const ScriptForm& g : msgview_forms::ScriptForms(run)) {
        if (std::string(g.name) == f.name) all.push_back(g);
      }
    }
    return all;
  }

  std::unique_ptr<QWidget> window;
  std::unique_ptr<BrowserView> browser;
  LocalHttpServer server;
};

TEST_F(ConvertedPages, RunNoScriptOfTheForms) {
  const auto folder = std::filesystem::temp_directory_path() /
                      ("converted_page_engine_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  for (const ScriptForm& form : forms()) {
    SCOPED_TRACE(form.name);
    // As it stands, the form runs (the test would see it if the cleaning let it through).
    browser->loadHtml("<html><head></head><body>" + form.html + "</body></html>");
    clickGo();
    const bool live = ran(form.name, 1000);
    if (RanBefore(form.name)) {
      EXPECT_TRUE(live) << "the form does not run as it stands";
    }
    std::printf("%-28s runs as it stands: %s\n", form.name, live ? "yes" : "no");

    // Converted: nothing runs, though a loaded text is not held to the page's policy.
    std::ostringstream log;
    const msgview::Conversion c = msgview::ConvertMessage(
        "MIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<html><body>" +
            form.html + "<p id=done>done</p></body></html>\r\n",
        folder, {}, log);
    ASSERT_TRUE(c.ok) << log.str();
    const size_t before = server.requestsTo("/ran").size();
    browser->loadHtml(c.page);
    clickGo();
    QTest::qWait(300);
    EXPECT_EQ(server.requestsTo("/ran").size(), before) << c.page;

    // The policy alone, over HTTP where the engine honours it, stops the form as it stands.
    server.setReply("/policy", {200,
                                "text/html",
                                QByteArray(std::string(msgview::kPolicyMeta).c_str()) + "<body>" +
                                    QByteArray(form.html.c_str()) + "</body>",
                                {}});
    browser->navigate(server.url("/policy").toStdString());
    LocalHttpServer::waitFor([&] { return !server.requestsTo("/policy").empty(); }, 3000);
    QTest::qWait(300);
    clickGo();
    QTest::qWait(300);
    EXPECT_EQ(server.requestsTo("/ran").size(), before) << "past the policy";
    server.setReply("/policy", {404, "text/plain", "", {}});
    browser->loadHtml("<html><body></body></html>");
  }
  std::filesystem::remove_all(folder);
}

}  // namespace

}  // namespace exam
