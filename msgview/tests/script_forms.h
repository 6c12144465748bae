#pragma once
// Markup that ran script past a hand-written filter, and the known mutation classes (a
// tree written out that another parser reads as different markup). Each form runs the
// script expression `run` when a browser takes it as it stands.
#include <ostream>
#include <string>
#include <vector>

namespace msgview_forms {

struct ScriptForm {
  const char* name;
  std::string html;
};

inline void PrintTo(const ScriptForm& f, std::ostream* os) { *os << f.name; }

inline std::vector<ScriptForm> ScriptForms(const std::string& run) {
  const std::string onerror = "onerror=\"" + run + "\"";
  return {
      {"EmptyCommentThenScript", "<!--><script>" + run + "</script>-->"},
      {"DashCommentThenScript", "<!---><script>" + run + "</script>"},
      {"BangClosedComment", "<!-- x --!><img src=x " + onerror + ">"},
      {"SvgStyleHoldsMarkup", "<svg><style><img src=x " + onerror + "></style></svg>"},
      {"MathTitleHoldsMarkup", "<math><title><img src=x " + onerror + "></title></math>"},
      {"IframeSrcdoc",
       "<iframe srcdoc=\"&lt;script&gt;parent." + run + "&lt;/script&gt;\"></iframe>"},
      {"IframeDataUrl", "<iframe src=\"data:text/html,<script>" + run + "</script>\"></iframe>"},
      {"NoscriptAttributeBreaksOut",
       "<noscript><p title=\"</noscript><img src=x " + onerror + ">\"></noscript>"},
      {"FormMathNamespaceConfusion",
       "<form><math><mtext></form><form><mglyph><style></math><img src=x " + onerror + ">"},
      {"MathTableStyleComment",
       "<math><mtext><table><mglyph><style><!--</style><img title=\"--&gt;&lt;/mglyph&gt;"
       "&lt;img src=x " +
           onerror + "&gt;\">"},
      {"SvgForeignObjectScript",
       "<svg><foreignObject><script>" + run + "</script></foreignObject></svg>"},
      {"SvgAnimateHref", "<svg><a><animate attributeName=href values=\"javascript:" + run +
                             "\"/><text x=20 y=20>k</text></a></svg>"},
      {"TemplateContent", "<template><img src=x " + onerror + "></template><p>t</p>"},
      {"XmpRawText", "<xmp></xmp><img src=x " + onerror + "></xmp>"},
      {"SplitScriptTag", "<scr<script>x</script>ipt>" + run + "</scr<script>x</script>ipt>"},
      {"EntityJavascriptUrl", "<a id=go href=\"&#106;ava&#x09;script:" + run + "\">go</a>"},
      {"DataHtmlLink", "<a id=go href=\"data:text/html,<script>" + run + "</script>\">go</a>"},
      {"ObjectData", "<object data=\"data:text/html,<script>" + run + "</script>\"></object>"},
      {"EmbedSrc", "<embed src=\"data:text/html,<script>" + run + "</script>\">"},
      {"MetaRefreshJavascript",
       "<meta http-equiv=refresh content=\"0;url=javascript:" + run + "\">"},
      {"BodyOnload", "<body onload=\"" + run + "\">b</body>"},
      {"DetailsOntoggle", "<details open ontoggle=\"" + run + "\">d</details>"},
      {"UnclosedImgHandler", "<img src=x " + onerror + " "},
      {"UpperCaseScript", "<SCRIPT >" + run + "</SCRIPT >"},
      {"InputAutofocusOnfocus", "<input autofocus onfocus=\"" + run + "\">"},
      {"FormactionJavascript",
       "<form><button id=go formaction=\"javascript:" + run + "\">b</button></form>"},
  };
}

}  // namespace msgview_forms
