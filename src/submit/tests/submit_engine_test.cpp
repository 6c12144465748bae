// The answer page on the real engine: what the server receives is the answer file's text
// and the batch's values, byte for byte, whatever markup they hold.
#include <gtest/gtest.h>

#include <QTest>

#include "fake_services.h"
#include "submit/records.h"
#include "threaded_http_server.h"
#include "util/gbk.h"
#include "util/textfile.h"

namespace {

Text Gbk(const char* utf8) { return GbkFromUtf8(utf8); }

TEST(SubmitOnTheEngine, TheServerReceivesTextsAndValuesUnchanged) {
  ThreadedHttpServer server;
  server.setFallback({200, Gbk("<html><body>答卷已保存，完成！</body></html>")});
  FakeForm f(FakeForm::Views::Real);
  TForm1& w = *f.form;
  w.FormCreate();
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  SetEditText(w.EditServerIP, server.base());
  SetEditText(w.EditLogname, "u01");
  SetEditText(w.EditPwd, "p w>\"1");
  SetEditText(w.EditDB, "zododi");
  w.LoginDept = Gbk("三班");
  w.DocNoList = "docno1=a&b,docno2=<2>,";
  w.ExamRunning = true;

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

}  // namespace
