#pragma once
// Markup that ran script past a hand-written filter, and the known mutation classes (a
// tree written out that another parser reads as different markup). Each form runs the
// script expression `run` when a browser takes it as it stands.
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace msgview_forms {

struct ScriptForm {
  const char* name;
  std::string html;
};

inline void PrintTo(const ScriptForm& f, std::ostream* os) { *os << f.name; }

// The forms with "{run}" where the script expression goes.
inline constexpr struct {
  const char* name;
  const char* html;
} kScriptFormTable[] = {
    {"EmptyCommentThenScript", "<!--><script>{run}</script>-->"},
    {"DashCommentThenScript", "<!---><script>{run}</script>"},
    {"BangClosedComment", "<!-- x --!><img src=x onerror=\"{run}\">"},
    {"SvgStyleHoldsMarkup", "<svg><style><img src=x onerror=\"{run}\"></style></svg>"},
    {"MathTitleHoldsMarkup", "<math><title><img src=x onerror=\"{run}\"></title></math>"},
    {"IframeSrcdoc", "<iframe srcdoc=\"&lt;script&gt;parent.{run}&lt;/script&gt;\"></iframe>"},
    {"IframeDataUrl", "<iframe src=\"data:text/html,<script>{run}</script>\"></iframe>"},
    {"NoscriptAttributeBreaksOut",
     "<noscript><p title=\"</noscript><img src=x onerror=\"{run}\">\"></noscript>"},
    {"FormMathNamespaceConfusion",
     "<form><math><mtext></form><form><mglyph><style></math><img src=x onerror=\"{run}\">"},
    {"MathTableStyleComment",
     "<math><mtext><table><mglyph><style><!--</style><img title=\"--&gt;&lt;/mglyph&gt;"
     "&lt;img src=x onerror=\"{run}\"&gt;\">"},
    {"SvgForeignObjectScript", "<svg><foreignObject><script>{run}</script></foreignObject></svg>"},
    {"SvgAnimateHref",
     "<svg><a><animate attributeName=href values=\"javascript:{run}\"/><text x=20 y=20>k</text>"
     "</a></svg>"},
    {"TemplateContent", "<template><img src=x onerror=\"{run}\"></template><p>t</p>"},
    {"XmpRawText", "<xmp></xmp><img src=x onerror=\"{run}\"></xmp>"},
    {"SplitScriptTag", "<scr<script>x</script>ipt>{run}</scr<script>x</script>ipt>"},
    {"EntityJavascriptUrl", "<a id=go href=\"&#106;ava&#x09;script:{run}\">go</a>"},
    {"DataHtmlLink", "<a id=go href=\"data:text/html,<script>{run}</script>\">go</a>"},
    {"ObjectData", "<object data=\"data:text/html,<script>{run}</script>\"></object>"},
    {"EmbedSrc", "<embed src=\"data:text/html,<script>{run}</script>\">"},
    {"MetaRefreshJavascript", "<meta http-equiv=refresh content=\"0;url=javascript:{run}\">"},
    {"BodyOnload", "<body onload=\"{run}\">b</body>"},
    {"DetailsOntoggle", "<details open ontoggle=\"{run}\">d</details>"},
    {"UnclosedImgHandler", "<img src=x onerror=\"{run}\" "},
    {"UpperCaseScript", "<SCRIPT >{run}</SCRIPT >"},
    {"InputAutofocusOnfocus", "<input autofocus onfocus=\"{run}\">"},
    {"FormactionJavascript",
     "<form><button id=go formaction=\"javascript:{run}\">b</button></form>"},
};

inline std::vector<ScriptForm> ScriptForms(const std::string& run) {
  std::vector<ScriptForm> forms;
  for (const auto& form : kScriptFormTable) {
    std::string html = form.html;
    const std::string_view mark = "{run}";
    for (size_t at = html.find(mark); at != std::string::npos;
         at = html.find(mark, at + run.size()))
      html.replace(at, mark.size(), run);
    forms.push_back({form.name, html});
  }
  return forms;
}

}  // namespace msgview_forms
