// What the two transports make of a batch: its pairs, the form page, the multipart parts,
// and how a reply is judged.
#include <gtest/gtest.h>

#include <map>

#include "request/results.h"
#include "submit/form_page.h"
#include "submit/multipart.h"
#include "submit/pairs.h"
#include "util/gbk.h"

namespace exam {

namespace {

Text Gbk(const char* utf8) { return GbkFromUtf8(utf8); }

const Account kAccount{"zododi", "u01", "pw 1"};

// File texts by path, as LoadTextFile would give them.
std::function<Text(const Text&)> Files(std::map<Text, Text> files) {
  return [files](const Text& path) { return files.at(path); };
}

TEST(Pairs, CutAtSeparatorsAndFirstEquals) {
  const std::vector<Pair> pairs = SplitPairs("a=1;;b=x=y;;novalue;;c=;;=v;;");
  ASSERT_EQ(pairs.size(), 5u);
  EXPECT_EQ(pairs[0].key, "a");
  EXPECT_EQ(pairs[0].value, "1");
  EXPECT_EQ(pairs[1].key, "b");
  EXPECT_EQ(pairs[1].value, "x=y");
  EXPECT_EQ(pairs[2].key, "novalue");
  EXPECT_EQ(pairs[2].value, "");
  EXPECT_EQ(pairs[3].key, "c");
  EXPECT_EQ(pairs[4].key, "");
  EXPECT_EQ(pairs[4].value, "v");
  // The multipart body stops once one byte or less is left.
  EXPECT_EQ(SplitPairs("a=1;;b", 1).size(), 1u);
  EXPECT_EQ(SplitPairs("a=1;;bc", 1).size(), 2u);
  EXPECT_EQ(SplitPairs("a=1;;b", 0).size(), 2u);
  EXPECT_TRUE(SplitPairs("").empty());
}

TEST(FormPage, LayoutOfABatch) {
  const Text page =
      AnswerFormPage("http://h/cgi-bin/input?x", "c1=u01;;c3=12;;c2/txt=/p/1;;next_record=true;;",
                     kAccount, Files({{"/p/1", "answer\r\n"}}));
  EXPECT_EQ(page, "<html><body>" + Gbk("正在提交") +
                      "<form name=f1 id=f1 method=post action=\"http://h/cgi-bin/input?x\""
                      " style=\"display:none\">"
                      "<input name=\"c1\" value=\"u01\"><input name=\"c3\" value=\"12\">"
                      "<textarea name=\"c2\" rows=2 cols=40>\nanswer\r\n</textarea>"
                      "<input name=\"next_record\" value=\"true\">"
                      "<input name=database value=\"zododi\"><input name=uid value=\"u01\">"
                      "<input name=runid value=\"pw 1\"><input type=submit></form>"
                      "<script language=javascript>document.f1.submit();</script></body></html>");
}

TEST(FormPage, TextsAndValuesAreEscaped) {
  const Text answer = Gbk("<P>a &amp; b</P></textarea><input name=x value=\"y\">中文\r\n");
  const Text page = AnswerFormPage("http://h/i", "c1=a\"b>c<d&e;;c2/txt=/f;;",
                                   Account{"d\"b", "u<1", "p>w"}, Files({{"/f", answer}}));
  EXPECT_NE(TextPos("<input name=\"c1\" value=\"a&quot;b&gt;c&lt;d&amp;e\">", page), 0);
  EXPECT_NE(TextPos("rows=2 cols=40>\n&lt;P&gt;a &amp;amp; b&lt;/P&gt;&lt;/textarea&gt;&lt;input "
                    "name=x value=&quot;y&quot;&gt;" +
                        Gbk("中文") + "\r\n</textarea>",
                    page),
            0);
  EXPECT_NE(
      TextPos("<input name=database value=\"d&quot;b\"><input name=uid value=\"u&lt;1\">", page),
      0);
  EXPECT_NE(TextPos("<input name=runid value=\"p&gt;w\">", page), 0);
  // Exactly one textarea end: the answer's own cannot end the field.
  EXPECT_EQ(TextPos("</textarea>", page), static_cast<int>(page.rfind("</textarea>")) + 1);
}

TEST(FormPage, EscapingLeavesDoubleByteCharactersAlone) {
  // Every GBK trail byte is 0x40 or above: none can be taken for & < > or ".
  Text all;
  for (int lead = 0x81; lead <= 0xFE; lead += 7)
    for (int trail = 0x40; trail <= 0xFE; ++trail)
      if (trail != 0x7F) all += {static_cast<char>(lead), static_cast<char>(trail)};
  EXPECT_EQ(HtmlEscape(all), all);
  EXPECT_EQ(HtmlEscape("&<>\"'"), "&amp;&lt;&gt;&quot;&#39;");
}

TEST(Multipart, PartsInOrderWithFillersFilesAndTexts) {
  const Text longKey(51, 'k');
  const Text data = "c1=u01;;c3=;;c6=3;;c2/file=/up/Report.DOC;;next_record=true;;" + longKey +
                    "=x;;bad key=x;;a.b=x;;c1=u01;;c2/txt=/w/~tmpu012.itxt;;next_record=true;;";
  const std::vector<FormPart> parts =
      AnswerParts(data, kAccount, Files({{"/w/~tmpu012.itxt", Gbk("答案\r\n")}}));
  struct Want {
    Text name;
    Text value;
    bool isFile;
  };
  const std::vector<Want> want = {
      {"tmp1", Text(237, '*'), false},
      {"tmp2", Text(237, '*'), false},
      {"tmp3", Text(237, '*'), false},
      {"tmp4", Text(237, '*'), false},
      {"tmp5", Text(237, '*'), false},
      {"tmp6", Text(230, '.'), false},
      {"database", "zododi", false},
      {"uid", "u01", false},
      {"runid", "pw 1", false},
      {"submit", "submit", false},
      {"c1", "u01", false},
      {"c3", "", false},
      {"c6", "3", false},
      {"c2", "", true},
      {"next_record", "true", false},
      {"c1", "u01", false},
      {"c2", Gbk("答案\r\n"), false},
      {"next_record", "true", false},
  };
  ASSERT_EQ(parts.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(parts[i].name, want[i].name) << i;
    EXPECT_EQ(parts[i].isFile, want[i].isFile) << i;
    if (!want[i].isFile) {
      EXPECT_EQ(parts[i].value, want[i].value) << i;
    }
  }
  EXPECT_EQ(parts[13].filePath, "/up/Report.DOC");
  EXPECT_EQ(parts[13].contentType, "bin");
}

TEST(Multipart, AFiftyByteKeyIsKept) {
  const Text key(50, 'k');
  const std::vector<FormPart> parts = AnswerParts(key + "=v;;", kAccount, Files({}));
  ASSERT_EQ(parts.size(), 11u);
  EXPECT_EQ(parts[10].name, key);
}

TEST(Results, BothRules) {
  struct Case {
    Text text;
    Text hiddenView;
    Text http;
  };
  const Text done = Gbk("答卷已保存，完成！");
  const Text success = Gbk("提交成功");
  const Text page = Gbk("正在提交");
  const Case cases[] = {
      {done, "ok", "ok"},
      {success, "ok", "ok"},
      {page + done, "Retry " + page + done, "ok"},  // the generated page still shown
      {page, "Retry " + page, "Retry " + page},
      {Gbk("服务器忙"), "Retry " + Gbk("服务器忙"), "Retry " + Gbk("服务器忙")},
      {"", "Retry ", "Retry "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HiddenViewResult(c.text), c.hiddenView);
    EXPECT_EQ(HttpReplyResult(c.text), c.http);
  }
}

}  // namespace

}  // namespace exam
