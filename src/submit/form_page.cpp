#include "submit/form_page.h"

#include <string>

#include "submit/texts.h"
#include "util/gbk.h"

namespace exam {

Text PostableText(const Text& text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return GbkFromUtf16(Utf16FromGbk(text));
  return text;
}

Text HiddenPostTarget(const Text& url) {
  return SubText(url, 1, 4) == "http" ? url : "http://" + url;
}

// The form is never seen (the view is hidden): not displayed, its textareas are not laid out,
// which on a large batch costs more than the post itself. Hidden fields post the same.
Text AnswerFormPage(const Text& url, const Text& data, const Account& account,
                    const std::function<Text(const Text& path)>& loadFile) {
  Text page = "<html><body>" + submit_texts::Posting() +
              "<form name=f1 id=f1 method=post action=\"" + HtmlEscape(url) +
              "\" style=\"display:none\">";
  for (const Pair& pair : SplitPairs(data)) {
    const int txt = TextPos("/txt", pair.key);
    if (txt > 0) {
      page += "<textarea name=\"" + HtmlEscape(pair.key.substr(0, static_cast<size_t>(txt) - 1)) +
              "\" rows=2 cols=40>\n" + HtmlEscape(loadFile(pair.value)) + "</textarea>";
    } else {
      page +=
          "<input name=\"" + HtmlEscape(pair.key) + "\" value=\"" + HtmlEscape(pair.value) + "\">";
    }
  }
  page += "<input name=database value=\"" + HtmlEscape(account.database) +
          "\"><input name=uid value=\"" + HtmlEscape(account.uid) + "\">";
  page +=
      "<input name=runid value=\"" + HtmlEscape(account.runid) + "\"><input type=submit></form>";
  page += "<script language=javascript>document.f1.submit();</script></body></html>";
  return page;
}

Text FormPageInputs(const Text& url, const Text& data, const Account& account) {
  // Lengths first, so that no text can pass for the end of another.
  Text key;
  for (const Text* part : {&url, &data, &account.database, &account.uid, &account.runid})
    key += std::to_string(part->size()) + ":" + *part;
  return key;
}

}  // namespace exam
