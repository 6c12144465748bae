// Page changes and navigation on the view double: what each view gets, the messages, the
// saved answers coming back, the converter for MIME pages and a change asked for meanwhile.
#include <gtest/gtest.h>
#include <signal.h>

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "fake_services.h"
#include "form_state.h"
#include "local_http_server.h"
#include "qtkit/qtext.h"
#include "util/gbk.h"
#include "util/paths.h"
#include "util/textfile.h"

namespace exam {

namespace {

Text G(const char* utf8) { return GbkFromUtf8(utf8); }
const Text kSep = G("※※※※※※");

Text Mime(int docNo) {
  return "<!--NewQuestion ID=" + std::to_string(docNo - 100) + " doc_no=" + std::to_string(docNo) +
         "-->\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; "
         "boundary=\"b1\"\r\n\r\n--b1\r\n"
         "Content-Type: text/html; charset=gb2312\r\n\r\n<p>" +
         G("图文题") + "</p>\r\n--b1--\r\n";
}

// 1: single choice; 2: free text; 3: the pad; 4 and 5: MIME questions sharing document 104.
Text TwoViewPaper() {
  return "<html>pre<!--NewQuestion ID=1 doc_no=101--><p>Q1</p>" + kSep + G("◎A ◎B 北京") + "\r\n" +
         "<!--NewQuestion ID=2 doc_no=102--><p>Q2</p>" + kSep + "<p>write at /#usinghost#/x</p>" +
         "<!--NewQuestion ID=3 doc_no=103--><p>Q3 /#usinghost#/</p>" + kSep +
         "<!--DrawPad--><p>draw</p>" + Mime(104) + kSep + "<p>see above</p>" +
         ReplaceAll(Mime(104), "ID=4 ", "ID=5 ") + kSep + "<p>again</p>";
}

class PageWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    f.FormCreate();
    SetEditText(f.EditLogname, "stu1");
    SetEditText(f.EditServerIP, "http://10.0.0.5");
    SessionOf(f).ExamRunning = true;
    f.PaperHtml = TwoViewPaper();
    SetEditText(f.EditNo, "1");
    PageOf(f).CurrentQuestionId.clear();
    ans.onLoad = [this](const Text&) { designAtLoad.push_back(ans.designMode()); };
  }
  void enter(const Text& box) {
    SetEditText(f.EditNo, box);
    f.EditNoKeyDown(13);
  }
  Text answerFile(const Text& n) const { return JoinPath(f.WorkDir, "~tmpstu1" + n + ".itxt"); }
  void installConverter(const Text& delaySeconds = "") {
    const QString real = QStringFromGbk(JoinPath(BinFolder(), "msgview"));
    const QString mine = QStringFromGbk(JoinPath(f.ExeDir, "msgview"));
    if (delaySeconds.empty()) {
      ASSERT_TRUE(QFile::copy(real, mine));
    } else {
      // The real converter, started late, so that the page change waits for it a while.
      QFile script(mine);
      ASSERT_TRUE(script.open(QIODevice::WriteOnly));
      script.write(("#!/bin/sh\nsleep " + delaySeconds + "\nexec \"").c_str() + real.toUtf8() +
                   "\" \"$@\"\n");
      script.close();
    }
    QFile::setPermissions(mine,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }

  FakeForm ff;
  TForm1& f = *ff.form;
  FakeBrowserView& wb1 = ff.view("WB1");
  FakeBrowserView& ans = ff.view("WBAns");
  std::vector<bool> designAtLoad;
};

TEST_F(PageWindow, FirstPageSavesNothingAndShowsQuestionOne) {
  f.gotoPage();
  EXPECT_TRUE(ff.dialogs->messages.empty());
  EXPECT_FALSE(FileExists(answerFile("1")));
  ASSERT_EQ(wb1.loads.size(), 1u);
  EXPECT_EQ(wb1.loads[0], "<!--NewQuestion ID=1 doc_no=101--><p>Q1</p>");
  const Text radio = "<input type=radio name=c2 value=\"";
  EXPECT_EQ(ans.loads.back(),
            radio + "A \">A " + radio + G("B 北京") + "\">" + G("B 北京") + "\r\n");
  EXPECT_EQ(designAtLoad, std::vector<bool>{false});
  EXPECT_FALSE(Shown(f.PanelDraw));
  EXPECT_EQ(f.page().CurrentQuestionId, "1");
  EXPECT_EQ(f.page().DocNo, 101);
  EXPECT_EQ(f.page().DocNoList, "docno1=101,");
}

TEST_F(PageWindow, AnswersAreSavedOnLeavingAndComeBack) {
  f.gotoPage();
  // The candidate ticks B.
  ans.document = ReplaceAll(ans.document, G("value=\"B 北京\">"), G("value=\"B 北京\" CHECKED>"));
  f.BitBtn2Click();
  EXPECT_EQ(EditText(f.EditNo), "2");
  EXPECT_EQ(f.page().CurrentQuestionId, "2");
  ASSERT_TRUE(FileExists(answerFile("1")));
  EXPECT_NE(TextPos("CHECKED", LoadTextFile(answerFile("1"))), 0);
  // Free text: design mode on before the page is loaded, the host filled in.
  EXPECT_EQ(ans.loads.back(), "<p>write at http://10.0.0.5x</p>");
  EXPECT_EQ(designAtLoad.back(), true);
  ans.document = "<p>my essay</p>";

  f.BitBtn1Click();
  EXPECT_EQ(f.page().CurrentQuestionId, "1");
  EXPECT_NE(TextPos("CHECKED", ans.document), 0);
  EXPECT_NE(TextPos("my essay", LoadTextFile(answerFile("2"))), 0);
  enter("2");
  EXPECT_NE(TextPos("my essay", ans.document), 0);
  EXPECT_EQ(f.page().DocNoList, "docno1=101,docno2=102,");
}

// The overview's cells as drawn: the face green once answered (white before), the edge blue for
// the question shown; the marks follow the page.
TEST_F(PageWindow, TheOverviewDrawsWhatIsAnsweredAndWhichQuestionIsShown) {
  const auto cell = [this](int n) -> QPushButton* {
    for (QPushButton* b : f.PanelOverview->findChildren<QPushButton*>())
      if (b->isVisibleTo(f.PanelOverview) && b->text() == QString::number(n)) return b;
    return nullptr;
  };
  struct Drawn {
    QColor face, edge;
  };
  const auto drawn = [&](int n) {
    const QImage image = cell(n)->grab().toImage();
    const int middle = image.height() / 2;
    return Drawn{image.pixelColor(6, middle), image.pixelColor(0, middle)};
  };
  const QColor white(Qt::white), green(0x2e, 0x7d, 0x32), blue(0x15, 0x65, 0xc0),
      grey(0x9a, 0xa6, 0xb4), darkGreen(0x1b, 0x5e, 0x20);
  f.gotoPage();
  ans.document = ReplaceAll(ans.document, G("value=\"B 北京\">"), G("value=\"B 北京\" CHECKED>"));
  enter("3");
  ASSERT_TRUE(f.PanelOverview->isVisibleTo(&f));
  const struct {
    int n;
    QColor face, edge;
  } cases[] = {{1, green, darkGreen}, {2, white, grey}, {3, white, blue}, {5, white, grey}};
  for (const auto& c : cases) {
    ASSERT_NE(cell(c.n), nullptr) << c.n;
    EXPECT_EQ(drawn(c.n).face, c.face) << "face of " << c.n;
    EXPECT_EQ(drawn(c.n).edge, c.edge) << "edge of " << c.n;
  }
  enter("1");
  EXPECT_EQ(drawn(1).face, green);
  EXPECT_EQ(drawn(1).edge, blue) << "the shown question's edge on an answered cell";
  EXPECT_EQ(drawn(3).edge, grey) << "the edge stays on the question left";
}

TEST_F(PageWindow, ATickWhileTheAnswerViewChangesOverKeepsTheAnswerLeft) {
  f.gotoPage();
  ans.document = ReplaceAll(ans.document, G("value=\"B 北京\">"), G("value=\"B 北京\" CHECKED>"));
  // The one-minute tick comes while the answer view loads the next page (the real view
  // lets timers run while it loads), and again while it loads restored answers.
  const int minutes = f.countdown().MinutesLeft;
  ans.onLoad = [this](const Text&) { f.Timer2Timer(); };
  f.BitBtn2Click();
  EXPECT_EQ(f.countdown().MinutesLeft, minutes - 1);
  EXPECT_EQ(f.page().CurrentQuestionId, "2");
  EXPECT_NE(TextPos("CHECKED", LoadTextFile(answerFile("1"))), 0);
  EXPECT_FALSE(FileExists(answerFile("2")));

  ans.document = "<p>my essay</p>";
  f.BitBtn1Click();
  EXPECT_EQ(f.countdown().MinutesLeft, minutes - 2);
  EXPECT_EQ(f.page().CurrentQuestionId, "1");
  EXPECT_NE(TextPos("my essay", LoadTextFile(answerFile("2"))), 0);
  EXPECT_NE(TextPos("CHECKED", LoadTextFile(answerFile("1"))), 0);
  EXPECT_EQ(TextPos("my essay", LoadTextFile(answerFile("1"))), 0);
}

TEST_F(PageWindow, AnAnswerFileThatCannotBeReadKeepsThePageLeft) {
  f.gotoPage();
  ans.document = "<p>answer of one</p>";
  // Page 2's saved answers stand in a file that cannot be read (reading this one fails
  // with an I/O error): the page change fails before the answer view changes, and later
  // saves still go to page 1.
  std::filesystem::create_symlink("/proc/self/mem", NativePath(answerFile("2")));
  EXPECT_ANY_THROW(f.BitBtn2Click());
  EXPECT_EQ(f.page().CurrentQuestionId, "1");
  ans.document = "<p>changed on one</p>";
  f.saveAns();
  EXPECT_NE(TextPos("changed on one", LoadTextFile(answerFile("1"))), 0);
}

TEST_F(PageWindow, PadPageAndHostOnlyInTheAnswerPart) {
  enter("3");
  EXPECT_TRUE(Shown(f.PanelDraw));
  EXPECT_EQ(wb1.loads.back(), "<!--NewQuestion ID=3 doc_no=103--><p>Q3 /#usinghost#/</p>");
  enter("2");
  EXPECT_FALSE(Shown(f.PanelDraw));
}

TEST_F(PageWindow, NumbersWithoutAPage) {
  struct Case {
    const char* what;
    Text box;
    std::vector<Text> messages;
    Text shownQuestion;  // the question view's last load
    Text docNoEntry;
  } cases[] = {
      {"past the end",
       "9",
       {G("已到末尾! 返回第1题!")},
       "<!--NewQuestion ID=1 doc_no=101--><p>Q1</p>",
       "docno1=101,"},
      {"zero",
       "0",
       {G("翻题出现错误！")},
       "<html>pre<!--NewQuestion ID=1 doc_no=101--><p>Q1</p>",
       "docno0=101,"},
      {"negative",
       "-5",
       {G("翻题出现错误！")},
       "<html>pre<!--NewQuestion ID=1 doc_no=101--><p>Q1</p>",
       "docno-5=101,"},
      {"no number", "abc", {}, "<!--NewQuestion ID=1 doc_no=101--><p>Q1</p>", "docno1=101,"},
  };
  for (const Case& c : cases) {
    FakeForm one;
    TForm1& g = *one.form;
    g.FormCreate();
    SetEditText(g.EditLogname, "stu1");
    g.PaperHtml = TwoViewPaper();
    SetEditText(g.EditNo, c.box);
    g.EditNoKeyDown(13);
    EXPECT_EQ(one.dialogs->messages, c.messages) << c.what;
    EXPECT_EQ(EditText(g.EditNo), "1") << c.what;
    EXPECT_EQ(g.page().CurrentQuestionId, "1") << c.what;
    EXPECT_EQ(one.view("WB1").loads.back(), c.shownQuestion) << c.what;
    EXPECT_EQ(g.page().DocNoList, c.docNoEntry) << c.what;
  }
}

TEST_F(PageWindow, MarkersWithoutBlankGiveNoPages) {
  f.PaperHtml = "<!--NewQuestion ID=1--><!--doc_no=7-->q1" + kSep +
                "a1<!--NewQuestion ID=2--><!--doc_no=8-->q2" + kSep + "a2";
  f.gotoPage();
  EXPECT_EQ(ff.dialogs->messages, std::vector<Text>{G("翻题出现错误！")});
  f.BitBtn2Click();
  EXPECT_EQ(ff.dialogs->messages, (std::vector<Text>{G("翻题出现错误！"), G("已到末尾! 返回第1题!"),
                                                     G("翻题出现错误！")}));
  EXPECT_EQ(ans.loads.back().substr(0, 2), "a1");  // (restored from its file the second time)
}

TEST_F(PageWindow, ButtonsAndTheNumberBox) {
  struct Case {
    Text box;
    void (TForm1::*handler)();
    Text after;
  } cases[] = {
      {"abc", &TForm1::BitBtn1Click, "1"}, {"abc", &TForm1::BitBtn2Click, "2"},
      {"0", &TForm1::BitBtn2Click, "1"},   {"-5", &TForm1::BitBtn1Click, "1"},
      {"1", &TForm1::BitBtn1Click, "1"},   {"2147483647", &TForm1::BitBtn2Click, "1"},
      {"3", &TForm1::BitBtn1Click, "2"},
  };
  for (const Case& c : cases) {
    SetEditText(f.EditNo, c.box);
    (f.*c.handler)();
    EXPECT_EQ(EditText(f.EditNo), c.after) << c.box;
    EXPECT_EQ(f.page().CurrentQuestionId, c.after) << c.box;
  }
  EXPECT_TRUE(ff.dialogs->messages.empty());
  // Keys other than Enter are left to the box.
  SetEditText(f.EditNo, "3");
  f.EditNoKeyDown(65);
  EXPECT_EQ(f.page().CurrentQuestionId, "2");
}

TEST_F(PageWindow, MissingDocNoIsReportedAndThePageShown) {
  f.PaperHtml = "<!--NewQuestion ID=1 -->q1" + kSep + "<p>a1</p>";
  f.gotoPage();
  EXPECT_EQ(ff.dialogs->messages, std::vector<Text>{G("试题定义错误，缺少doc_no !")});
  EXPECT_EQ(f.page().DocNo, 0);
  EXPECT_EQ(ans.loads.back(), "<p>a1</p>");
  EXPECT_EQ(f.page().DocNoList, "docno1=0,");
}

TEST_F(PageWindow, MimePageWithoutConverterKeepsThePreviousPage) {
  f.gotoPage();
  const size_t answerLoads = ans.loads.size();
  enter("4");
  EXPECT_EQ(ff.dialogs->messages, std::vector<Text>{G("缺少 MSGVIEW.EXE ！")});
  EXPECT_EQ(f.page().CurrentQuestionId, "1");
  EXPECT_EQ(EditText(f.EditNo), "4");
  EXPECT_EQ(ans.loads.size(), answerLoads);
  EXPECT_TRUE(Shown(f.PanelWait));
  EXPECT_EQ(f.page().DocNoList, "docno1=101,docno4=104,");
}

TEST_F(PageWindow, MimePageIsConvertedOnceAndShownFromTheCache) {
  installConverter();
  enter("4");
  const Text htm = JoinPath(JoinPath(f.WorkDir, "104"), "104.htm");
  const Text eml = JoinPath(JoinPath(f.WorkDir, "104"), "104.eml");
  ASSERT_TRUE(FileExists(htm));
  EXPECT_NE(TextPos(G("图文题"), LoadTextFile(htm)), 0);
  EXPECT_EQ(wb1.navigations.back(), "file://" + htm);
  EXPECT_FALSE(Shown(f.PanelWait));
  EXPECT_EQ(ans.loads.back(), "<p>see above</p>");
  EXPECT_EQ(f.page().CurrentQuestionId, "4");
  EXPECT_TRUE(ff.dialogs->messages.empty());

  // Question 5 has the same document number: the cached page, no new conversion.
  ASSERT_TRUE(QFile::remove(QStringFromGbk(eml)));
  enter("5");
  EXPECT_FALSE(FileExists(eml));
  EXPECT_EQ(wb1.navigations.back(), "file://" + htm);
  EXPECT_EQ(f.page().CurrentQuestionId, "5");
}

TEST_F(PageWindow, AWaitShownBeforeTheConversionStaysForItsOwner) {
  installConverter();
  f.PanelWait->show();
  f.PanelWait->setCaption("login");
  enter("4");
  EXPECT_TRUE(Shown(f.PanelWait));
}

TEST_F(PageWindow, PageChangeAskedDuringTheConverterWaitRunsAfterIt) {
  installConverter("1.5");
  f.gotoPage();
  ans.document = "<p>answer of one</p>";
  // The candidate presses "下题" while the converter runs.
  bool clicked = false;
  QTimer::singleShot(300, [&] {
    clicked = true;
    // Meanwhile the one-minute save would store the page still shown under its own number.
    f.saveAns();
    f.BitBtn2Click();
  });
  Text idAtAnswerLoad;
  Text boxAtAnswerLoad;
  ans.onLoad = [&](const Text&) {
    idAtAnswerLoad += f.page().CurrentQuestionId + ";";
    boxAtAnswerLoad += EditText(f.EditNo) + ";";
  };
  enter("4");
  ASSERT_TRUE(clicked);
  EXPECT_NE(TextPos("answer of one", LoadTextFile(answerFile("1"))), 0);
  EXPECT_FALSE(FileExists(answerFile("4")) &&
               TextPos("answer of one", LoadTextFile(answerFile("4"))) > 0);
  // Page 4 was finished under its own number, then page 5 (4 + 1) followed; while the
  // answer view changed over no page number stood, so a save then would store nothing.
  EXPECT_EQ(boxAtAnswerLoad, "4;5;");
  EXPECT_EQ(idAtAnswerLoad, ";;");
  EXPECT_EQ(f.page().CurrentQuestionId, "5");
  EXPECT_EQ(EditText(f.EditNo), "5");
  EXPECT_EQ(ans.loads.back(), "<p>again</p>");
  EXPECT_TRUE(FileExists(answerFile("4")));
}

TEST_F(PageWindow, WhatIsTypedDuringTheConverterWaitIsKept) {
  installConverter("1");
  f.gotoPage();
  ans.document = "<p>before</p>";
  // The page left is still shown, and open to input, while the converter runs.
  QTimer::singleShot(300, [&] { ans.document = "<p>typed meanwhile</p>"; });
  enter("4");
  EXPECT_EQ(f.page().CurrentQuestionId, "4");
  EXPECT_NE(TextPos("typed meanwhile", LoadTextFile(answerFile("1"))), 0);
  EXPECT_FALSE(FileExists(answerFile("4")));
}

TEST_F(PageWindow, PageChangeAskedInsideAMessageBoxRunsAfterIt) {
  f.PaperHtml = "<!--NewQuestion ID=1 doc_no=1-->q1" + kSep +
                "<p>a1</p><!--NewQuestion ID=2 -->q2" + kSep +
                "<p>a2</p><!--NewQuestion ID=3 doc_no=3-->q3" + kSep + "<p>a3</p>";
  f.gotoPage();
  ans.document = "<p>typed on one</p>";
  bool once = false;
  ff.dialogs->onMessage = [&](const Text&) {
    if (once) return;
    once = true;
    f.BitBtn2Click();  // from 2 to 3, while page 2's message is open
  };
  f.BitBtn2Click();
  EXPECT_EQ(ff.dialogs->messages, std::vector<Text>{G("试题定义错误，缺少doc_no !")});
  EXPECT_EQ(f.page().CurrentQuestionId, "3");
  EXPECT_EQ(ans.loads.back(), "<p>a3</p>");
  EXPECT_NE(TextPos("typed on one", LoadTextFile(answerFile("1"))), 0);
  EXPECT_NE(TextPos("a2", LoadTextFile(answerFile("2"))), 0);
  EXPECT_EQ(f.page().DocNoList, "docno1=1,docno2=0,docno3=3,");
}

TEST_F(PageWindow, PageChangeAskedInsideTheNotFoundMessageRunsAfterIt) {
  f.gotoPage();
  Text boxAtAnswerLoad;
  ans.onLoad = [&](const Text&) { boxAtAnswerLoad += EditText(f.EditNo) + ";"; };
  bool once = false;
  ff.dialogs->onMessage = [&](const Text&) {
    if (once) return;
    once = true;
    f.BitBtn2Click();  // the box shows 1 by now: asks for 2
  };
  enter("0");
  EXPECT_EQ(ff.dialogs->messages, std::vector<Text>{G("翻题出现错误！")});
  EXPECT_EQ(boxAtAnswerLoad, "1;2;");
  EXPECT_EQ(f.page().CurrentQuestionId, "2");
  EXPECT_EQ(f.page().DocNoList, "docno1=101,docno0=101,docno2=102,");
}

TEST_F(PageWindow, SingleViewPages) {
  f.Splitter1->hide();
  f.PaperHtml =
      "<html><!--NewQuestion ID=1 doc_no=11--><p>Q1</p><div id=answer></div>"
      "<!--NewQuestion ID=2 doc_no=12--><input type=text name=a>";
  f.gotoPage();
  EXPECT_TRUE(wb1.loads.empty());
  EXPECT_EQ(ans.loads.back(), "<p>Q1</p><div id=answer></div>");
  EXPECT_EQ(designAtLoad.back(), true);
  f.BitBtn2Click();
  EXPECT_EQ(ans.loads.back(), "<input type=text name=a>");
  EXPECT_EQ(designAtLoad.back(), false);
  EXPECT_EQ(f.page().DocNoList, "docno1=11,docno2=12,");
  // A MIME question is never converted in this layout.
  f.PaperHtml = Mime(104) + "x";
  enter("4");
  EXPECT_TRUE(ff.dialogs->messages.empty());
  EXPECT_TRUE(wb1.navigations.size() <= 1);  // only the start-up's about:blank
}

TEST_F(PageWindow, TickGrowsTheWaitCaptionAndGuardsTheClipboard) {
  f.PanelWait->setCaption(G("读取试卷 ."));
  f.PanelWait->show();
  f.Timer1Timer();
  EXPECT_EQ(f.PanelWait->caption(), G("读取试卷 .."));
  f.PanelWait->hide();
  f.Timer1Timer();
  EXPECT_EQ(f.PanelWait->caption(), G("读取试卷 .."));

  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->setText("copied elsewhere");
  f.Timer1Timer();
  EXPECT_EQ(clipboard->text(), "copied elsewhere");
  f.NoPaste = true;
  f.Timer1Timer();
  EXPECT_TRUE(clipboard->text().isEmpty());
  clipboard->setText("again");
  f.Timer1Timer();
  EXPECT_TRUE(clipboard->text().isEmpty());
}

// Where the desktop has a selection that a middle click pastes (X11), it is emptied too, or
// text marked anywhere would still reach an answer. Runs where the platform has one
// (QT_QPA_PLATFORM=xcb with a display); offscreen has none.
TEST_F(PageWindow, NoPasteEmptiesTheMouseSelectionToo) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard->supportsSelection()) GTEST_SKIP() << "the platform has no mouse selection";
  clipboard->setText("marked elsewhere", QClipboard::Selection);
  f.Timer1Timer();
  EXPECT_EQ(clipboard->text(QClipboard::Selection), "marked elsewhere");
  f.NoPaste = true;
  f.Timer1Timer();
  EXPECT_TRUE(clipboard->text(QClipboard::Selection).isEmpty());
}

TEST_F(PageWindow, QuestionViewDocumentCompleteChangesNothing) {
  f.gotoPage();
  const Text before = ans.document;
  wb1.complete("http://10.0.0.5/x", "<p>other</p>");
  EXPECT_EQ(ans.document, before);
  EXPECT_EQ(f.page().CurrentQuestionId, "1");
}

// A converter that never ends (nor does what it started): the page change goes on after
// the time limit of exam.ini, with the page that says the question cannot be shown.
TEST_F(PageWindow, AConverterThatNeverEndsIsStoppedAtItsTimeLimit) {
  static QStringList logged;
  logged.clear();
  const QtMessageHandler previous = qInstallMessageHandler(
      [](QtMsgType, const QMessageLogContext& context, const QString& message) {
        if (context.category && QByteArray(context.category) == "exam.paper") logged << message;
      });
  struct Restore {
    QtMessageHandler h;
    ~Restore() { qInstallMessageHandler(h); }
  } restore{previous};

  SaveTextFile(JoinPath(f.ExeDir, "exam.ini"), "[server]\nip=127.0.0.1\n[msgview]\ntimeout=1\n");
  const Text runs = JoinPath(f.ExeDir, "runs.txt");
  const Text pidFile = JoinPath(f.ExeDir, "child.pid");
  {
    QFile script(QStringFromGbk(JoinPath(f.ExeDir, "msgview")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(
        ("#!/bin/sh\necho run >> '" + runs + "'\nsleep 1000 &\necho $! > '" + pidFile + "'\nwait\n")
            .c_str());
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  f.gotoPage();
  ans.document = "<p>answer of one</p>";
  enter("4");
  // Navigation went on: the answer part is shown, the page counts as shown, nothing waits.
  EXPECT_EQ(f.page().CurrentQuestionId, "4");
  EXPECT_EQ(ans.loads.back(), "<p>see above</p>");
  EXPECT_FALSE(Shown(f.PanelWait));
  EXPECT_TRUE(ff.dialogs->messages.empty());
  ASSERT_FALSE(wb1.loads.empty());
  EXPECT_NE(TextPos(G("本题内容无法显示，请举手示意监考老师。"), wb1.loads.back()), 0);
  EXPECT_NE(TextPos("answer of one", LoadTextFile(answerFile("1"))), 0);
  // The converter and what it started are gone.
  ASSERT_TRUE(FileExists(pidFile));
  const pid_t child = static_cast<pid_t>(std::stol(LoadTextFile(pidFile)));
  EXPECT_TRUE(LocalHttpServer::waitFor([&] { return ::kill(child, 0) != 0; }, 3000));
  // The run is in the log, with its time.
  ASSERT_EQ(logged.size(), 1);
  EXPECT_TRUE(logged[0].contains("ran out of time")) << logged[0].toStdString();
  EXPECT_TRUE(logged[0].contains("limit 1000 ms")) << logged[0].toStdString();

  // Question 5 shares the document: shown as not showable at once, without another wait.
  const size_t questionLoads = wb1.loads.size();
  enter("5");
  EXPECT_EQ(f.page().CurrentQuestionId, "5");
  EXPECT_EQ(LoadTextFile(runs), "run\r\n");
  ASSERT_EQ(wb1.loads.size(), questionLoads + 1);
  EXPECT_NE(TextPos(G("本题内容无法显示"), wb1.loads.back()), 0);
  EXPECT_EQ(ans.loads.back(), "<p>again</p>");
}

// The answer view's renderer died: the page comes back from its answer file, and what the
// dead view held is not saved over it.
TEST_F(PageWindow, AnAnswerViewWhoseRendererDiedShowsThePageFromItsAnswerFile) {
  f.gotoPage();
  enter("2");
  ans.document = "<p>saved essay</p>";
  enter("1");
  enter("2");
  ASSERT_NE(TextPos("saved essay", ans.document), 0);
  ans.document = "<p>typed after the last save</p>";  // lost with the renderer
  const size_t questionLoads = wb1.loads.size();
  ASSERT_TRUE(ans.onRendererGone);
  ans.onRendererGone();
  EXPECT_EQ(f.page().CurrentQuestionId, "2");
  EXPECT_EQ(EditText(f.EditNo), "2");
  EXPECT_NE(TextPos("saved essay", ans.document), 0);
  EXPECT_EQ(TextPos("typed after", ans.document), 0);
  EXPECT_EQ(LoadTextFile(answerFile("2")), "<p>saved essay</p>\r\n");
  EXPECT_EQ(wb1.loads.size(), questionLoads + 1);  // the question view comes back too
  EXPECT_EQ(designAtLoad.back(), true);

  // A page never saved comes back as the paper has it.
  enter("1");
  ASSERT_TRUE(FileExists(answerFile("1")));
  QFile::remove(QStringFromGbk(answerFile("1")));
  ans.onRendererGone();
  EXPECT_EQ(f.page().CurrentQuestionId, "1");
  EXPECT_NE(TextPos("<input type=radio", ans.document), 0);
}

}  // namespace

}  // namespace exam
