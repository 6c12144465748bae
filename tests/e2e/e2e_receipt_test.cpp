// The hand-in's receipt on the real window and views against the real exam-server: through the
// hidden view's form and through the multipart body, answer texts that the transports could
// bend (line breaks of every kind, character references, a textarea's end tag, GBK, the euro
// byte, an empty answer, bytes that are no GBK) reach the server as the client's digest says, and
// the end box, the live page and the export name the same receipt.
#include "e2e_receipt.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "e2e_support.h"
#include "submit/form_page.h"
#include "submit/records.h"
#include "submit/texts.h"
#include "util/stored_digest.h"
#include "util/textfile.h"

namespace exam {

namespace {

Text G(const char* utf8) { return GbkFromUtf8(utf8); }

class Receipts : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SeedFromDemo(server));
    ASSERT_NO_FATAL_FAILURE(StartWithConverter(server, ff.exeDir));
    ASSERT_TRUE(ShowTheWindow(f, [this] { f.Timer2->stop(); }));
  }
  bool attach() const { return GetParam(); }

  ExamServer server;
  FakeForm ff{FakeForm::Views::Real};
  TForm1& f = *ff.form;
};

int AnswerFilesIn(const Text& folder) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(NativePath(folder)))
    n += e.path().filename().string().rfind("~tmp", 0) == 0;
  return n;
}

}  // namespace

TEST_P(Receipts, TrickyAnswersAreStoredAsSentAndOneReceiptIsShownEverywhere) {
  LogIn(f, server.host(), "demo01", "pass01");
  for (const char* n : {"2", "3", "4", "5", "6", "8"}) GoTo(f, n);
  if (attach()) {
    GoTo(f, "7");
    AttachWork(f, ff.documents);
  }
  GoTo(f, "10");
  // What the pages left is replaced by texts a transport could bend on the way.
  const std::map<int, Text> tricky = {
      {1, "one\ntwo\rthree\r\n\r\nfour\n\n"},
      {2, "a &amp; b &lt;i&gt; &#13; &#x41; & c"},
      {3, "x </textarea> y <textarea>z</TEXTAREA>"},
      {4, G("中文答案：北京、上海\r\n“引号”")},
      {5, ""},
      {6, "\x80 euro \x80\x80!"},
      // no GBK: the form post would bend it, so the client sends "?" there (its digest too)
      {8, "bad \xFF and a lone lead \x81"},
  };
  std::map<Text, Text> expected;  // doc_no -> what the server must hold
  for (const auto& [n, text] : tricky) {
    const Text path = AnswerFilePath(f.WorkDir, "demo01", n, false);
    SaveTextFile(path, text);
    // The multipart body carries the bytes as they are, but the export's JSON reads a text as
    // GBK into UTF-8: there, bytes that are no GBK show as "?" whichever way they came. That
    // the multipart batch was accepted at all says its digest, over the bytes, agreed.
    expected[DocNoOf(f.DocNoList, n)] = PostedLineBreaks(PostableText(LoadTextFile(path)));
  }

  ff.dialogs->answers = {true};
  f.BitSubmitClick();

  ASSERT_FALSE(f.ExamRunning) << f.PanelWait->caption();
  ASSERT_EQ(ff.dialogs->messages.size(), 1u);
  const Text head = submit_texts::ExamOver() + "\r\n" + submit_texts::ReceiptHead();
  const Text box = ff.dialogs->messages[0];
  ASSERT_EQ(TextPos(head, box), 1) << Utf8FromGbk(box);
  const QString receipt = QString::fromStdString(box.substr(head.size(), 9));
  EXPECT_EQ(AnswerFilesIn(f.WorkDir), 0);
  QString error;
  const auto stored = StoredAnswers(server, "demo01", error);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  EXPECT_EQ(box, EndBoxWithReceipt(receipt, static_cast<int>(stored.size())));
  for (const auto& [docNo, text] : expected) {
    SCOPED_TRACE("doc " + docNo);
    const auto it = stored.find(QString::fromStdString(docNo));
    ASSERT_NE(it, stored.end());
    EXPECT_EQ(it->second.bytes().toStdString(), text);
  }
  if (attach()) {
    const auto it = stored.find(QString::fromStdString(DocNoOf(f.DocNoList, 7)));
    ASSERT_NE(it, stored.end());
    EXPECT_EQ(it->second.kind, "file");
  }
  int rows = 0;
  EXPECT_EQ(ExportedReceipt(server, "demo01", rows), receipt);
  EXPECT_GT(rows, 0);
  EXPECT_EQ(LiveReceipt(server, "demo01"), receipt);
}

INSTANTIATE_TEST_SUITE_P(Transports, Receipts, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? "MultipartWithAnAttachment" : "HiddenViewTextsOnly";
                         });

}  // namespace exam
