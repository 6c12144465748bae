// From login to answering on the real window and views against the real exam-server with
// the demo's data: every kind of page answered, navigation bringing each answer back from
// its file, the MIME page through msgview, the single-view paper, the pad, no-paste.
#include <gtest/gtest.h>
#include <signal.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

#include "e2e_support.h"
#include "qtkit/qtext.h"
#include "util/paths.h"
#include "util/textfile.h"

namespace exam {

namespace {

Text G(const char* utf8) { return GbkFromUtf8(utf8); }

class Answering : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SeedFromDemo(server));
    ASSERT_TRUE(server.addCandidates("pad01,padpw,Pad,901,zododi\n"))
        << server.lastError().toStdString();
    ASSERT_TRUE(server.addPaper("zododi", "901", padPaper())) << server.lastError().toStdString();
    ASSERT_NO_FATAL_FAILURE(StartWithConverter(server, ff.exeDir));
    ASSERT_TRUE(ShowTheWindow(f));
  }

  // A single-view paper whose first page has the pad.
  static std::string padPaper() {
    Text p = "<html><body><!--endtime 11:30-->" + Text(1200, ' ');
    p += "<!--NewQuestion ID=1 doc_no=9101--><p>" + G("手写") +
         "</p><!--DrawPad--><div id=answer></div>";
    p += "<!--NewQuestion ID=2 doc_no=9102--><p>two</p><div id=answer><p>x</p></div></body></html>";
    return p;
  }

  void login(const Text& user, const Text& password) { LogIn(f, server.host(), user, password); }

  Text answerFile(const Text& user, const Text& n) const {
    return JoinPath(f.WorkDir, "~tmp" + user + n + ".itxt");
  }
  void go(const Text& n) { GoTo(f, n); }

  ExamServer server;
  FakeForm ff{FakeForm::Views::Real};
  TForm1& f = *ff.form;
};

TEST_F(Answering, EveryKindOfPageIsAnsweredAndComesBack) {
  login("demo01", "pass01");
  EXPECT_FALSE(Shown(f.PanelLogin));
  EXPECT_FALSE(Shown(f.PanelWait));
  EXPECT_TRUE(Shown(f.Splitter1));
  EXPECT_EQ(f.page().CurrentQuestionId, "1");
  EXPECT_NE(TextPos(G("第1题（单选题）"), f.WB1->bodyText()), 0);
  EXPECT_NE(TextPos("<INPUT type=radio name=c2 value=", f.WBAns->bodyMarkup()), 0);
  EXPECT_NE(TextPos(G("张三"), f.Panel2->caption()), 0);
  EXPECT_EQ(f.session().LoginDept, "101");

  // 1: tick B (a real click on the second radio button).
  Click(f.WBAns, "input[type=radio]:nth-of-type(2)");
  ASSERT_EQ(Js(f.WBAns, "document.querySelectorAll('input')[1].checked"), "true");
  f.BitBtn2Click();
  EXPECT_NE(TextPos("CHECKED", LoadTextFile(answerFile("demo01", "1"))), 0);

  // 2: check boxes A and D.
  EXPECT_NE(TextPos("<INPUT type=checkbox name=c2", f.WBAns->bodyMarkup()), 0);
  Js(f.WBAns, "var c=document.querySelectorAll('input');c[0].click();c[3].click();''");
  // 3: only the check boxes became inputs.
  go("3");
  EXPECT_NE(TextPos(G("◎表示重点"), f.WBAns->bodyText()), 0);
  EXPECT_EQ(TextPos("type=radio", f.WBAns->bodyMarkup()), 0);
  // 4: type into the first field with the keyboard, the second by script.
  go("4");
  Type(f.WBAns, "input[name=c2a]", "Changjiang");
  Js(f.WBAns, "document.querySelector('input[name=c2b]').value='Everest';''");
  // 5: the textarea.
  f.BitBtn2Click();
  EXPECT_FALSE(f.WBAns->designMode());
  Type(f.WBAns, "textarea", "save water");
  // 6: no inputs: the page is edited as a whole.
  f.BitBtn2Click();
  EXPECT_TRUE(f.WBAns->designMode());
  EXPECT_EQ(Js(f.WBAns, "document.designMode"), "on");
  // Typed with the keyboard into the page itself.
  Type(f.WBAns, "p", " my favourite book");
  // 7: a file chosen through the chooser; the page's script copies its real path.
  f.BitBtn2Click();
  ASSERT_NO_FATAL_FAILURE(AttachWork(f, ff.documents));
  // 8: the pad is shown with its page.
  f.BitBtn2Click();
  EXPECT_TRUE(Shown(f.PanelDraw));
  // 9: the MIME question through msgview.
  f.BitBtn2Click();
  EXPECT_FALSE(Shown(f.PanelDraw));
  EXPECT_TRUE(FileExists(JoinPath(JoinPath(f.WorkDir, "1209"), "1209.htm")));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return TextPos(G("第9题（图文题）"), f.WB1->bodyText()) > 0; }, 10000));
  EXPECT_FALSE(Shown(f.PanelWait));
  EXPECT_NE(TextPos("<INPUT type=radio", f.WBAns->bodyMarkup()), 0);
  // 10: root-relative and host-placeholder pictures point at the server.
  f.BitBtn2Click();
  EXPECT_NE(TextPos(server.url() + "/images/map.png", f.PaperHtml), 0);
  EXPECT_NE(TextPos("src=" + server.url() + "/", f.WBAns->bodyMarkup()), 0)
      << f.WBAns->bodyMarkup();
  EXPECT_NE(TextPos("compass.png", f.WBAns->bodyMarkup()), 0);
  // Past the end: back to 1 with the message.
  f.BitBtn2Click();
  EXPECT_EQ(ff.dialogs->messages, std::vector<Text>{G("已到末尾! 返回第1题!")});
  EXPECT_EQ(f.page().CurrentQuestionId, "1");

  // Every answer comes back from its file.
  EXPECT_EQ(Js(f.WBAns, "document.querySelectorAll('input')[1].checked"), "true");
  EXPECT_EQ(Js(f.WBAns, "document.querySelectorAll('input')[0].checked"), "false");
  f.BitBtn2Click();
  EXPECT_EQ(
      Js(f.WBAns,
         "var "
         "c=document.querySelectorAll('input');[c[0].checked,c[1].checked,c[3].checked].join()"),
      "true,false,true");
  go("4");
  EXPECT_EQ(Js(f.WBAns, "document.querySelector('input[name=c2a]').value"), "Changjiang");
  EXPECT_EQ(Js(f.WBAns, "document.querySelector('input[name=c2b]').value"), "Everest");
  f.BitBtn2Click();
  EXPECT_EQ(Js(f.WBAns, "document.querySelector('textarea').value"), "save water");
  f.BitBtn2Click();
  EXPECT_NE(TextPos("my favourite book", f.WBAns->bodyText()), 0);
  EXPECT_TRUE(f.WBAns->designMode());
  f.BitBtn2Click();
  // The attachment's path is kept in the answer file's form and shown again.
  EXPECT_NE(TextPos("/work.txt", LoadTextFile(answerFile("demo01", "7"))), 0);
  EXPECT_NE(TextPos("/work.txt", f.WBAns->bodyMarkup()), 0);
  f.BitBtn1Click();
  f.BitBtn1Click();
  EXPECT_EQ(f.page().CurrentQuestionId, "5");
  EXPECT_EQ(Js(f.WBAns, "document.querySelector('textarea').value"), "save water");
  EXPECT_EQ(f.page().DocNoList.substr(0, 26), "docno1=1201,docno2=1202,do");
  EXPECT_EQ(ff.dialogs->messages.size(), 1u);
  EXPECT_TRUE(ff.dialogs->errors.empty());
}

// The engine's process dies under the window (the system kills it when memory runs out):
// the page comes back from its answer file, and the examination goes on.
TEST_F(Answering, AKilledRendererBringsThePageBackFromItsAnswerFile) {
  login("demo01", "pass01");
  go("5");
  Type(f.WBAns, "textarea", "saved text");
  f.BitBtn2Click();
  f.BitBtn1Click();
  ASSERT_EQ(Js(f.WBAns, "document.querySelector('textarea').value"), "saved text");
  Type(f.WBAns, "textarea", " typed later");
  auto* answerView = dynamic_cast<WebEngineBrowserView*>(f.WBAns);
  ASSERT_NE(answerView, nullptr);
  const qint64 pid = answerView->page()->renderProcessPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
  const auto read = [&](BrowserView* v, const char* script) {
    try {
      return Js(v, QLatin1String(script));
    } catch (const BrowserError&) {
      return QString();  // no renderer yet
    }
  };
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return read(f.WBAns, "document.querySelector('textarea').value") == "saved text"; },
      15000));
  EXPECT_EQ(f.page().CurrentQuestionId, "5");
  EXPECT_EQ(EditText(f.EditNo), "5");
  EXPECT_TRUE(QTest::qWaitFor([&] { return TextPos(G("第5题"), f.WB1->bodyText()) > 0; }, 10000));
  EXPECT_NE(TextPos("saved text", LoadTextFile(answerFile("demo01", "5"))), 0);
  // The examination goes on: the page is answered again and saved on leaving.
  Type(f.WBAns, "textarea", " again");
  f.BitBtn2Click();
  EXPECT_NE(TextPos("saved text again", LoadTextFile(answerFile("demo01", "5"))), 0);
  EXPECT_EQ(f.page().CurrentQuestionId, "6");
  EXPECT_TRUE(ff.dialogs->errors.empty());
}

TEST_F(Answering, SingleViewPaperKeepsItsAnswers) {
  login("demo03", "pass03");
  EXPECT_FALSE(Shown(f.Splitter1));
  EXPECT_EQ(f.WB1->widget()->height(), 0);
  EXPECT_NE(TextPos(G("一年有几个季节"), f.WBAns->bodyText()), 0);
  Click(f.WBAns, "input[type=radio]:nth-of-type(2)");
  f.BitBtn2Click();
  Type(f.WBAns, "input[name=c2]", "east");
  f.BitBtn2Click();
  EXPECT_TRUE(f.WBAns->designMode());
  f.BitBtn1Click();
  EXPECT_EQ(Js(f.WBAns, "document.querySelector('input[name=c2]').value"), "east");
  f.BitBtn1Click();
  EXPECT_EQ(Js(f.WBAns, "document.querySelectorAll('input')[1].checked"), "true");
  EXPECT_TRUE(ff.dialogs->messages.empty());
}

TEST_F(Answering, PadDrawingComesBack) {
  login("pad01", "padpw");
  ASSERT_TRUE(Shown(f.PanelDraw));
  f.ImagedrawMouseDown(Qt::LeftButton, 20, 20);
  for (int x = 21; x < 120; x += 5) f.ImagedrawMouseMove(Qt::LeftButton, x, 20 + x / 4);
  f.ImagedrawMouseUp(Qt::LeftButton, 120, 50);
  f.BitBtn2Click();
  EXPECT_FALSE(Shown(f.PanelDraw));
  f.Imagedraw->clear();
  f.BitBtn1Click();
  ASSERT_TRUE(Shown(f.PanelDraw));
  ASSERT_TRUE(f.Imagedraw->hasPicture());
  int dark = 0;
  const QImage img = f.Imagedraw->picture;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) dark += qGray(img.pixel(x, y)) < 128;
  EXPECT_GT(dark, 20);
}

TEST_F(Answering, NoPastePaperEmptiesTheClipboard) {
  login("demo02", "pass02");
  EXPECT_TRUE(f.NoPaste);
  QGuiApplication::clipboard()->setText("copied from elsewhere");
  // The one-second tick of the running window.
  EXPECT_TRUE(QTest::qWaitFor([] { return QGuiApplication::clipboard()->text().isEmpty(); }, 3000));
}

}  // namespace

}  // namespace exam
