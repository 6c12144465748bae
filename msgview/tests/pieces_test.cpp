// The converter's pieces where their own edge cases matter: file names, the start of the
// headers and their bounds, charsets and references resolved against a base.
#include <glib.h>
#include <gtest/gtest.h>

#include <optional>

#include "charset.h"
#include "file_names.h"
#include "header_bound.h"
#include "header_start.h"
#include "table_case.h"
#include "url_resolve.h"

namespace msgview::test {
namespace {

struct NameCase {
  std::string in;
  std::string out;
};

class MsgviewPlainFileNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(MsgviewPlainFileNames, ReducesToAPlainName) {
  EXPECT_EQ(PlainFileName(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MsgviewPlainFileNames,
    ::testing::Values(NameCase{"../../x", "x"}, NameCase{"..\\..\\x.txt", "x.txt"},
                      NameCase{"/etc/passwd", "passwd"}, NameCase{"C:\\Windows\\a.dll", "a.dll"},
                      NameCase{"..", ""}, NameCase{"dir/", ""}, NameCase{" . ..", ""},
                      NameCase{".bashrc", "bashrc"}, NameCase{"name. . ", "name"},
                      NameCase{"a\x01\x1f\x7f"
                               "b.txt",
                               "ab.txt"},
                      NameCase{"a\xC2\x85"
                               "b.txt",
                               "ab.txt"},                          // C1 control
                      NameCase{"\xE2\x80\xAEgnp.exe", "gnp.exe"},  // right-to-left override
                      NameCase{"a:b?c*d|e\"f<g>.txt", "a_b_c_d_e_f_g_.txt"},
                      NameCase{"con", "_con"}, NameCase{"NUL.txt", "_NUL.txt"},
                      NameCase{"com1.doc", "_com1.doc"}, NameCase{"console.txt", "console.txt"},
                      NameCase{"答案.pdf", "答案.pdf"}, NameCase{"\xFF\xFE.txt", "__.txt"}));

TEST(MsgviewPlainFileNames, LongNamesAreCutOnACharacterAndKeepTheirExtension) {
  std::string ascii = PlainFileName(std::string(300, 'a') + ".png");
  EXPECT_EQ(ascii, std::string(kMaxNameBytes - 4, 'a') + ".png");

  std::string chinese;
  for (int i = 0; i < 60; ++i) chinese += "题";  // 3 bytes each
  std::string cut = PlainFileName(chinese + ".jpeg");
  EXPECT_LE(cut.size(), kMaxNameBytes);
  EXPECT_TRUE(cut.ends_with(".jpeg"));
  EXPECT_TRUE(g_utf8_validate(cut.data(), static_cast<gssize>(cut.size()), nullptr)) << cut;
  EXPECT_EQ(cut.size(), 31 * 3 + 5u);  // 95 bytes for the stem: 31 whole characters

  // An extension too long to be one is not kept whole.
  std::string noExtension = PlainFileName("a." + std::string(200, 'b'));
  EXPECT_EQ(noExtension.size(), kMaxNameBytes);
}

TEST(MsgviewNameSet, ClaimsAreUniqueWithoutRegardToCase) {
  NameSet names;
  names.reserve("1207.htm");
  EXPECT_EQ(names.claim("1207.HTM"), "1207-2.HTM");
  EXPECT_EQ(names.claim("1207.htm"), "1207-3.htm");
  EXPECT_EQ(names.claim("pic.png"), "pic.png");
  EXPECT_EQ(names.claim("Pic.png"), "Pic-2.png");
  EXPECT_EQ(names.claim("noext"), "noext");
  EXPECT_EQ(names.claim("noext"), "noext-2");
}

using StartCase = TableCase<std::string, std::optional<size_t>>;

class MsgviewHeaderStarts : public ::testing::TestWithParam<StartCase> {};

TEST_P(MsgviewHeaderStarts, FindsTheFirstHeaderLine) {
  EXPECT_EQ(FindHeaderStart(GetParam().in), GetParam().out);
}

const std::string kMarkerLine = "<!--NewQuestion ID=3 doc_no=1207-->\r\n";

INSTANTIATE_TEST_SUITE_P(
    Table, MsgviewHeaderStarts,
    ::testing::Values(
        StartCase{"AtTheStart", "MIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\nx", 0},
        StartCase{"AfterTheMarker", kMarkerLine + "MIME-Version: 1.0\r\n", kMarkerLine.size()},
        StartCase{"OnTheMarkerLine",
                  "<!--NewQuestion ID=3 doc_no=1207-->  Content-Type: text/html\n", 37},
        StartCase{"LowerCaseAndBlankBeforeColon", kMarkerLine + "content-type : text/html\r\n",
                  kMarkerLine.size()},
        StartCase{"UnknownFieldIsText", kMarkerLine + "Note: read this\r\nSubject: x\r\n",
                  kMarkerLine.size() + 17},
        StartCase{"BlockWithContentTypeWins",
                  kMarkerLine + "To: all\r\n\r\nFrom: exam\r\nContent-Type: text/plain\r\n",
                  kMarkerLine.size() + 11},
        StartCase{"FoldedLinesBelongToTheBlock", "Subject: a\r\n b\r\nContent-Type: text/plain\r\n",
                  0},
        StartCase{"FirstCandidateWithoutContentType", "x\r\nDate: today\r\n\r\nbody", 3},
        StartCase{"IndentedIsNoHeader", kMarkerLine + " MIME-Version: 1.0\r\n", std::nullopt},
        StartCase{"NoHeaders", kMarkerLine + "<p>MIME-Version 1.0</p>\r\n", std::nullopt},
        StartCase{"Empty", "", std::nullopt}),
    kRowName);

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::string charset;
  std::string utf8;
  bool known;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class MsgviewDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(MsgviewDecoding, GivesValidUtf8) {
  bool known = !GetParam().known;
  EXPECT_EQ(DecodeToUtf8(GetParam().bytes, GetParam().charset, &known), GetParam().utf8);
  EXPECT_EQ(known, GetParam().known);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MsgviewDecoding,
    ::testing::Values(
        DecodeCase{"Gb2312ReadAsGbk", "\xBF\xBC\xCA\xD4\x80", "GB2312", "考试€", true},
        DecodeCase{"NoCharsetIsGbk", "\xD6\xD0", "", "中", true},
        DecodeCase{"AsciiLabelWithGbkBytes", "\xD6\xD0", "us-ascii", "中", true},
        DecodeCase{"Gb18030FourBytes", "\x81\x30\x81\x30", "gb18030", "\xC2\x80", true},
        DecodeCase{"QuotedLabel", "\xE4\xB8\xAD", "\"UTF-8\"", "中", true},
        DecodeCase{"InvalidUtf8Replaced",
                   "a\xFF"
                   "b",
                   "utf-8",
                   "a\xEF\xBF\xBD"
                   "b",
                   true},
        DecodeCase{"TruncatedAtEnd", "a\xE4\xB8", "utf-8", "a\xEF\xBF\xBD\xEF\xBF\xBD", true},
        DecodeCase{"ByteOrderMarkDropped", "\xEF\xBB\xBFx", "utf-8", "x", true},
        DecodeCase{"Latin1Alias", "caf\xE9", "latin1", "café", true},
        DecodeCase{"Windows1252", "\x93q\x94", "windows-1252", "\xE2\x80\x9Cq\xE2\x80\x9D", true},
        DecodeCase{"StatefulIso2022Jp", "\x1B$B$\"\x1B(B!", "iso-2022-jp", "\xE3\x81\x82!", true},
        DecodeCase{"UnknownWithUtf8", "\xE4\xB8\xAD", "x-unknown-42", "中", false},
        DecodeCase{"UnknownWithGbk", "\xD6\xD0", "x-unknown-42", "中", false}),
    kRowName);

TEST(MsgviewGbkWithReferences, KeepsWhatGbkLacksAsReferences) {
  EXPECT_EQ(GbkWithReferences("a€✓😀中<"), "a\x80&#10003;&#128512;\xD6\xD0<");
  EXPECT_EQ(GbkWithReferences(""), "");
  const std::string big(10000, 'x');  // more than one buffer of output
  EXPECT_EQ(GbkWithReferences(big + "😀"), big + "&#128512;");
}

// How a part's Content-Location is matched: references resolved against the base the
// message gives.
TEST(MsgviewAbsolute, ResolvesAgainstTheBase) {
  const struct {
    const char* url;
    const char* base;
    const char* absolute;
  } cases[] = {
      {"pic.png", "http://h/dir/page.htm", "http://h/dir/pic.png"},
      {"pic.png", "http://h/dir/page.htm?x=1#f", "http://h/dir/pic.png"},
      {"/top.png", "http://h/dir/page.htm", "http://h/top.png"},
      {"//other/p.png", "https://h/dir/", "https://other/p.png"},
      {"cid:part1", "http://h/dir/", "cid:part1"},
      {"pic.png", "http://h", "http://h/pic.png"},
      {"pic.png", "", "pic.png"},
      {"", "http://h/dir/", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Absolute(c.url, c.base), c.absolute) << c.url << " @ " << c.base;
  EXPECT_TRUE(HasScheme("cid:x"));
  EXPECT_TRUE(HasScheme("a+b-c.d:x"));
  EXPECT_FALSE(HasScheme("1a:x"));
  EXPECT_FALSE(HasScheme(":x"));
  EXPECT_FALSE(HasScheme("dir/a:b"));
}

struct BoundCase {
  const char* name;
  std::string in;
  std::string out;
  size_t linesLeftOut;
  size_t readFieldsLeftOut;
};

void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.name; }

class MsgviewHeaderBounds : public ::testing::TestWithParam<BoundCase> {};

TEST_P(MsgviewHeaderBounds, KeepWhatTheConverterReads) {
  const BoundCase& c = GetParam();
  const BoundedMessage b = BoundHeaders(c.in);
  EXPECT_EQ(b.text, c.out);
  EXPECT_EQ(b.linesLeftOut, c.linesLeftOut);
  EXPECT_EQ(b.bytesLeftOut, c.in.size() - c.out.size());
  EXPECT_EQ(b.readFieldsLeftOut, c.readFieldsLeftOut);
}

std::string Repeated(const std::string& line, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += line;
  return out;
}

const std::string kMixedHead = "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n";

INSTANTIATE_TEST_SUITE_P(
    Table, MsgviewHeaderBounds,
    ::testing::Values(
        BoundCase{"UnreadFieldsAndTheirFoldsLeftOut",
                  "To: a\r\nReceived: from x\r\n\tby y\r\nSubject: s\r\n"
                  "Content-Type: text/plain\r\n\r\nTo: body line\r\n",
                  "Subject: s\r\nContent-Type: text/plain\r\n\r\nTo: body line\r\n", 3, 0},
        BoundCase{"LineFeedsAlone", "X-A: 1\nMIME-Version: 1.0\n\nbody",
                  "MIME-Version: 1.0\n\nbody", 1, 0},
        BoundCase{"PartHeadersCutTheirBodiesKept",
                  kMixedHead + "preamble\r\nTo: kept\r\n--b1\r\nX-Junk: 1\r\n"
                               "Content-Type: text/plain\r\n\r\nTo: kept\r\n--b1--\r\n",
                  kMixedHead + "preamble\r\nTo: kept\r\n--b1\r\n"
                               "Content-Type: text/plain\r\n\r\nTo: kept\r\n--b1--\r\n",
                  1, 0},
        BoundCase{"ALongerDashLineIsNoBoundary",
                  kMixedHead + "--b1x\r\nTo: kept\r\n--b1 \r\nTo: cut\r\n\r\nx\r\n",
                  kMixedHead + "--b1x\r\nTo: kept\r\n--b1 \r\n\r\nx\r\n", 1, 0},
        BoundCase{"TheClosingBoundaryOpensNoPart", kMixedHead + "--b1--\r\nTo: epilogue\r\n",
                  kMixedHead + "--b1--\r\nTo: epilogue\r\n", 0, 0},
        BoundCase{"AQuotedBoundaryKeepsItsCaseAndSemicolon",
                  "Content-Type: Multipart/Related;\r\n BOUNDARY=\"Ab;c\"\r\n\r\n--ab;c\r\n"
                  "To: kept\r\n--Ab;c\r\nTo: cut\r\nContent-ID: <p>\r\n\r\n",
                  "Content-Type: Multipart/Related;\r\n BOUNDARY=\"Ab;c\"\r\n\r\n--ab;c\r\n"
                  "To: kept\r\n--Ab;c\r\nContent-ID: <p>\r\n\r\n",
                  1, 0},
        BoundCase{"NestedMultipartsBoth",
                  kMixedHead + "--b1\r\nContent-Type: multipart/alternative; boundary=b2\r\n"
                               "X-A: 1\r\n\r\n--b2\r\nX-B: 2\r\nContent-Type: text/html\r\n\r\n"
                               "<p>x</p>\r\n--b2--\r\n--b1--\r\n",
                  kMixedHead + "--b1\r\nContent-Type: multipart/alternative; boundary=b2\r\n"
                               "\r\n--b2\r\nContent-Type: text/html\r\n\r\n"
                               "<p>x</p>\r\n--b2--\r\n--b1--\r\n",
                  2, 0},
        BoundCase{"AnEnclosedMessageStaysWhole",
                  kMixedHead + "--b1\r\nContent-Type: message/rfc822\r\n\r\nTo: kept\r\n"
                               "Received: kept\r\nSubject: inner\r\n\r\ninner body\r\n--b1--\r\n",
                  kMixedHead + "--b1\r\nContent-Type: message/rfc822\r\n\r\nTo: kept\r\n"
                               "Received: kept\r\nSubject: inner\r\n\r\ninner body\r\n--b1--\r\n",
                  0, 0},
        BoundCase{"ALineThatIsNoFieldEndsTheBlock",
                  "Subject: s\r\nno field here\r\nTo: kept\r\n\r\nx",
                  "Subject: s\r\nno field here\r\nTo: kept\r\n\r\nx", 0, 0},
        BoundCase{
            "RepeatsOverTheBoundLeftOut",
            Repeated("Subject: s\r\n", 6) + "Content-Type: text/plain\r\n\r\nx",
            Repeated("Subject: s\r\n", kMaxFieldsOfOneName) + "Content-Type: text/plain\r\n\r\nx",
            6 - kMaxFieldsOfOneName, 6 - kMaxFieldsOfOneName},
        BoundCase{"AFieldOverItsBoundLeftOut",
                  "Subject: " + std::string(kMaxHeaderFieldBytes, 'x') +
                      "\r\nContent-Type: text/plain\r\n\r\nx",
                  "Content-Type: text/plain\r\n\r\nx", 1, 1},
        BoundCase{"KeptFieldsOverTheBlockBound",
                  Repeated("Content-Location: " + std::string(kMaxHeaderFieldBytes - 30, 'x') +
                               "\r\nContent-Base: " + std::string(kMaxHeaderFieldBytes - 30, 'y') +
                               "\r\n",
                           3) +
                      "\r\nx",
                  Repeated("Content-Location: " + std::string(kMaxHeaderFieldBytes - 30, 'x') +
                               "\r\nContent-Base: " + std::string(kMaxHeaderFieldBytes - 30, 'y') +
                               "\r\n",
                           2) +
                      "\r\nx",
                  2, 2}),
    kRowName);

}  // namespace
}  // namespace msgview::test
