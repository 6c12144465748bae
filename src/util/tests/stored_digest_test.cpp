#include "util/stored_digest.h"

#include <gtest/gtest.h>

namespace exam {

namespace {

Text Sha256Hex(const std::vector<std::string_view>& pieces) {
  Sha256 h;
  for (std::string_view p : pieces) h.update(p);
  const auto d = h.finish();
  return HexText(d.data(), d.size());
}

TEST(Sha256, KnownDigestsInAnyPieces) {
  const Text million(1000000, 'a');
  const Text two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  struct Case {
    std::vector<std::string_view> pieces;
    Text hex;
  } cases[] = {
      {{}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {{"abc"}, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {{"a", "", "bc"}, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the length no longer fits in the block
      {{two}, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {{std::string_view(two).substr(0, 55), std::string_view(two).substr(55)},
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {{million}, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {{std::string_view(million).substr(0, 1), std::string_view(million).substr(1, 64),
        std::string_view(million).substr(65)},
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Sha256Hex(c.pieces), c.hex);
}

TEST(StoredDigest, LineBreaksAsABrowserPostsThem) {
  struct Case {
    Text in, out;
  } cases[] = {
      {"", ""},
      {"a\nb", "a\r\nb"},
      {"a\rb", "a\r\nb"},
      {"a\r\nb", "a\r\nb"},
      {"\n\r", "\r\n\r\n"},
      {"a\r\r\nb\n", "a\r\n\r\nb\r\n"},
      {"\xD6\xD0\n\x80", "\xD6\xD0\r\n\x80"},  // GBK bytes untouched
  };
  for (const Case& c : cases) EXPECT_EQ(PostedLineBreaks(c.in), c.out) << c.in;
}

struct Record {
  Text docNo;
  bool file;
  Text answer;
};

Text DigestOf(const std::vector<Record>& records) {
  StoredDigest d;
  for (const Record& r : records) {
    if (r.file) {
      d.addFile(r.docNo, r.answer);
    } else {
      d.addText(r.docNo, r.answer);
    }
  }
  return d.hex();
}

TEST(StoredDigest, SameForWhatTheTransportsMayChangeOnly) {
  const Text zhong = "\xD6\xD0\xCE\xC4";  // 中文
  struct Case {
    const char* what;
    std::vector<Record> a, b;
    bool same;
  } cases[] = {
      {"line feeds posted as CR LF",
       {{"7", false, "x\ny\rz"}},
       {{"7", false, "x\r\ny\r\nz"}},
       true},
      {"a file's bytes are not line breaks", {{"7", true, "x\ny"}}, {{"7", true, "x\r\ny"}}, false},
      {"GBK text", {{"7", false, zhong}}, {{"7", false, "??"}}, false},
      {"one GBK character for another",
       {{"7", false, zhong}},
       {{"7", false, "\xD6\xD0\xCE\xC5"}},
       false},
      {"the euro byte", {{"7", false, "\x80"}}, {{"7", false, "?"}}, false},
      {"an empty answer is an answer", {{"7", false, ""}}, {}, false},
      {"an empty text is no empty file", {{"7", false, ""}}, {{"7", true, ""}}, false},
      {"the document number counts", {{"7", false, "x"}}, {{"8", false, "x"}}, false},
      {"where the document number ends", {{"71", false, "x"}}, {{"7", false, "1x"}}, false},
      {"the order counts",
       {{"1", false, "x"}, {"2", false, "y"}},
       {{"2", false, "y"}, {"1", false, "x"}},
       false},
      {"where one answer ends",
       {{"1", false, "xy"}, {"2", false, ""}},
       {{"1", false, "x"}, {"2", false, "y"}},
       false},
      {"an attachment", {{"3", true, Text("GIF89a\0\x01", 8)}}, {{"3", true, "GIF89a"}}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(DigestOf(c.a) == DigestOf(c.b), c.same) << c.what;
}

TEST(StoredDigest, PiecesGiveTheWholeDigest) {
  // A server reads big answers in pieces: a CR LF split between two must stay one line break.
  const std::vector<std::vector<Text>> splits = {
      {"ab\r", "\ncd"}, {"ab", "\r", "\n", "cd"}, {"a", "b\r\ncd"}, {"ab\r\ncd", ""}};
  for (const auto& pieces : splits) {
    StoredDigest d;
    d.begin("5", false);
    for (const Text& p : pieces) d.bytes(p);
    d.end();
    EXPECT_EQ(d.hex(), DigestOf({{"5", false, "ab\r\ncd"}}));
  }
  StoredDigest lone;  // a CR at the very end
  lone.begin("5", false);
  lone.bytes("ab\r");
  lone.end();
  EXPECT_EQ(lone.hex(), DigestOf({{"5", false, "ab\n"}}));
}

TEST(StoredDigest, FormIsFixed) {
  // Receipts in stored exports rely on the form: a change here makes every old one unreadable.
  EXPECT_EQ(DigestOf({}).size(), 16u);
  EXPECT_EQ(DigestOf({{"1203", false, "A\r\n"}}), DigestOf({{"1203", false, "A\n"}}));
  EXPECT_EQ(DigestOf({{"1203", false, "A\r\n"}}), "445b4a251ad391aa");
  EXPECT_EQ(ReceiptCode({"445b4a251ad391aa"}), "CBQX-MQXC");
}

TEST(ReceiptCode, EightReadableCharactersFromEveryBatch) {
  const Text one = ReceiptCode({"0123456789abcdef"});
  ASSERT_EQ(one.size(), 9u);
  EXPECT_EQ(one[4], '-');
  for (size_t i = 0; i < one.size(); ++i)
    if (i != 4) {
      EXPECT_NE(Text("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567").find(one[i]), Text::npos) << one;
    }
  EXPECT_NE(ReceiptCode({"a", "b"}), ReceiptCode({"b", "a"}));
  EXPECT_NE(ReceiptCode({"ab"}), ReceiptCode({"a", "b"}));
  EXPECT_NE(ReceiptCode({}), ReceiptCode({""}));
}

TEST(StoredDigest, MarkersReadBack) {
  const Text reply = "<html><body>完成！" + StoredMarker("0123456789abcdef") +
                     ReceiptMarker("ABCD-EFGH", 12) + "</body></html>";
  EXPECT_EQ(MarkedDigest(reply), Text("0123456789abcdef"));
  auto receipt = MarkedReceiptOf(reply);
  ASSERT_TRUE(receipt);
  EXPECT_EQ(receipt->code, "ABCD-EFGH");
  EXPECT_EQ(receipt->answers, 12);
  struct Case {
    Text reply;
    bool digest, receipt;
  } cases[] = {
      {"完成！已保存 3 道题的答卷。", false, false},
      {"<!--stored sha256=", false, false},
      {"<!--receipt code=ABCD-EFGH-->", false, false},
      {"<!--receipt code=ABCD-EFGH answers=x-->", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MarkedDigest(c.reply).has_value(), c.digest) << c.reply;
    EXPECT_EQ(MarkedReceiptOf(c.reply).has_value(), c.receipt) << c.reply;
  }
}

}  // namespace

}  // namespace exam
