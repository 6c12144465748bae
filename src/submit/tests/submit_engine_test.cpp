// The answer page on the real engine: what the server receives is the answer file's text
// and the batch's values, byte for byte, whatever markup they hold.
#include <gtest/gtest.h>

#include <QTest>
#include <map>

#include "fake_services.h"
#include "submit/form_page.h"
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

// The form is not displayed, so that its textareas are not laid out for nothing; the post must
// not change for it: the same page with the form shown sends the very same bytes.
TEST(SubmitOnTheEngine, TheHiddenFormPostsTheSameBytesAsAShownOne) {
  ThreadedHttpServer server;
  server.setFallback({200, Gbk("<html><body>答卷已保存，完成！</body></html>")});
  FakeForm f(FakeForm::Views::Real);
  TForm1& w = *f.form;
  w.FormCreate();
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));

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
      {"c1", "u01"},   {"c3", "a&b c"},     {"c2", files["/a/1"]}, {"next_record", "true"},
      {"c1", "u01"},   {"c3", Gbk("值")},   {"c2", files["/a/2"]}, {"next_record", "true"},
      {"database", "zododi"}, {"uid", "u01"}, {"runid", "p w"},
  };
  EXPECT_EQ(got, want);
}

}  // namespace
