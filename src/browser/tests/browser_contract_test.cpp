// The browser view contract on the real engine, against a local HTTP server.
#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QHostAddress>
#include <QMimeData>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <memory>

#include "browser/view_profile.h"
#include "browser/webengine_view.h"
#include "chosen_files.h"
#include "local_http_server.h"
#include "util/gbk.h"
#include "view_input.h"

namespace exam {

// Readable failure messages for texts of the engine.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

Text G(const char* utf8) { return GbkFromUtf8(utf8); }
QByteArray B(const Text& t) { return QByteArray(t.data(), static_cast<qsizetype>(t.size())); }
Text T(const QByteArray& b) { return Text(b.constData(), static_cast<size_t>(b.size())); }

class BrowserContract : public ::testing::Test, protected OnRealView {
 protected:
  void SetUp() override {
    window = std::make_unique<QWidget>();
    window->resize(800, 600);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    browser = MakeWebEngineView(window.get(), TestFileChooser());
    layout->addWidget(browser->widget());
    view = dynamic_cast<WebEngineBrowserView*>(browser.get());
    ASSERT_NE(view, nullptr);
    browser->onDocumentComplete = [this](const Text& url) { completed.push_back(url); };
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    browser->navigate("about:blank");
    ASSERT_TRUE(waitComplete("about:blank"));
    completed.clear();
  }
  void TearDown() override {
    browser.reset();
    window.reset();
  }

  // A file of these bytes in the test's own temporary folder; its path.
  QString makeFile(const QString& name, const QByteArray& bytes = "x") {
    const QString path = QDir(tempFiles.path()).filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
    return path;
  }

  bool waitComplete(const Text& url, int timeoutMs = 10000) {
    return LocalHttpServer::waitFor(
        [&] { return std::find(completed.begin(), completed.end(), url) != completed.end(); },
        timeoutMs);
  }
  int countCompleted(const Text& url) const {
    return static_cast<int>(std::count(completed.begin(), completed.end(), url));
  }
  // Simulated input reaches the page apart from the reads: read until the expected text
  // shows (or the time is up) and give the last read.
  Text settled(const std::function<Text()>& read, const Text& expected) {
    Text last;
    LocalHttpServer::waitFor([&] { return (last = read()) == expected; }, 5000);
    return last;
  }
  Text settledMarkup(const Text& expected) {
    return settled([this] { return browser->bodyMarkup(); }, expected);
  }
  Text settledText(const Text& expected) {
    return settled([this] { return browser->bodyText(); }, expected);
  }

  std::unique_ptr<QWidget> window;
  std::unique_ptr<BrowserView> browser;
  std::vector<Text> completed;
  QTemporaryDir tempFiles;  // the files a test makes
  LocalHttpServer server;
};

TEST_F(BrowserContract, GbkTextReadsBackAsTheSameBytes) {
  const Text body = G("<P>中文答卷，考试 ABC</P>");
  browser->loadHtml(G("<html><head><title>标题</title></head><body>") + body + "</body></html>");
  EXPECT_EQ(browser->bodyText(), G("中文答卷，考试 ABC"));
  EXPECT_EQ(browser->bodyMarkup(), body);
  EXPECT_EQ(browser->rootMarkup(), G("<HEAD><TITLE>标题</TITLE></HEAD><BODY>") + body + "</BODY>");
  EXPECT_EQ(TextPos(G("中文答卷"), browser->rootText()), 1);
  EXPECT_EQ(js("document.characterSet"), "GBK");
  // The loaded text completes once, under its internal address.
  ASSERT_EQ(completed.size(), 1u);
  EXPECT_EQ(TextPos("examdoc://view/", completed[0]), 1);

  // A server page that names no character set is read as GBK too, short replies included,
  // and texts whose GBK bytes happen to form UTF-8 too, which the engine's own guess leaves
  // to the view's default encoding.
  for (const char* text : {"是", "ok 完成！", "服务器页：张三", "瑾界堡", "瑾界"}) {
    server.setReply("/page",
                    {200, "text/html", B(G("<html><body>") + G(text) + "</body></html>"), {}});
    completed.clear();
    browser->navigate(T(server.url("/page")));
    ASSERT_TRUE(waitComplete(T(server.url("/page"))));
    EXPECT_EQ(browser->bodyText(), G(text)) << text;
  }
  QTest::qWait(200);
  EXPECT_TRUE(server.requestsTo("/favicon.ico").empty());  // icons are not fetched
}

TEST_F(BrowserContract, LoadOfATextReturnsOnceItIsParsed) {
  server.setReply("/frame", {200, "text/html", "<html><body>frame</body></html>", {}});
  server.setReply("/slow.js", {200, "text/javascript", "var slow = 1;", {}, 800});
  server.setReply("/late.gif", {200, "image/gif", "GIF89a", {}, 3000});
  browser->loadHtml("<html><body><iframe src=\"" + T(server.url("/frame")) +
                    "\"></iframe><script src=\"" + T(server.url("/slow.js")) +
                    "\"></script><p id=after>after</p><img src=\"" + T(server.url("/late.gif")) +
                    "\"></body></html>");
  // Parsed to the end, past the blocking script and not stopped by the frame...
  Text markup;
  ASSERT_TRUE(browser->elementMarkup("after", markup));
  EXPECT_EQ(markup, "after");
  EXPECT_EQ(js("String(window.slow)"), "1");
  // ...but not waiting for the late picture.
  EXPECT_NE(js("document.readyState"), "complete");
}

TEST_F(BrowserContract, ATextLoadedWhileTheLastOneStillLoadsCompletesOnce) {
  server.setReply("/late.gif", {200, "image/gif", "GIF89a", {}, 1500});
  const Text late =
      "<html><body><p>first</p><img src=\"" + T(server.url("/late.gif")) + "\"></body></html>";
  for (const Text& first : {Text("<html><body><p>first</p></body></html>"), late}) {
    completed.clear();
    browser->loadHtml(first);
    browser->loadHtml("<html><body><p>second</p></body></html>");
    const Text second = js("location.href").toStdString();
    ASSERT_TRUE(waitComplete(second, 5000)) << first;
    QTest::qWait(2000);  // the late picture, were it to raise something
    EXPECT_EQ(countCompleted(second), 1) << first;
    EXPECT_EQ(completed.back(), second) << first;
    EXPECT_EQ(browser->bodyText(), "second");
  }
}

TEST_F(BrowserContract, FramesCompleteToo) {
  server.setReply("/frame", {200, "text/html", B(G("<html><body>框架</body></html>")), {}});
  browser->loadHtml("<html><body><iframe src=\"" + T(server.url("/frame")) +
                    "\"></iframe></body></html>");
  const Text frame = T(server.url("/frame"));
  ASSERT_TRUE(waitComplete(frame));
  QTest::qWait(300);
  EXPECT_EQ(countCompleted(frame), 1);
  ASSERT_EQ(completed.size(), 2u);
  const Text top = completed[0] == frame ? completed[1] : completed[0];
  EXPECT_EQ(TextPos("examdoc://view/", top), 1);
}

TEST_F(BrowserContract, ScriptSubmittedFormPostsGbkAndCompletesOnceWithTheActionUrl) {
  server.setReply("/cgi-bin/input",
                  {200, "text/html", B(G("<html><body>提交完成！</body></html>")), {}});
  const Text action = T(server.url("/cgi-bin/input?")) + G("答卷");
  browser->loadHtml(G("<html><body><form name=f method=post action=\"") + action +
                    G("\"><input name=user value=\"张三\"><textarea name=c2 rows=2>a&amp;b 答"
                      "</textarea><input name=database value=zododi><input type=submit "
                      "value=\"提交\"></form><script>document.f.submit();</script>"
                      "</body></html>"));
  const Text replyUrl = T(server.url("/cgi-bin/input?%B4%F0%BE%ED"));
  ASSERT_TRUE(waitComplete(replyUrl));
  QTest::qWait(300);  // a second completion would arrive by now

  const auto posts = server.requestsTo("/cgi-bin/input");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].method, "POST");
  EXPECT_EQ(posts[0].target, "/cgi-bin/input?%B4%F0%BE%ED");
  EXPECT_EQ(posts[0].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(posts[0].body, "user=%D5%C5%C8%FD&c2=a%26b+%B4%F0&database=zododi");
  EXPECT_EQ(countCompleted(replyUrl), 1);
  for (const Text& url : completed) {
    EXPECT_EQ(TextPos("/input?", AsciiLower(url)) > 0, url == replyUrl) << url;
  }
  EXPECT_EQ(browser->bodyText(), G("提交完成！"));
}

TEST_F(BrowserContract, LoginReplyMarkupBeginsWithTheHeadThenTheBanner) {
  server.setReply("/cgi-bin/login",
                  {200,
                   "text/html",
                   B(G("<html><head><title>ok</title></head><body>ZEPHRAN LOGIN SUCCESS! "
                       "uname=张三+pw1,dept=d1,time=t1</body></html>")),
                   {}});
  browser->loadHtml("<html><body><form name=f method=post action=\"" +
                    T(server.url("/cgi-bin/login?ZEPHRAN6.2")) +
                    "\"><input name=\"user\" value=\"u\"><input name=database value=\"db\">"
                    "</form><script>document.f.submit();</script></body></html>");
  const Text replyUrl = T(server.url("/cgi-bin/login?ZEPHRAN6.2"));
  ASSERT_TRUE(waitComplete(replyUrl));
  EXPECT_EQ(server.requestsTo("/cgi-bin/login").at(0).body, "user=u&database=db");
  EXPECT_EQ(browser->rootMarkup(), G("<HEAD><TITLE>ok</TITLE></HEAD><BODY>ZEPHRAN LOGIN SUCCESS! "
                                     "uname=张三+pw1,dept=d1,time=t1</BODY>"));
  for (const Text& url : completed) {
    if (url != replyUrl) {
      EXPECT_EQ(TextPos("login?zephran", AsciiLower(url)), 0) << url;
    }
  }
}

TEST_F(BrowserContract, TypedAndTickedStateSerialisesAndLoadsBack) {
  browser->loadHtml(
      "<html><body><p>Q</p><input type=radio name=c2 value=A id=a><input type=radio name=c2 "
      "value=B id=b><input type=checkbox name=c3 value=C id=c checked><input name=t1 id=t1>"
      "<textarea id=ta name=ta></textarea></body></html>");
  click("b");
  click("c");  // unticks the box that the markup ticked
  click("t1");
  type("ab");
  const Text first =
      "<P>Q</P><INPUT type=radio name=c2 value=A id=a><INPUT type=radio name=c2 value=B id=b "
      "CHECKED><INPUT type=checkbox name=c3 value=C id=c><INPUT name=t1 id=t1 value=ab>"
      "<TEXTAREA id=ta name=ta></TEXTAREA>";
  EXPECT_EQ(settledMarkup(first), first);
  type(" c\"d");
  click("ta");
  type("x<y");
  const Text second =
      "<P>Q</P><INPUT type=radio name=c2 value=A id=a><INPUT type=radio name=c2 value=B id=b "
      "CHECKED><INPUT type=checkbox name=c3 value=C id=c><INPUT name=t1 id=t1 "
      "value=\"ab c&quot;d\"><TEXTAREA id=ta name=ta>x&lt;y</TEXTAREA>";
  EXPECT_EQ(settledMarkup(second), second);

  browser->loadHtml(second);
  EXPECT_EQ(js("String(document.getElementById('b').checked) + document.getElementById('c')"
               ".checked + '|' + document.getElementById('t1').value + '|' + "
               "document.getElementById('ta').value"),
            "truefalse|ab c\"d|x<y");
  EXPECT_EQ(browser->bodyMarkup(), second);
}

struct SerialCase {
  const char* markup;
  const char* expected;
};

TEST_F(BrowserContract, SerialisationForms) {
  const SerialCase cases[] = {
      {"<p title=\"a b\" class=x>x&amp;y&lt;z&gt;&nbsp;</p>",
       "<P title=\"a b\" class=x>x&amp;y&lt;z&gt;&nbsp;</P>"},
      {"<input value='say \"hi\"' type=text name=n>",
       "<INPUT type=text value=\"say &quot;hi&quot;\" name=n>"},
      {"<input name=e value=\"\">", "<INPUT name=e value>"},
      {"<input type=checkbox name=c2 value=A checked><input type=radio name=r value=B>",
       "<INPUT type=checkbox name=c2 value=A CHECKED><INPUT type=radio name=r value=B>"},
      {"<!--note--><br><hr size=1>", "<!--note--><BR><HR size=1>"},
      {"<select name=s><option value=1>a<option value=2 selected>b</select>",
       "<SELECT name=s><OPTION value=1>a</OPTION><OPTION value=2 selected>b</OPTION></SELECT>"},
      {"<a href=\"x?a=1&amp;b=2\">l</a><a href=p.htm>m</a>",
       "<A href=\"x?a=1&amp;b=2\">l</A><A href=p.htm>m</A>"},
      {"<script>if (1<2) var q = 'a&b';</script>", "<SCRIPT>if (1<2) var q = 'a&b';</SCRIPT>"},
      {"<table><tr><td>1</td></tr></table>", "<TABLE><TBODY><TR><TD>1</TD></TR></TBODY></TABLE>"},
      {"<input type=button value=\"a=b\" name=k>", "<INPUT type=button value=\"a=b\" name=k>"},
      {"<pre>\n\nx</pre>", "<PRE>\n\nx</PRE>"},
  };
  for (const SerialCase& c : cases) {
    browser->loadHtml(Text("<html><body>") + c.markup + "</body></html>");
    const Text markup = browser->bodyMarkup();
    EXPECT_EQ(markup, c.expected) << c.markup;
    // The serialised form is stable: loaded again, it reads back the same.
    browser->setBodyMarkup(markup);
    EXPECT_EQ(browser->bodyMarkup(), c.expected) << c.markup;
  }
}

TEST_F(BrowserContract, DesignModeEditsAndHoldsAcrossLoads) {
  browser->setDesignMode(true);
  EXPECT_TRUE(browser->designMode());
  browser->loadHtml("<html><body><p id=p>start</p></body></html>");
  EXPECT_EQ(js("document.designMode"), "on");
  click("p");
  QTest::keyClick(input(), Qt::Key_End);
  type("XY");
  EXPECT_EQ(settledText("startXY"), "startXY");

  browser->loadHtml("<html><body><p id=p>next</p></body></html>");
  EXPECT_EQ(js("document.designMode"), "on");
  click("p");
  QTest::keyClick(input(), Qt::Key_End);
  type("Z");
  EXPECT_EQ(settledText("nextZ"), "nextZ");

  browser->setDesignMode(false);
  EXPECT_EQ(js("document.designMode"), "off");
  click("p");
  type("W");
  QTest::qWait(300);  // time for the keys to arrive, were they to change anything
  EXPECT_EQ(browser->bodyText(), "nextZ");
  browser->loadHtml("<html><body><p id=p>off</p></body></html>");
  EXPECT_EQ(js("document.designMode"), "off");
}

TEST_F(BrowserContract, ChosenFileReadsAsItsFullLocalPath) {
  const QString path = makeFile(QString::fromUtf8("答卷附件.txt"), "attachment");
  int asked = 0;
  const ChosenFiles once([&](const QStringList&, bool multiple) {
    ++asked;
    EXPECT_FALSE(multiple);
    return QStringList{path};
  });
  browser->loadHtml(
      "<html><body><input type=file name=c2 id=f style=\"width:300px;height:40px\" "
      "onchange=\"document.getElementById('t').value=this.value\"><input id=t name=t>"
      "</body></html>");
  click("f");
  ASSERT_TRUE(LocalHttpServer::waitFor(
      [&] { return !js("document.getElementById('t').value").isEmpty(); }));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(js("document.getElementById('t').value"), QDir::toNativeSeparators(path));
  const Text gbkPath = GbkFromUtf8(QDir::toNativeSeparators(path).toStdString());
  EXPECT_EQ(browser->bodyMarkup(),
            "<INPUT type=file name=c2 id=f style=width:300px;height:40px "
            "onchange=\"document.getElementById('t').value=this.value\" "
            "value=" +
                gbkPath + "><INPUT id=t name=t value=" + gbkPath + ">");

  // Cancelling the chooser keeps the file chosen before.
  const ChosenFiles cancelled([&](const QStringList&, bool) {
    ++asked;
    return QStringList();
  });
  click("f");
  LocalHttpServer::waitFor([&] { return asked == 2; });
  EXPECT_EQ(js("document.getElementById('f').value"), QDir::toNativeSeparators(path));
}

TEST_F(BrowserContract, PageScriptsGetOnlyThePathsChosenForTheirOwnInputs) {
  const QString chosen = QDir::toNativeSeparators(makeFile("chosen.txt"));
  const QString other = QDir::toNativeSeparators(makeFile("never-chosen.txt"));
  int asked = 0;
  const ChosenFiles once([&](const QStringList&, bool) {
    ++asked;
    return QStringList{chosen};
  });
  const Text page =
      "<html><body><input type=file name=c2 id=f style=\"width:300px;height:40px\"></body></html>";
  browser->loadHtml(page);
  click("f");
  ASSERT_TRUE(waitFor([&] { return js("document.getElementById('f').value") == chosen; }));

  // The next document cannot ask the host for that choice.
  browser->loadHtml("<html><body><p>next</p></body></html>");
  EXPECT_EQ(js("prompt('\\u0001exam:chosen-files', '')"), "[]");

  // A page that tells the host its input holds a file the candidate never chose, or
  // nonsense, gets nothing into the input when the candidate cancels the chooser.
  const ChosenFiles cancelled([&](const QStringList&, bool) {
    ++asked;
    return QStringList();
  });
  browser->loadHtml(page);
  js("document.getElementById('f').addEventListener('click', function () {"
     "prompt('\\u0001exam:choosing', '{bad');"
     "prompt('\\u0001exam:choosing', '[1, null, \"\"]');"
     "prompt('\\u0001exam:choosing', JSON.stringify(['" +
     QString(other).replace('\\', "\\\\") + "']));}); 'x'");
  click("f");
  ASSERT_TRUE(waitFor([&] { return asked == 2; }));
  QTest::qWait(200);
  EXPECT_EQ(js("String(document.getElementById('f').files.length)"), "0");
  EXPECT_EQ(js("document.getElementById('f').value"), "");
  EXPECT_EQ(browser->bodyMarkup(), "<INPUT type=file name=c2 id=f style=width:300px;height:40px>");
}

// Whoever makes a view says who answers its file inputs: its pages ask that one, over the
// view itself, and not the chooser of another view.
TEST_F(BrowserContract, EachViewAsksTheChooserItWasMadeWith) {
  const QString path = QDir::toNativeSeparators(makeFile("own.txt"));
  const ChosenFiles elsewhere([](const QStringList&, bool) {
    ADD_FAILURE() << "another view's chooser was asked";
    return QStringList();
  });
  QWidget other;
  other.resize(400, 300);
  auto* layout = new QVBoxLayout(&other);
  int asked = 0;
  QWidget* over = nullptr;
  auto own = MakeWebEngineView(&other, [&](QWidget* parent, const QStringList&, bool) {
    ++asked;
    over = parent;
    return QStringList{path};
  });
  layout->addWidget(own->widget());
  other.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
  own->loadHtml(
      "<html><body><input type=file id=f style=\"width:300px;height:40px\"></body></html>");
  view_input::Click(own.get(), "#f");
  ASSERT_TRUE(view_input::WaitUntil(
      [&] { return view_input::Js(own.get(), "document.getElementById('f').value") == path; }));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(over, own->widget());
}

TEST_F(BrowserContract, DroppedFileReadsAsItsFullLocalPath) {
  const QString path = makeFile("dropped.txt");
  browser->loadHtml(
      "<html><body><input type=file name=c2 id=f style=\"width:300px;height:60px\" "
      "onchange=\"document.getElementById('t').value=this.value\"><input id=t name=t>"
      "</body></html>");
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(path)});
  const QPoint at = centerOf("f");
  QWidget* target = view->view();
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &move);
  QTest::qWait(200);
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  ASSERT_TRUE(LocalHttpServer::waitFor(
      [&] { return !js("document.getElementById('t').value").isEmpty(); }, 5000));
  EXPECT_EQ(js("document.getElementById('t').value"), QDir::toNativeSeparators(path));
}

TEST_F(BrowserContract, LargePageLoadsWhole) {
  Text body;
  const Text chunk = G("<P>第一题答卷内容 abcdefghij 0123456789</P>");
  while (body.size() < 3 * 1024 * 1024) body += chunk;
  browser->loadHtml("<html><body>" + body + "</body></html>");
  const Text markup = browser->bodyMarkup();
  EXPECT_EQ(markup.size(), body.size());
  EXPECT_TRUE(markup == body);
}

TEST_F(BrowserContract, NoNewWindows) {
  server.setReply("/second", {200, "text/html", "<html><body>second</body></html>", {}});
  server.setReply("/third", {200, "text/html", "<html><body>third</body></html>", {}});
  const int windows = QApplication::topLevelWidgets().size();
  browser->loadHtml("<html><body><a id=a href=\"" + T(server.url("/second")) +
                    "\" target=_blank style=\"font-size:40px\">link</a></body></html>");
  click("a");
  ASSERT_TRUE(waitComplete(T(server.url("/second"))));
  EXPECT_EQ(browser->bodyText(), "second");

  js("window.open('" + QString::fromLatin1(server.url("/third")) + "'); 'x'");
  ASSERT_TRUE(waitComplete(T(server.url("/third"))));
  EXPECT_EQ(browser->bodyText(), "third");

  const size_t before = completed.size();
  QTest::keyClick(input(), Qt::Key_N, Qt::ControlModifier);
  QTest::qWait(300);
  EXPECT_EQ(completed.size(), before);
  EXPECT_EQ(QApplication::topLevelWidgets().size(), windows);
}

TEST_F(BrowserContract, FormsAimedAtANewWindowPostInTheViewWithTheirFields) {
  server.setReply("/in", {200, "text/html", "<html><body>posted</body></html>", {}});
  struct Case {
    const char* form;    // attributes of the form
    const char* button;  // attributes of its submit button
    bool byScript;
  };
  const Case cases[] = {
      {"target=_blank", "", true},
      {"target=_BLANK", "", false},
      {"target=elsewhere", "", false},
      {"", "formtarget=_blank", false},
  };
  for (const Case& c : cases) {
    completed.clear();
    const size_t before = server.requestsTo("/in").size();
    const Text markup = Text("<FORM name=f method=post action=") + T(server.url("/in")) + " " +
                        c.form + "><INPUT name=a value=1><INPUT type=submit id=s " + c.button +
                        " style=width:200px;height:40px></FORM>";
    browser->loadHtml("<html><body>" + markup + "</body></html>");
    if (c.byScript) {
      js("document.f.submit(); 'x'");
    } else {
      click("s");
    }
    ASSERT_TRUE(waitComplete(T(server.url("/in")))) << c.form << c.button;
    const auto posts = server.requestsTo("/in");
    ASSERT_EQ(posts.size(), before + 1) << c.form << c.button;
    EXPECT_EQ(posts.back().method, "POST") << c.form << c.button;
    EXPECT_EQ(posts.back().body, "a=1") << c.form << c.button;
    EXPECT_EQ(browser->bodyText(), "posted");
  }

  // The page's markup keeps its target; a form aimed at a frame of the page still goes there.
  server.setReply("/frame", {200, "text/html", "<html><body>frame</body></html>", {}});
  browser->loadHtml("<html><body><form name=f method=post target=box action=\"" +
                    T(server.url("/in")) +
                    "\"><input name=a value=2></form><iframe name=box src=\"" +
                    T(server.url("/frame")) + "\"></iframe></body></html>");
  ASSERT_TRUE(waitComplete(T(server.url("/frame"))));
  completed.clear();
  js("document.f.submit(); 'x'");
  ASSERT_TRUE(waitComplete(T(server.url("/in"))));
  EXPECT_EQ(server.requestsTo("/in").back().body, "a=2");
  EXPECT_EQ(js("document.f.getAttribute('target')"), "box");
  EXPECT_EQ(TextPos("<FORM name=f method=post target=box", browser->bodyMarkup()), 1);
}

TEST_F(BrowserContract, EmptyDocumentsReadEmpty) {
  EXPECT_EQ(browser->bodyText(), "");
  EXPECT_EQ(browser->bodyMarkup(), "");
  EXPECT_EQ(browser->rootText(), "");
  EXPECT_EQ(browser->rootMarkup(), "<HEAD></HEAD><BODY></BODY>");
  EXPECT_EQ(js("document.body ? 'body' : 'none'"), "body");

  // A view that never loaded anything answers at once, with nothing.
  QWidget other;
  auto fresh = MakeWebEngineView(&other);
  EXPECT_EQ(fresh->bodyText(), "");
  EXPECT_EQ(fresh->rootMarkup(), "");
  Text markup;
  EXPECT_FALSE(fresh->elementMarkup("answer", markup));
  // Read at once after the start-up navigation, before that document has arrived.
  fresh->navigate("about:blank");
  EXPECT_EQ(fresh->bodyText(), "");
  EXPECT_EQ(fresh->bodyMarkup(), "");
}

TEST_F(BrowserContract, ABlankViewAtStartRunsNoRendererYetReadsAsTheBlankPage) {
  // Views behind the login screen are not on screen yet: sent to about:blank at start, they
  // complete it, read as the blank page, and no engine process holds them.
  QWidget hidden;
  auto blank = MakeWebEngineView(&hidden);
  auto* blankView = dynamic_cast<WebEngineBrowserView*>(blank.get());
  ASSERT_NE(blankView, nullptr);
  std::vector<Text> done;
  blank->onDocumentComplete = [&](const Text& url) { done.push_back(url); };
  blank->navigate("about:blank");
  ASSERT_TRUE(LocalHttpServer::waitFor([&] { return !done.empty(); }, 5000));
  EXPECT_EQ(done, std::vector<Text>{"about:blank"});
  QTest::qWait(300);
  EXPECT_EQ(blankView->page()->renderProcessPid(), 0);
  EXPECT_EQ(blank->bodyMarkup(), "");
  EXPECT_EQ(blank->bodyText(), "");
  Text markup;
  EXPECT_FALSE(blank->elementMarkup("answer", markup));

  // The engine's own blank page (the fixture's view, sent there once it had shown a text)
  // reads the same.
  browser->loadHtml("<p id=answer>x</p>");
  EXPECT_EQ(browser->bodyText(), "x");
  browser->navigate("about:blank");
  ASSERT_TRUE(waitComplete("about:blank"));
  ASSERT_TRUE(LocalHttpServer::waitFor([&] { return browser->bodyText().empty(); }, 5000));
  EXPECT_EQ(blank->rootMarkup(), browser->rootMarkup());
  EXPECT_EQ(browser->bodyMarkup(), "");

  // Its first text gets it a renderer, and reads as in any view.
  blank->loadHtml("<p id=answer>y</p>");
  EXPECT_NE(blankView->page()->renderProcessPid(), 0);
  EXPECT_EQ(blank->bodyText(), "y");
}

TEST_F(BrowserContract, AReleasedViewHoldsNoRendererReadsBlankAndLoadsAgain) {
  // The hidden view between its requests: released, it holds no engine process, reads as the
  // blank page, raises nothing, and its next page (in the mode it was left in) works as before.
  browser->setDesignMode(true);
  browser->loadHtml("<p id=answer>x</p>");
  ASSERT_EQ(browser->bodyText(), "x");
  ASSERT_NE(view->page()->renderProcessPid(), 0);
  completed.clear();

  browser->releaseRenderer();
  EXPECT_EQ(view->page()->renderProcessPid(), 0);
  EXPECT_EQ(browser->bodyText(), "");
  EXPECT_EQ(browser->rootMarkup(), "<HEAD></HEAD><BODY></BODY>");
  Text markup;
  EXPECT_FALSE(browser->elementMarkup("answer", markup));
  QTest::qWait(300);
  EXPECT_TRUE(completed.empty());

  browser->loadHtml("<p id=answer>y</p>");
  EXPECT_NE(view->page()->renderProcessPid(), 0);
  EXPECT_EQ(browser->bodyText(), "y");
  EXPECT_EQ(view->evaluate(QStringLiteral("document.designMode")).toString(), "on");
  ASSERT_TRUE(LocalHttpServer::waitFor([&] { return completed.size() == 1; }, 5000));
}

TEST_F(BrowserContract, ElementsByIdAndCharactersGbkLacks) {
  browser->loadHtml(
      G("<html><body><div id=answer><B>旧</B></div><p id=e></p>"
        "<script>document.getElementById('e').textContent = 'a\\u{1F600}b\\u0e01';"
        "</script></body></html>"));
  Text markup;
  ASSERT_TRUE(browser->elementMarkup("answer", markup));
  EXPECT_EQ(markup, G("<B>旧</B>"));
  EXPECT_TRUE(browser->setElementMarkup("answer", G("<i>新</i>")));
  ASSERT_TRUE(browser->elementMarkup("answer", markup));
  EXPECT_EQ(markup, G("<I>新</I>"));
  EXPECT_FALSE(browser->elementMarkup("missing", markup));
  EXPECT_FALSE(browser->setElementMarkup("missing", "x"));
  ASSERT_TRUE(browser->elementMarkup("e", markup));
  EXPECT_EQ(markup, "a?b?");
}

TEST_F(BrowserContract, NavigateTakesAddressesWithoutSchemeAndLocalGbkPaths) {
  server.setReply("/plain", {200, "text/html", "<html><body>plain</body></html>", {}});
  const Text address = "127.0.0.1:" + std::to_string(server.port()) + "/plain";
  browser->navigate(address);
  ASSERT_TRUE(waitComplete("http://" + address));
  EXPECT_EQ(browser->bodyText(), "plain");

  // Non-ASCII bytes of an address go out percent-encoded as GBK.
  browser->navigate(T(server.url("/plain?")) + G("张三"));
  ASSERT_TRUE(waitComplete(T(server.url("/plain?%D5%C5%C8%FD"))));

  const QString path =
      makeFile(QString::fromUtf8("题目页.htm"), B(G("<html><body>本地题目</body></html>")));
  const Text gbkPath = GbkPath(NativePath(GbkFromUtf8(path.toStdString())));
  browser->navigate("file:///" + gbkPath);
  // The document reports its path in GBK, as it was asked for.
  const Text shown = GbkFromUtf8(QUrl::fromLocalFile(path).toString().toStdString());
  ASSERT_EQ(TextPos("file:///", shown), 1);
  ASSERT_TRUE(waitComplete(shown));
  EXPECT_EQ(browser->bodyText(), G("本地题目"));
}

TEST_F(BrowserContract, HiddenViewPostsFormsAndReadsReplies) {
  server.setReply("/cgi-bin/login", {200, "text/html", "<html><body>refused</body></html>", {}});
  QWidget hidden;  // never shown, like the view that posts the generated forms
  auto quiet = MakeWebEngineView(&hidden);
  std::vector<Text> urls;
  quiet->onDocumentComplete = [&](const Text& url) { urls.push_back(url); };
  quiet->navigate("about:blank");
  ASSERT_TRUE(LocalHttpServer::waitFor([&] { return !urls.empty(); }));
  quiet->loadHtml("<html><body><form name=f method=post action=\"" +
                  T(server.url("/cgi-bin/login?ZEPHRAN6.2")) +
                  "\"><input name=user value=u></form><script>document.f.submit();</script>"
                  "</body></html>");
  const Text url = T(server.url("/cgi-bin/login?ZEPHRAN6.2"));
  ASSERT_TRUE(LocalHttpServer::waitFor([&] { return !urls.empty() && urls.back() == url; }));
  EXPECT_EQ(quiet->bodyText(), "refused");
}

TEST_F(BrowserContract, ReadsThatGetNoAnswerInTimeFail) {
  browser->loadHtml(
      "<html><body><p>x</p><script>setTimeout(function(){var t=Date.now();"
      "while(Date.now()-t<2000){}}, 50);</script></body></html>");
  QTest::qWait(150);  // the page's script is now busy
  view->timeoutMs = 300;
  EXPECT_THROW(browser->bodyText(), BrowserError);
  view->timeoutMs = 10000;
  EXPECT_EQ(browser->bodyText(), "x");  // answers again once the script is done
}

// The logic's timers run inside a read's wait, and may read or load themselves.
TEST_F(BrowserContract, ReadsAndLoadsNestInsideAWaitingRead) {
  browser->loadHtml("<html><body><p>one</p></body></html>");
  Text inner;
  QTimer::singleShot(5, [&] { inner = browser->bodyText(); });
  EXPECT_EQ(js("var t = Date.now(); while (Date.now() - t < 300) {} document.body.innerText"),
            "one");
  EXPECT_EQ(inner, "one");

  QTimer::singleShot(5, [&] {
    browser->loadHtml("<html><body><p>two</p></body></html>");
    inner = browser->bodyText();
  });
  EXPECT_EQ(js("var t = Date.now(); while (Date.now() - t < 300) {} document.body.innerText"),
            "one");
  EXPECT_EQ(inner, "two");
  EXPECT_EQ(browser->bodyText(), "two");

  // A load from a timer inside the wait of another load: the outer wait ends with the inner
  // load instead of waiting out its time for a document that is gone (which would count as
  // an engine that did not answer, and cost the next text a new renderer).
  server.setReply("/slow.js", {200, "text/javascript", "var slow = 1;", {}, 1000});
  for (const int delay : {0, 5}) {
    QTimer::singleShot(delay, [&] { browser->loadHtml("<html><body><p>inner</p></body></html>"); });
    browser->loadHtml("<html><body><p>outer</p><script src=\"" + T(server.url("/slow.js")) +
                      "\"></script></body></html>");
    EXPECT_EQ(browser->bodyText(), "inner") << delay;
    browser->loadHtml("<html><body><p>after</p></body></html>");
    EXPECT_EQ(js("location.host"), "view") << delay;
  }

  // A handler of document-complete that reads the page and loads the next one.
  Text read;
  browser->onDocumentComplete = [&](const Text& url) {
    completed.push_back(url);
    if (completed.size() != 1) return;
    read = browser->bodyText();
    browser->loadHtml("<html><body><p>four</p></body></html>");
  };
  completed.clear();
  browser->loadHtml("<html><body><p>three</p></body></html>");
  ASSERT_TRUE(waitFor([&] { return completed.size() == 2; }));
  EXPECT_EQ(read, "three");
  EXPECT_EQ(browser->bodyText(), "four");
}

TEST_F(BrowserContract, APageStuckInAScriptDoesNotTakeTheViewWithIt) {
  view->timeoutMs = 1000;
  for (const char* stuck : {"<html><body>x<script>for (;;) {}</script></body></html>",
                            "<html><body><p>y</p><script>setTimeout(function(){for (;;) {}}, 0);"
                            "</script></body></html>"}) {
    browser->loadHtml(stuck);
    QTest::qWait(100);
    EXPECT_THROW(browser->bodyText(), BrowserError) << stuck;
    completed.clear();
    browser->loadHtml(G("<html><body><p>下一题</p></body></html>"));
    EXPECT_EQ(browser->bodyText(), G("下一题")) << stuck;
    ASSERT_TRUE(waitFor([&] { return !completed.empty(); })) << stuck;
    EXPECT_EQ(TextPos("examdoc://", completed.back()), 1) << stuck;
  }
}

const QByteArray kGif =
    QByteArray::fromBase64("R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==");

TEST_F(BrowserContract, LoadedTextShowsHttpPicturesAndNoLocalOne) {
  server.setReply("/pic.gif", {200, "image/gif", kGif, {}});
  browser->loadHtml("<html><body><img id=i src=\"" + T(server.url("/pic.gif")) +
                    "\"></body></html>");
  ASSERT_TRUE(LocalHttpServer::waitFor([&] { return !server.requestsTo("/pic.gif").empty(); }));
  ASSERT_TRUE(LocalHttpServer::waitFor(
      [&] { return js("String(document.getElementById('i').naturalWidth)") == "1"; }));

  // A local picture would tell the page which files the candidate has.
  const QString path = makeFile("pic.gif", kGif);
  browser->loadHtml("<html><body><img id=i src=\"" + T(QUrl::fromLocalFile(path).toEncoded()) +
                    "\" onerror=\"document.title='refused'\"></body></html>");
  ASSERT_TRUE(LocalHttpServer::waitFor([&] { return js("document.title") == "refused"; }));
  EXPECT_EQ(js("String(document.getElementById('i').naturalWidth)"), "0");
}

// What a page script can reach, sent to the loopback server as /plain?d=...: it must never
// be the text of a local file or of another view's page (the login form, say).
struct ReadCase {
  const char* name;
  const char* script;  // a function of the target URL t and a callback done(text)
};

TEST_F(BrowserContract, PageScriptsReadNoLocalFileNorAnotherViewsPage) {
  const QString secretPath = makeFile("answer.txt", "SECRET-ANSWER-TEXT");
  // Another view of the process, holding a page of its own.
  QWidget other;
  std::unique_ptr<BrowserView> second = MakeWebEngineView(&other);
  second->loadHtml("<html><body>SECRET-LOGIN-PAGE</body></html>");
  const QString otherPage =
      dynamic_cast<WebEngineBrowserView*>(second.get())->evaluate("location.href").toString();
  ASSERT_TRUE(otherPage.startsWith("examdoc://")) << otherPage.toStdString();

  const ReadCase cases[] = {
      {"XhrOfAFile",
       "function(t, done){var x=new XMLHttpRequest();try{x.open('GET',t,false);x.send();"
       "done(x.responseText);}catch(e){done('refused');}}"},
      {"FetchOfAFile",
       "function(t, done){fetch(t).then(function(r){return r.text();}).then(done,"
       "function(){done('refused');});}"},
      {"AsyncXhr",
       "function(t, done){var x=new XMLHttpRequest();x.onload=function(){done(x.responseText);};"
       "x.onerror=function(){done('refused');};try{x.open('GET',t);x.send();}catch(e){"
       "done('refused');}}"},
      {"FrameContent",
       "function(t, done){var f=document.createElement('iframe');f.onload=function(){"
       "try{done(f.contentDocument.documentElement.outerHTML);}catch(e){done('refused');}};"
       "f.src=t;document.body.appendChild(f);setTimeout(function(){done('refused');},3000);}"},
  };
  const QString targets[] = {QUrl::fromLocalFile(secretPath).toString(), otherPage};
  for (const ReadCase& c : cases) {
    for (const QString& target : targets) {
      SCOPED_TRACE(std::string(c.name) + " " + target.toStdString());
      const size_t before = server.requestsTo("/plain").size();
      const QString page =
          QStringLiteral(
              "<html><body><script>var sent=false;(%1)('%2', function(text){if(sent)return;"
              "sent=true;new Image().src='%3?d='+encodeURIComponent(text);});</script>"
              "</body></html>")
              .arg(QLatin1String(c.script), target, QString::fromLatin1(server.url("/plain")));
      browser->loadHtml(GbkFromUtf8(page.toStdString()));
      // The page's report arrives: the script ran to its end.
      ASSERT_TRUE(LocalHttpServer::waitFor(
          [&] { return server.requestsTo("/plain").size() > before; }, 6000));
      const QByteArray sent = server.requestsTo("/plain").back().target;
      EXPECT_FALSE(sent.contains("SECRET")) << sent.toStdString();
    }
  }
}

// Page scripts that print or prompt in the view's own message form speak for nobody.
TEST_F(BrowserContract, ForgedHostMessagesDoNothing) {
  const QString path = makeFile("chosen.txt");
  const ChosenFiles files({path});
  browser->loadHtml(
      "<html><body><input type=file name=c2 id=f style=\"width:300px;height:40px\">"
      "</body></html>");
  click("f");
  ASSERT_TRUE(waitFor(
      [&] { return js("document.getElementById('f').value") == QDir::toNativeSeparators(path); }));
  completed.clear();

  const char* forged[] = {
      "console.log('\\u0001exam:frame-complete http://forged.invalid/frame')",
      "console.log('\\u0001exam:loaded http://forged.invalid/loaded')",
      "console.log('\\u0001exam:parsed http://forged.invalid/parsed')",
      // A guess at the form with a secret.
      "console.log('\\u0001exam:00000000000000000000000000000000:frame-complete "
      "http://forged.invalid/guess')",
      // "A new document": the host would forget what the candidate chose.
      "console.log('\\u0001exam:created')",
      "console.log('\\u0001exam:00000000000000000000000000000000:created')",
      "String(prompt('\\u0001exam:choosing', '[]'))",
  };
  for (const char* script : forged) js(QLatin1String(script));
  QTest::qWait(500);
  for (const Text& url : completed) EXPECT_EQ(TextPos("forged", url), 0) << url;
  EXPECT_TRUE(completed.empty());
  // The choice is still known: the page and the answer file get the full path.
  EXPECT_EQ(js("document.getElementById('f').value"), QDir::toNativeSeparators(path));
  EXPECT_NE(
      TextPos(GbkFromUtf8(QDir::toNativeSeparators(path).toStdString()), browser->bodyMarkup()), 0);
  // And the view's own messages still arrive: a load completes once.
  browser->loadHtml("<html><body>next</body></html>");
  ASSERT_TRUE(waitFor([&] { return completed.size() == 1; }));
  EXPECT_EQ(TextPos("examdoc://", completed[0]), 1);
}

// A converted message page: a local file whose own scripts do not run and which loads
// only what stands beside it.
TEST_F(BrowserContract, LocalPageRunsNoScriptAndLoadsOnlyWhatStandsBesideIt) {
  QTemporaryDir dir;
  QDir root(dir.path());
  ASSERT_TRUE(root.mkpath("1207"));
  const auto write = [&](const QString& name, const QByteArray& bytes) {
    QFile f(root.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  };
  write("1207/pic.gif", kGif);
  write("outside.gif", kGif);
  write("1207/next.htm", "<html><body>beside</body></html>");
  write("elsewhere.htm", "<html><body>elsewhere</body></html>");
  server.setReply("/pic.gif", {200, "image/gif", kGif, {}});
  const QString outside = QUrl::fromLocalFile(root.filePath("outside.gif")).toString();
  const QByteArray page =
      "<html><body><p id=p>static</p>"
      "<img id=beside src=\"pic.gif\"><img id=up src=\"../outside.gif\">"
      "<img id=absolute src=\"" +
      outside.toUtf8() +
      "\">"
      "<img id=remote src=\"" +
      server.url("/pic.gif") +
      "\">"
      "<img id=inline src=\"data:image/gif;base64," +
      kGif.toBase64() +
      "\">"
      "<script>document.getElementById('p').textContent='ran';"
      "new Image().src='" +
      server.url("/ran") +
      "';</script>"
      "<a id=near href=\"next.htm\">n</a><a id=far href=\"../elsewhere.htm\">f</a>"
      "<a id=web href=\"" +
      server.url("/web") + "\">w</a></body></html>";
  write("1207/1207.htm", page);
  const QUrl url = QUrl::fromLocalFile(root.filePath("1207/1207.htm"));
  const Text urlText = GbkFromUtf8(url.toString().toStdString());
  browser->navigate(urlText);
  ASSERT_TRUE(waitComplete(urlText));
  const auto width = [&](const char* id) {
    return view
        ->evaluate(QStringLiteral("String(document.getElementById('%1').naturalWidth)")
                       .arg(QLatin1String(id)),
                   QWebEngineScript::ApplicationWorld)
        .toString();
  };
  ASSERT_TRUE(waitFor([&] { return width("beside") == "1" && width("inline") == "1"; }));
  QTest::qWait(500);
  EXPECT_EQ(width("up"), "0");
  EXPECT_EQ(width("absolute"), "0");
  EXPECT_EQ(width("remote"), "0");
  EXPECT_TRUE(server.requestsTo("/pic.gif").empty());
  EXPECT_TRUE(server.requestsTo("/ran").empty());
  EXPECT_EQ(browser->bodyText().substr(0, 6), "static");  // reads still work

  // Its links go beside it, and nowhere else. (Its main world runs nothing: the link is
  // found from the view's own.)
  const auto clickLink = [&](const char* id) {
    const QVariantList r =
        view->evaluate(QStringLiteral("(function(){var b=document.getElementById('%1')"
                                      ".getBoundingClientRect();return [b.left+b.width/2,"
                                      "b.top+b.height/2];})()")
                           .arg(QLatin1String(id)),
                       QWebEngineScript::ApplicationWorld)
            .toList();
    QTest::mouseClick(input(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(qRound(r.value(0).toDouble()), qRound(r.value(1).toDouble())));
  };
  for (const char* id : {"far", "web"}) {
    clickLink(id);
    QTest::qWait(700);
    EXPECT_EQ(TextPos("static", browser->bodyText()), 1) << id;
  }
  EXPECT_TRUE(server.requestsTo("/web").empty());
  clickLink("near");
  ASSERT_TRUE(waitFor([&] { return browser->bodyText() == "beside"; }));

  // A page of the paper that comes after it runs its scripts again.
  browser->loadHtml(
      "<html><body><p id=p>x</p><script>document.getElementById('p').textContent='ran'"
      "</script></body></html>");
  EXPECT_EQ(browser->bodyText(), "ran");
}

// The engine's process behind a view dies (the system kills it when memory runs out): the
// view comes back with its page, its reads work again, and the log says what happened.
TEST_F(BrowserContract, AViewWhoseRendererIsKilledShowsItsPageAgain) {
  static QStringList logged;
  logged.clear();
  const QtMessageHandler previous = qInstallMessageHandler(
      [](QtMsgType, const QMessageLogContext& context, const QString& message) {
        if (context.category && QByteArray(context.category) == "exam.browser") logged << message;
      });
  struct Restore {
    QtMessageHandler h;
    ~Restore() { qInstallMessageHandler(h); }
  } restore{previous};

  for (const bool handled : {false, true}) {
    SCOPED_TRACE(handled ? "with a handler" : "by itself");
    int gone = 0;
    browser->onRendererGone = handled ? std::function<void()>([&] {
      ++gone;
      browser->loadHtml(G("<html><body><p>从答卷文件恢复</p></body></html>"));
    })
                                      : std::function<void()>();
    browser->loadHtml(G("<html><body><p>题目页</p><input id=t name=t></body></html>"));
    ASSERT_EQ(browser->bodyText(), G("题目页"));
    const qint64 pid = view->page()->renderProcessPid();
    ASSERT_GT(pid, 0);
    logged.clear();
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
    const Text expected = handled ? G("从答卷文件恢复") : G("题目页");
    ASSERT_TRUE(waitFor(
        [&] {
          try {
            const Text t = browser->bodyText();
            return t == expected;
          } catch (const BrowserError&) {
            return false;  // the renderer is gone: no read until the page is back
          }
        },
        15000));
    EXPECT_EQ(gone, handled ? 1 : 0);
    EXPECT_NE(view->page()->renderProcessPid(), pid);
    // The view's scripts are back in the new renderer: serialisation carries typed state.
    if (!handled) {
      click("t");
      type("abc");
      EXPECT_EQ(settledMarkup(G("<P>题目页</P><INPUT id=t name=t value=abc>")),
                G("<P>题目页</P><INPUT id=t name=t value=abc>"));
    }
    ASSERT_FALSE(logged.isEmpty());
    EXPECT_TRUE(logged.join('\n').contains("killed")) << logged.join('\n').toStdString();
  }
  browser->onRendererGone = nullptr;
}

TEST_F(BrowserContract, ErrorStatusPagesCompleteWithTheServersText) {
  server.setReply("/cgi-bin/input",
                  {500, "text/html", B(G("<html><body>服务器忙</body></html>")), {}});
  browser->loadHtml("<html><body><form name=f method=post action=\"" +
                    T(server.url("/cgi-bin/input?x")) +
                    "\"><input name=a value=1></form><script>document.f.submit();</script>"
                    "</body></html>");
  const Text url = T(server.url("/cgi-bin/input?x"));
  ASSERT_TRUE(waitComplete(url));
  QTest::qWait(300);
  EXPECT_EQ(countCompleted(url), 1);
  EXPECT_EQ(browser->bodyText(), G("服务器忙"));
}

TEST_F(BrowserContract, FailedLoadsRaiseNothing) {
  // A port nobody listens on: the load fails.
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  const quint16 port = probe.serverPort();
  probe.close();
  const Text url = "http://127.0.0.1:" + std::to_string(port) + "/x";
  browser->navigate(url);
  QTest::qWait(1500);
  EXPECT_EQ(countCompleted(url), 0);

  // Nor when it starts while a text is still loading, or right after one.
  server.setReply("/late.gif", {200, "image/gif", "GIF89a", {}, 1000});
  for (const Text& text :
       {"<html><body>a<img src=\"" + T(server.url("/late.gif")) + "\"></body></html>",
        Text("<html><body>b</body></html>")}) {
    completed.clear();
    browser->loadHtml(text);
    browser->navigate(url);
    QTest::qWait(2000);
    for (const Text& u : completed) EXPECT_EQ(TextPos("examdoc://", u), 1) << u;
  }
}

}  // namespace

}  // namespace exam

namespace exam {

namespace {

// A page that names no font writes Latin and Chinese in one sans-serif family, in the text
// and in its fields alike: not in the engine's serif default.
TEST_F(BrowserContract, PagesWithoutAFontGetOneSansSerifFamily) {
  browser->loadHtml(GbkFromUtf8(
      "<html><body><span id=d>Wide Latin text, 中文</span><br>"
      "<span id=s style=\"font-family:sans-serif\">Wide Latin text, 中文</span><br>"
      "<span id=f style=\"font-family:'" +
      PageFontFamily().toStdString() +
      "'\">Wide Latin text, 中文</span><br>"
      "<span id=r style=\"font-family:serif\">Wide Latin text, 中文</span></body></html>"));
  const auto width = [&](const char* id) {
    return js(QStringLiteral("String(document.getElementById('%1').getBoundingClientRect().width)")
                  .arg(QLatin1String(id)))
        .toDouble();
  };
  ASSERT_GT(width("d"), 50);
  EXPECT_DOUBLE_EQ(width("d"), width("f"));
  EXPECT_DOUBLE_EQ(width("s"), width("f"));
  EXPECT_NE(width("d"), width("r"));
}

}  // namespace

}  // namespace exam
