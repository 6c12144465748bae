// The converter's pieces where their own edge cases matter: file names, the start of the
// headers, charsets and the edits of the markup.
#include <glib.h>
#include <gtest/gtest.h>
#include <gumbo.h>

#include <cctype>

#include "charset.h"
#include "file_names.h"
#include "header_start.h"
#include "html_edit.h"
#include "page_markup.h"
#include "script_forms.h"
#include "url_resolve.h"

namespace msgview {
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

struct StartCase {
  const char* name;
  std::string text;
  std::optional<size_t> start;
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class MsgviewHeaderStarts : public ::testing::TestWithParam<StartCase> {};

TEST_P(MsgviewHeaderStarts, FindsTheFirstHeaderLine) {
  EXPECT_EQ(FindHeaderStart(GetParam().text), GetParam().start);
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
    [](const auto& test) { return std::string(test.param.name); });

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
    [](const auto& test) { return std::string(test.param.name); });

TEST(MsgviewGbkWithReferences, KeepsWhatGbkLacksAsReferences) {
  EXPECT_EQ(GbkWithReferences("a€✓😀中<"), "a\x80&#10003;&#128512;\xD6\xD0<");
  EXPECT_EQ(GbkWithReferences(""), "");
  const std::string big(10000, 'x');  // more than one buffer of output
  EXPECT_EQ(GbkWithReferences(big + "😀"), big + "&#128512;");
}

struct EditCase {
  const char* name;
  std::string html;
  std::string edited;
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class MsgviewHtmlEdits : public ::testing::TestWithParam<EditCase> {};

TEST_P(MsgviewHtmlEdits, EditsOnlyWhatItShould) {
  ReferenceResolver resolve = [](std::string_view url) -> std::optional<std::string> {
    if (url == "cid:a" || url == "pics/a b.png") return std::string("a.png");
    return std::nullopt;
  };
  EXPECT_EQ(EditHtml(GetParam().html, resolve), GetParam().edited);
}

// The whole document the cleaner writes around a head and a body.
std::string Doc(const std::string& head, const std::string& body) {
  return "<!DOCTYPE html>\r\n<html><head>" + head + "</head>\r\n<body>" + body + "</body></html>";
}

INSTANTIATE_TEST_SUITE_P(
    Table, MsgviewHtmlEdits,
    ::testing::Values(
        EditCase{"PlainMarkupIsWrittenAgainQuoted",
                 "<P CLASS=x>a &amp; b<br/><img src='other.png' alt=cid:a></P>",
                 Doc("", "<p class=\"x\">a &amp; b<br><img src=\"other.png\" alt=\"cid:a\"></p>")},
        EditCase{"UnquotedQuotedAndEntityReferences",
                 "<img src=cid:a><IMG SRC=\"pics/a b.png\"/><a href='pics/a&#32;b.png'>x</a>",
                 Doc("", "<img src=\"a.png\"><img src=\"a.png\"><a href=\"a.png\">x</a>")},
        EditCase{"CssUrls",
                 "<div style=\"background:url( 'cid:a' ) no-repeat\"></div>"
                 "<style>p { background: URL(cid:a) } q { background: url(cid:b) }</style>",
                 Doc("",
                     "<div style=\"background:url(a.png) no-repeat\"></div>"
                     "<style>p { background: url(a.png) } q { background: url(cid:b) }</style>")},
        EditCase{"StyleSheetsKeepWhatGbkLacksAsCssEscapes",
                 "<style>li::before { content: \"✓ 中 😀\" }</style><p>✓</p>",
                 Doc("<style>li::before { content: \"\\2713  中 \\1F600 \" }</style>", "<p>✓</p>")},
        EditCase{"CommentsGoTextStaysText",
                 "<!-- <img src=cid:a> --><textarea><img src=cid:a></textarea>src=cid:a",
                 Doc("", "<textarea>&lt;img src=cid:a&gt;</textarea>src=cid:a")},
        EditCase{"CharsetMetasRemovedOthersKept",
                 "<head><META HTTP-EQUIV=content-type CONTENT=\"text/html; charset=utf-8\">"
                 "<meta charset=big5><meta name=viewport content=\"width=device-width\"></head>",
                 Doc("<meta name=\"viewport\" content=\"width=device-width\">", "")},
        EditCase{"ScriptsRemovedWithTheirContent",
                 "a<script>document.write('<img src=cid:a></script'+'>')</script >b"
                 "<SCRIPT src=x.js></SCRIPT>c<script>never closed",
                 Doc("", "abc")},  // "</script'" ends no script, as in the browser
        EditCase{"BaseDroppedOnlyWhenAReferenceWasRewritten",
                 "<head><base href=\"http://exam.example/\"></head><img src=cid:a>",
                 Doc("", "<img src=\"a.png\">")},
        EditCase{"BaseKeptOtherwise", "<base href=\"http://exam.example/\"><img src=b.png>",
                 Doc("<base href=\"http://exam.example/\">", "<img src=\"b.png\">")},
        EditCase{"HandlersAndScriptUrlsRemoved",
                 "<body onload=go()><a href=\"jav&#x09;ascript:x()\" title=t>k</a>"
                 "<form action=' VBScript:y'><img src=cid:a OnError=z></form>",
                 Doc("", "<a title=\"t\">k</a><img src=\"a.png\">")},
        EditCase{"RefreshAndPolicyMetasGo",
                 "<meta http-equiv=refresh content=\"0;url=http://x/\">"
                 "<meta http-equiv=Content-Security-Policy content=\"script-src *\">",
                 Doc("", "")},
        EditCase{"PreAndTextareaKeepALeadingNewline", "<pre>\n\nx</pre><textarea>\n\ny</textarea>",
                 Doc("", "<pre>\n\nx</pre><textarea>\n\ny</textarea>")},
        EditCase{"UnknownElementsGoTheirTextStays", "<o:p>a</o:p><custom-el x=1>b</custom-el>",
                 Doc("", "ab")}),
    [](const auto& test) { return std::string(test.param.name); });

// What a browser would build from the cleaned page, read with the same HTML5 parser:
// nothing in it that runs script, holds another document or switches namespace.
void ExpectNothingThatRuns(const GumboNode* node, const std::string& page) {
  if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_DOCUMENT &&
      node->type != GUMBO_NODE_TEMPLATE) {
    return;
  }
  const GumboVector* children =
      node->type == GUMBO_NODE_DOCUMENT ? &node->v.document.children : &node->v.element.children;
  if (node->type != GUMBO_NODE_DOCUMENT) {
    const GumboElement& e = node->v.element;
    EXPECT_EQ(e.tag_namespace, GUMBO_NAMESPACE_HTML) << page;
    for (GumboTag tag : {GUMBO_TAG_SCRIPT, GUMBO_TAG_IFRAME, GUMBO_TAG_OBJECT, GUMBO_TAG_EMBED,
                         GUMBO_TAG_FRAME, GUMBO_TAG_TEMPLATE, GUMBO_TAG_NOSCRIPT}) {
      EXPECT_NE(e.tag, tag) << gumbo_normalized_tagname(tag) << "\n" << page;
    }
    if (e.tag == GUMBO_TAG_META) {
      EXPECT_EQ(gumbo_get_attribute(&e.attributes, "http-equiv"), nullptr) << page;
    }
    for (unsigned i = 0; i < e.attributes.length; ++i) {
      const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
      const std::string name = a->name;
      EXPECT_FALSE(name.starts_with("on")) << name << "\n" << page;
      EXPECT_NE(name, "srcdoc") << page;
      EXPECT_NE(name, "formaction") << page;
      std::string value;
      for (char c : std::string(a->value)) {
        if (static_cast<unsigned char>(c) > ' ') value += static_cast<char>(std::tolower(c));
      }
      EXPECT_FALSE(value.starts_with("javascript:")) << page;
      EXPECT_FALSE(value.starts_with("data:text")) << page;
    }
  }
  for (unsigned i = 0; i < children->length; ++i)
    ExpectNothingThatRuns(static_cast<const GumboNode*>(children->data[i]), page);
}

class MsgviewScriptForms : public ::testing::TestWithParam<msgview_forms::ScriptForm> {};

TEST_P(MsgviewScriptForms, CleanedPageHoldsNothingThatRunsAndReadsBackTheSame) {
  const ReferenceResolver none = [](std::string_view) { return std::nullopt; };
  const std::string page = EditHtml(GetParam().html, none);
  GumboOutput* tree = gumbo_parse(page.c_str());
  ExpectNothingThatRuns(tree->document, page);
  gumbo_destroy_output(&kGumboDefaultOptions, tree);
  // Written out again, the cleaned tree is the same page: its markup means one thing.
  EXPECT_EQ(EditHtml(page, none), page);
}

INSTANTIATE_TEST_SUITE_P(Table, MsgviewScriptForms,
                         ::testing::ValuesIn(msgview_forms::ScriptForms("alert(1)")),
                         [](const auto& test) { return std::string(test.param.name); });

struct MetaCase {
  const char* name;
  std::string html;
  std::string withMeta;
};

void PrintTo(const MetaCase& c, std::ostream* os) { *os << c.name; }

class MsgviewCharsetMetas : public ::testing::TestWithParam<MetaCase> {};

TEST_P(MsgviewCharsetMetas, DeclaresGbkAtTheStartOfTheHead) {
  EXPECT_EQ(InsertPageMetas(GetParam().html), GetParam().withMeta);
}

const std::string kMeta = PageMetas();

INSTANTIATE_TEST_SUITE_P(
    Table, MsgviewCharsetMetas,
    ::testing::Values(
        MetaCase{"Head", "<html><!-- <head> --><HEAD lang=zh><title>t</title></HEAD>",
                 "<html><!-- <head> --><HEAD lang=zh>" + kMeta + "<title>t</title></HEAD>"},
        MetaCase{"HtmlWithoutHead", "<!DOCTYPE html><html lang=zh><body>x</body></html>",
                 "<!DOCTYPE html><html lang=zh><head>" + kMeta + "</head><body>x</body></html>"},
        MetaCase{"FragmentAfterDoctype", "<!DOCTYPE html>\r\n<p>x</p>",
                 "<!DOCTYPE html>" + kMeta + "\r\n<p>x</p>"},
        MetaCase{"Fragment", "<p>x</p>", kMeta + "<p>x</p>"},
        MetaCase{"HeaderInsideText", "a <header> b", kMeta + "a <header> b"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(MsgviewInsertAtBodyEnd, GoesBeforeTheLastBodyEnd) {
  EXPECT_EQ(InsertAtBodyEnd("<body><!-- </body> -->x</BODY></html>", "[A]"),
            "<body><!-- </body> -->x[A]</BODY></html>");
  EXPECT_EQ(InsertAtBodyEnd("<p>x</p></html>", "[A]"), "<p>x</p>[A]</html>");
  EXPECT_EQ(InsertAtBodyEnd("<p>x</p>", "[A]"), "<p>x</p>[A]");
}

TEST(MsgviewSniffMetaCharset, ReadsBothForms) {
  EXPECT_EQ(SniffMetaCharset("<meta charset=\"utf-8\">"), "utf-8");
  EXPECT_EQ(SniffMetaCharset("<META http-equiv='Content-Type' content='text/html; charset=big5'>"),
            "big5");
  EXPECT_EQ(SniffMetaCharset("<meta name=x content=\"charset=koi8-r\"><p>charset=x</p>"), "");
}

}  // namespace
}  // namespace msgview

namespace {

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
    EXPECT_EQ(msgview::Absolute(c.url, c.base), c.absolute) << c.url << " @ " << c.base;
  EXPECT_TRUE(msgview::HasScheme("cid:x"));
  EXPECT_TRUE(msgview::HasScheme("a+b-c.d:x"));
  EXPECT_FALSE(msgview::HasScheme("1a:x"));
  EXPECT_FALSE(msgview::HasScheme(":x"));
  EXPECT_FALSE(msgview::HasScheme("dir/a:b"));
}

}  // namespace
