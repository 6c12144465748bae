// The answer page on the real engine: what the server receives is the answer file's text
// and the batch's values, byte for byte, whatever markup they hold.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <map>

#include "answers/exam_record.h"
#include "browser/webengine_view.h"
#include "chosen_files.h"
#include "fake_services.h"
#include "form_state.h"
#include "qtkit/qtext.h"
#include "submit/form_page.h"
#include "submit/records.h"
#include "threaded_http_server.h"
#include "util/gbk.h"
#include "util/paths.h"
#include "util/textfile.h"
#include "view_input.h"

namespace exam {

namespace {

Text Gbk(const char* utf8) { return GbkFromUtf8(utf8); }

// A window on the real engine, shown, against a server that accepts every post.
class SubmitOnTheEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    server.setFallback({200, Gbk("<html><body>答卷已保存，完成！</body></html>")});
    w.FormCreate();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  }

  ThreadedHttpServer server;
  FakeForm f{FakeForm::Views::Real};
  TForm1& w = *f.form;
};

TEST_F(SubmitOnTheEngine, TheServerReceivesTextsAndValuesUnchanged) {
  SetEditText(w.EditServerIP, server.base());
  SetEditText(w.EditLogname, "u01");
  SetEditText(w.EditPwd, "p w>\"1");
  SetEditText(w.EditDB, "zododi");
  SessionOf(w).LoginDept = Gbk("三班");
  PageOf(w).DocNoList = "docno1=a&b,docno2=<2>,";
  SessionOf(w).ExamRunning = true;

  const Text text1 =
      "\r\n" +
      Gbk("开头空行</textarea><input name=c1 value=x>&amp; &lt; \"q\" 'a' 中文 €\r\n第二行\r\n");
  const Text text2 = Gbk("<P>答案二 &nbsp;</P>\r\n");
  SaveTextFile(AnswerFilePath(w.WorkDir, "u01", 1, false), text1);
  SaveTextFile(AnswerFilePath(w.WorkDir, "u01", 2, false), text2);
  ASSERT_EQ(LoadTextFile(AnswerFilePath(w.WorkDir, "u01", 1, false)), text1);

  w.submitpaper();

  ASSERT_EQ(f.terminated, 1) << "caption: " << Utf8FromGbk(w.PanelWait->caption());
  const std::vector<HttpRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/cgi-bin/input?%B4%F0%BE%ED");
  const std::vector<ReceivedField> fields = FormFields(requests[0]);
  std::vector<std::pair<std::string, std::string>> got;
  for (const ReceivedField& field : fields) got.emplace_back(field.name, field.value);
  const std::vector<std::pair<std::string, std::string>> want = {
      {"c1", "u01"},           {"c3", "a&b"},           {"c6", Gbk("三班")},
      {"c2", text1},           {"next_record", "true"}, {"c1", "u01"},
      {"c3", "<2>"},           {"c6", Gbk("三班")},     {"c2", text2},
      {"next_record", "true"}, {"next_record", "true"}, {"database", "zododi"},
      {"uid", "u01"},          {"runid", "p w>\"1"},
  };
  EXPECT_EQ(got, want);
}

// A logged-in window on the real engine against a server that accepts every post.
class HandInOnTheEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    server.setFallback({200, Gbk("<html><body>答卷已保存，完成！</body></html>")});
    ASSERT_NO_FATAL_FAILURE(f.showPastLogin("u01"));
    SetEditText(w.EditServerIP, server.base());
    SetEditText(w.EditPwd, "pw");
    SessionOf(w).LoginDept = "3";
    SessionOf(w).ExamRunning = true;
    w.EndTime =
        " " + QDateTime::currentDateTime().addSecs(3 * 3600).toString("HH:mm").toStdString();
  }
  void open(const Text& paper) {
    w.PaperHtml = paper;
    w.Splitter1->show();
    QApplication::processEvents();
    SetEditText(w.EditNo, "1");
    PageOf(w).CurrentQuestionId.clear();
    w.gotoPage();
  }
  void go(int n) {
    SetEditText(w.EditNo, IntText(n));
    w.EditNoKeyDown(13);
  }
  bool choose(const QString& path) {
    const ChosenFiles files({path});
    view_input::Click(w.WBAns, "input[type=file]");
    return view_input::WaitUntil([&] {
      return view_input::Js(w.WBAns, "document.querySelector('input[type=file]').value") == path;
    });
  }
  // The values of the c2 fields the server received, files marked.
  std::vector<std::string> answers(size_t from = 0) {
    std::vector<std::string> out;
    const std::vector<HttpRequest> all = server.requests();
    for (size_t i = from; i < all.size(); ++i)
      for (const ReceivedField& field : FormFields(all[i]))
        if (field.name == "c2") out.push_back((field.isFile ? "file:" : "text:") + field.value);
    return out;
  }
  std::vector<std::string> docNos(size_t from = 0) {
    std::vector<std::string> out;
    const std::vector<HttpRequest> all = server.requests();
    for (size_t i = from; i < all.size(); ++i)
      for (const ReceivedField& field : FormFields(all[i]))
        if (field.name == "c3") out.push_back(field.value);
    return out;
  }

  ThreadedHttpServer server;
  FakeForm f{FakeForm::Views::Real};
  TForm1& w = *f.form;
};

// Every upload page, wherever its file input stands and however long it is, and also when
// left and visited again, hands the chosen file in; the path keeps its letters.
TEST_F(HandInOnTheEngine, EveryChosenFileIsUploaded) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const auto make = [&](const char* name, const char* content) {
    const QString path = QDir(dir.path()).filePath(QString::fromUtf8(name));
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(content);
    return path;
  };
  const QString one = make("one.txt", "ONE");
  const QString two = make("two.txt", "TWO");
  const QString three = make("three.txt", "THREE");
  const QString four = make("four.txt", "FOUR");
  make("Report.txt", "UPPER");
  const QString lower = make("report.txt", "lower");
  const Text sep = Gbk("※※※※※※");
  const auto page = [&](int n, const Text& answer) {
    return "<!--NewQuestion ID=" + IntText(n) + " doc_no=" + IntText(700 + n) + "--><p>Q</p>" +
           sep + answer + "\r\n";
  };
  const Text paper =
      page(1, "<input type=file name=c2 id=f><p>file input first</p>") +
      page(2, "<p>" + Text(2100, 'x') + Gbk("</p>说明<input type=file name=c2 id=f>")) +
      page(3, Gbk("选择文件：<input type=file name=c2 id=upfile onchange=\"copyPath()\"><br>"
                  "<p>附件：<input type=text name=c2path id=c2path size=50 readonly></p>"
                  "<script>function copyPath() { document.getElementById('c2path').value = "
                  "document.getElementById('upfile').value; }</script>")) +
      page(4, Gbk("说明<input type=file name=c2 id=f>")) +
      page(5, Gbk("说明<input type=file name=c2 id=f>"));
  open(paper);
  const QString chosen[] = {one, two, three, four};
  for (int n = 1; n <= 4; ++n) {
    go(n);
    ASSERT_TRUE(choose(chosen[n - 1])) << n;
  }
  // Every page visited again and left without a new choice.
  for (int n = 1; n <= 4; ++n) go(n);
  // report.txt beside Report.txt, chosen and left.
  go(5);
  ASSERT_TRUE(choose(lower));
  go(1);

  w.submitpaper();

  ASSERT_EQ(f.terminated, 1) << Utf8FromGbk(w.PanelWait->caption());
  EXPECT_EQ(answers(), (std::vector<std::string>{"file:ONE", "file:TWO", "file:THREE", "file:FOUR",
                                                 "file:lower"}));
  EXPECT_EQ(docNos(), (std::vector<std::string>{"701", "702", "703", "704", "705"}));
}

// Files too old for this examination, without a record that says whose they are, keep the
// empty document number of a page not visited; this examination's get their page's; those
// another examination's record names are not handed in at all.
TEST_F(HandInOnTheEngine, EarlierExaminationsFilesAreNotStampedWithThisPaper) {
  struct Case {
    const char* what;
    int recordMinutesAgo;  // since when the record counts this examination's files; 0: none
    int fileMinutesAgo;
    const char* docNo;
    const char* exam = "3";  // the record's examination (this one is 3)
    bool sent = true;
  } cases[] = {
      {"no record, a file of five hours ago", 0, 300, ""},
      {"this examination's record of six hours ago, a file of five", 360, 300, "802"},
      {"another examination's record, its file of ten minutes ago", 60, 10, "", "8", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const size_t before = server.requests().size();
    f.terminated = 0;
    PageOf(w).DocNoList.clear();
    HandInOf(w).SubmitPending = false;
    SessionOf(w).ExamRunning = true;
    const QDateTime now = QDateTime::currentDateTime();
    if (k.recordMinutesAgo > 0) {
      ExamRecord r{
          "u01", EditText(w.EditDB), k.exam, "",
          now.addSecs(-60 * k.recordMinutesAgo).toString("yyyy-MM-dd HH:mm:ss").toStdString()};
      r.end = now.addSecs(3 * 3600).toString("yyyy-MM-dd HH:mm").toStdString();
      SaveTextFile(ExamRecordPath(w.WorkDir, "u01"), ExamRecordText(r));
    }
    w.PaperHtml = "<!--NewQuestion ID=1 doc_no=801--><p>Q</p>" + Gbk("※※※※※※") + "<p>a</p>" +
                  "<!--NewQuestion ID=2 doc_no=802--><p>Q</p>" + Gbk("※※※※※※") + "<p>b</p>";
    w.Splitter1->show();
    const Text old = AnswerFilePath(w.WorkDir, "u01", 2, false);
    SaveTextFile(old, "<P>left here</P>");
    QFile file(QStringFromGbk(old));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(
        file.setFileTime(now.addSecs(-60 * k.fileMinutesAgo), QFileDevice::FileModificationTime));
    file.close();
    SaveTextFile(AnswerFilePath(w.WorkDir, "u01", 1, false), "<P>today</P>");

    w.submitpaper();

    ASSERT_EQ(f.terminated, 1) << Utf8FromGbk(w.PanelWait->caption());
    if (!k.sent) {
      EXPECT_EQ(docNos(before), (std::vector<std::string>{"801"}));
      EXPECT_EQ(answers(before), (std::vector<std::string>{"text:<P>today</P>\r\n"}));
      EXPECT_FALSE(QFile::exists(QStringFromGbk(old))) << "gone with this examination's files";
      continue;
    }
    EXPECT_EQ(docNos(before), (std::vector<std::string>{"801", k.docNo}));
    EXPECT_EQ(answers(before),
              (std::vector<std::string>{"text:<P>today</P>\r\n", "text:<P>left here</P>\r\n"}));
  }
}

// The form is not displayed, so that its textareas are not laid out for nothing; the post must
// not change for it: the same page with the form shown sends the very same bytes.
TEST_F(SubmitOnTheEngine, TheHiddenFormPostsTheSameBytesAsAShownOne) {
  // Texts that a layout could touch: a leading line end, blanks at both ends, tabs, long
  // lines, markup and references, double-byte text; and a large batch.
  std::map<Text, Text> files;
  files["/a/1"] = "\r\n  " + Gbk("第一行\t制表  \r\n<P>标记 &amp; &lt;</P>\r\n\r\n末行  ");
  Text large;
  while (large.size() < 300000)
    large += Gbk("很长的一行答案文字，没有换行，") + "word " + std::string(40, 'x') + " ";
  files["/a/2"] = large + "\r\n";
  const Text data = "c1=u01;;c3=a&b c;;c2/txt=/a/1;;next_record=true;;c1=u01;;c3=" + Gbk("值") +
                    ";;c2/txt=/a/2;;next_record=true;;";
  const Account account{"zododi", "u01", "p w"};
  const Text url = server.base() + "/cgi-bin/input?" + Gbk("答卷");
  const Text hidden =
      AnswerFormPage(url, data, account, [&files](const Text& path) { return files.at(path); });
  const Text style = " style=\"display:none\"";
  ASSERT_NE(TextPos(style, hidden), 0);
  Text shown = hidden;
  shown.erase(static_cast<size_t>(TextPos(style, shown)) - 1, style.size());

  std::vector<std::string> bodies;
  for (const Text& page : {hidden, shown}) {
    const size_t before = server.requests().size();
    w.wbhttp->loadHtml(page);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() > before; }, 20000));
    bodies.push_back(server.requests().back().body);
  }
  EXPECT_EQ(bodies[0].size(), bodies[1].size());
  EXPECT_TRUE(bodies[0] == bodies[1]) << "the hidden form posted other bytes";

  std::vector<std::pair<std::string, std::string>> got;
  for (const ReceivedField& field : FormFields(server.requests().front()))
    got.emplace_back(field.name, field.value);
  const std::vector<std::pair<std::string, std::string>> want = {
      {"c1", "u01"},          {"c3", "a&b c"},   {"c2", files["/a/1"]}, {"next_record", "true"},
      {"c1", "u01"},          {"c3", Gbk("值")}, {"c2", files["/a/2"]}, {"next_record", "true"},
      {"database", "zododi"}, {"uid", "u01"},    {"runid", "p w"},
  };
  EXPECT_EQ(got, want);
}

}  // namespace

}  // namespace exam
