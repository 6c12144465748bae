// The cleaning of a message's markup: what it writes again, and that no form of markup
// known to run script past a filter runs after it.
#include "html_edit.h"

#include <gtest/gtest.h>
#include <gumbo.h>

#include <cctype>

#include "script_forms.h"
#include "table_case.h"

namespace msgview::test {
namespace {

using EditCase = TableCase<std::string>;

class MsgviewHtmlEdits : public ::testing::TestWithParam<EditCase> {};

TEST_P(MsgviewHtmlEdits, EditsOnlyWhatItShould) {
  ReferenceResolver resolve = [](std::string_view url) -> std::optional<std::string> {
    if (url == "cid:a" || url == "pics/a b.png") return std::string("a.png");
    return std::nullopt;
  };
  EXPECT_EQ(EditHtml(GetParam().in, resolve), GetParam().out);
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
    kRowName);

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
                         ::testing::ValuesIn(msgview_forms::ScriptForms("alert(1)")), kRowName);

}  // namespace
}  // namespace msgview::test
