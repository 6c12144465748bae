// The hand-in's receipt on the real window and views against the real exam-server: through the
// hidden view's form and through the multipart body, answer texts that the transports could
// bend (line breaks of every kind, character references, a textarea's end tag, GBK, the euro
// byte, an empty answer, bytes that are no GBK) reach the server as the client's digest says, and
// the end box, the live page and the export name the same receipt.
#include "e2e_receipt.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "e2e_support.h"
#include "submit/form_page.h"
#include "submit/records.h"
#include "submit/texts.h"
#include "threaded_http_server.h"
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
    expected[DocNoOf(f.page().DocNoList, n)] = PostedLineBreaks(PostableText(LoadTextFile(path)));
  }

  ff.dialogs->answers = {true};
  f.BitSubmitClick();

  ASSERT_FALSE(f.session().ExamRunning) << f.PanelWait->caption();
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
    const auto it = stored.find(QString::fromStdString(DocNoOf(f.page().DocNoList, 7)));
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

namespace exam {

namespace {

size_t Collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// Between the client and the real server: passes every request on and its reply back, except
// that the replies to the first `lost` answer posts never come back (the server has them).
class LossyProxy {
 public:
  LossyProxy(Text backend, int lost)
      : m_backend(std::move(backend)),
        m_lost(lost),
        m_server([this](const HttpRequest& r, HttpConnection& c) { pass(r, c); }) {}
  Text host() const { return m_server.host(); }
  int answerPosts() const { return m_posts.load(); }

 private:
  void pass(const HttpRequest& r, HttpConnection& c) {
    const bool input = r.path() == "/cgi-bin/input";
    const int post = input ? ++m_posts : 0;
    CURL* h = curl_easy_init();
    const std::string url = m_backend + r.target;
    std::string body;
    curl_slist* headers = nullptr;
    if (r.has("content-type"))
      headers = curl_slist_append(headers, ("Content-Type: " + r.header("content-type")).c_str());
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    // The server's own self-signed certificate on loopback (the HTTPS run): the window's leg
    // is plain HTTP to this proxy anyway.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    if (r.method == "POST") {
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, r.body.data());
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
    }
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    const CURLcode rc = curl_easy_perform(h);
    long status = 502;
    if (rc == CURLE_OK) curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(h);
    if (input && post <= m_lost) return;  // stored, but the reply is lost on the way
    c.reply(static_cast<int>(status), "OK", body);
  }

  const Text m_backend;
  const int m_lost;
  std::atomic<int> m_posts{0};
  ThreadedHttpServer m_server;
};

}  // namespace

// The reply to the hand-in's last batch is lost: the server holds the hand-in, the client does
// not know it and tries the batch again. The server takes the same answers as a repeat and
// gives the receipt again; the client ends. (A whole attempt sent again, earlier batches and
// all, is the server tests' road.)
TEST(ReceiptRoads, ALostReplyToTheLastBatchStillEndsWithTheReceipt) {
  ExamServer server;
  ASSERT_NO_FATAL_FAILURE(SeedFromDemo(server));
  FakeForm ff{FakeForm::Views::Real};
  TForm1& f = *ff.form;
  ASSERT_NO_FATAL_FAILURE(StartWithConverter(server, ff.exeDir));
  LossyProxy proxy(server.url(), 1);
  ASSERT_TRUE(ShowTheWindow(f, [&f] { f.Timer2->stop(); }));
  LogIn(f, proxy.host(), "demo01", "pass01");
  Click(f.WBAns, "input[type=radio]:nth-of-type(2)");
  GoTo(f, "4");
  Type(f.WBAns, "input[name=c2a]", "Changjiang");
  GoTo(f, "5");
  f.WaitPassMs = 40;  // the lost reply never comes
  ff.dialogs->answers = {true};
  f.BitSubmitClick();
  EXPECT_FALSE(f.session().ExamRunning) << f.PanelWait->caption();
  EXPECT_EQ(proxy.answerPosts(), 2);
  const QString receipt = LiveReceipt(server, "demo01");
  ASSERT_EQ(receipt.size(), 9) << receipt.toStdString();
  ASSERT_EQ(ff.dialogs->messages.size(), 1u);
  QString error;
  const auto stored = StoredAnswers(server, "demo01", error);
  EXPECT_EQ(ff.dialogs->messages[0], EndBoxWithReceipt(receipt, static_cast<int>(stored.size())));
  int rows = 0;
  EXPECT_EQ(ExportedReceipt(server, "demo01", rows), receipt);
}

}  // namespace exam
