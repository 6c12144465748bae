// The digest of what a batch sends, and how a reply's digest decides an acceptance: the
// client's side must reach the digest the server computes over what it stored.
#include "submit/sent_digest.h"

#include <gtest/gtest.h>

#include <map>

#include "request/results.h"
#include "submit/form_page.h"
#include "submit/texts.h"
#include "temp_folder.h"
#include "util/stored_digest.h"
#include "util/textfile.h"

namespace exam {

namespace {

Text Gbk(const char* utf8) { return GbkFromUtf8(utf8); }

std::function<Text(const Text&)> Files(std::map<Text, Text> files) {
  return [files](const Text& path) { return files.at(path); };
}

TEST(SentDigest, IsWhatTheServerComputesOverWhatItStores) {
  TempFolder folder;
  const std::string bytes("GIF89a\0\x01\r\n\x80", 11);
  const Text attachment = folder.write("图/附件.GIF", bytes);
  const auto files = Files({{"P1", Gbk("中文\r\n答案\r\n")}, {"P2", ""}, {"P3", "x\r\n"}});
  const Text one = "c1=u01;;c3=1201;;c6=3;;c2/txt=P1;;";
  const Text two = "c1=u01;;c3=1202;;c6=3;;c2/txt=P2;;";
  const Text three = "c1=u01;;c3=1203;;c6=3;;c2/file=" + attachment + ";;";
  struct Case {
    const char* what;
    Text batch;
    std::vector<std::tuple<Text, bool, Text>> stored;  // doc_no, file, answer
  } cases[] = {
      {"GBK text", one + "next_record=true;;", {{"1201", false, Gbk("中文\r\n答案\r\n")}}},
      {"the hand-in's last batch, terminator twice",
       one + "next_record=true;;next_record=true;;",
       {{"1201", false, Gbk("中文\r\n答案\r\n")}}},
      {"a record cut by the size rule",
       one + "next_record=true;;" + two,
       {{"1201", false, Gbk("中文\r\n答案\r\n")}, {"1202", false, ""}}},
      {"an empty answer", two + "next_record=true;;", {{"1202", false, ""}}},
      {"an attachment among texts",
       one + "next_record=true;;" + three + "next_record=true;;" + two,
       {{"1201", false, Gbk("中文\r\n答案\r\n")}, {"1203", true, bytes}, {"1202", false, ""}}},
      {"no doc number", "c1=u01;;c3=;;c6=3;;c2/txt=P3;;", {{"", false, "x\r\n"}}},
  };
  for (const Case& c : cases) {
    StoredDigest server;
    for (const auto& [docNo, file, answer] : c.stored) {
      if (file) {
        server.addFile(docNo, answer);
      } else {
        server.addText(docNo, answer);
      }
    }
    EXPECT_EQ(SentDigest(c.batch, files), server.hex()) << c.what;
  }
  // A file that cannot be read is no digest at all, as it is no post.
  EXPECT_THROW(SentDigest("c1=u01;;c3=1;;c2/file=" + folder.text("gone.bin") + ";;", files),
               FileError);
}

TEST(SentDigest, TheFormPostCarriesGbkAsItIsAndNoGbkAsQuestionMarks) {
  struct Case {
    Text in, out;
  } cases[] = {
      {"plain & <ascii>\r\n", "plain & <ascii>\r\n"},
      {Gbk("中文“引号”、"), Gbk("中文“引号”、")},
      {"\x80 euro", "\x80 euro"},
      {Text("a\xFF") + "b", "a?b"},
      {"lead at the end \x81", "lead at the end ?"},
      {"lead before a blank \x81 x", "lead before a blank ? x"},
      {"\x81\x41 is a character", "\x81\x41 is a character"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PostableText(c.in), c.out) << c.in;
}

TEST(SentDigest, AReplysDigestDecidesItsAcceptance) {
  const Text sent = "0123456789abcdef";
  struct Case {
    Text result, reply;
    bool ok;
  } cases[] = {
      {"ok", "<p>done</p>" + StoredMarker(sent), true},
      {"ok", "<p>done</p>" + StoredMarker("fedcba9876543210"), false},
      {"ok", "<p>a school's own server says nothing of it</p>", true},
      {"Retry busy", StoredMarker(sent), false},
  };
  for (const Case& c : cases) {
    const Text result = DigestChecked(c.result, c.reply, sent);
    EXPECT_EQ(result == "ok", c.ok) << c.reply;
    if (!c.ok && c.result == "ok") {
      EXPECT_EQ(TextPos("Retry " + submit_texts::StoredOtherwise(), result), 1) << result;
    }
  }
  EXPECT_EQ(DigestChecked("Retry busy", StoredMarker("x"), sent), "Retry busy");
}

}  // namespace

}  // namespace exam
