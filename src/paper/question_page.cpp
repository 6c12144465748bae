#include "paper/question_page.h"

#include "paper/paper.h"
#include "paper/paper_markers.h"
#include "util/gbk.h"

namespace exam {

namespace {

const Text& RadioMarker() {
  static const Text s = GbkFromUtf8("◎");
  return s;
}
const Text& CheckMarker() {
  static const Text s = GbkFromUtf8("□");
  return s;
}

size_t CharFind(const Text& text, const Text& pattern) {
  const int p = CharTextPos(pattern, text);
  return p == 0 ? Text::npos : static_cast<size_t>(p) - 1;
}

// CutToken on character boundaries.
Text CharCut(Text& source, const Text& delimiter) {
  const size_t p = CharFind(source, delimiter);
  if (p == Text::npos) {
    Text head;
    head.swap(source);
    return head;
  }
  Text head = source.substr(0, p);
  source.erase(0, p + delimiter.size());
  return head;
}

}  // namespace

int CharTextPos(const Text& pattern, const Text& text) {
  if (pattern.empty()) return 0;
  size_t i = 0;
  while (i + pattern.size() <= text.size()) {
    if (text.compare(i, pattern.size(), pattern) == 0) return static_cast<int>(i) + 1;
    i += IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
  }
  return 0;
}

Text QuestionMarker(int32_t n) { return kPageMarker + IntText(n) + " "; }

PageSearch FindPage(const Text& paper, int32_t n) { return Paper(paper).findPage(n); }

PageParts CutPage(const Text& paper, int start, bool twoViews) {
  return Paper(start <= 1 ? paper : paper.substr(static_cast<size_t>(start) - 1))
      .cutPage(1, twoViews);
}

Text ConvertOptionMarkers(const Text& answerPart) {
  const bool check = CharFind(answerPart, CheckMarker()) != Text::npos;
  if (!check && CharFind(answerPart, RadioMarker()) == Text::npos) return answerPart;
  const Text& marker = check ? CheckMarker() : RadioMarker();
  const Text input = Text("<input type=") + (check ? "checkbox" : "radio") + " name=c2 value=\"";
  Text rest = answerPart;
  Text out = CharCut(rest, marker);
  while (rest.size() > 1) {
    const Text segment = CharCut(rest, marker);
    Text value = segment;
    // The value ends at the line end or the next tag, but keeps at least two bytes.
    const int cr = TextPos("\r", value);
    if (cr >= 3) value.resize(static_cast<size_t>(cr) - 1);
    const int lt = TextPos("<", value);
    if (lt >= 3) value.resize(static_cast<size_t>(lt) - 1);
    // A quote in the option text would end the attribute early.
    out += input + ReplaceAll(value, "\"", "&quot;") + "\">" + segment;
  }
  return out;
}

int32_t ReadDocNo(const Text& questionPart, bool& ok) {
  const DocNoReading r = Paper(questionPart).docNoBetween(0, questionPart.size());
  ok = r.ok;
  return r.number;
}

void AddDocNoEntry(Text& docNoList, int32_t n, int32_t docNo) {
  const Text key = "docno" + IntText(n) + "=";
  // An entry starts the list or follows a ",", so docno1= is never found in docno11=.
  if (docNoList.compare(0, key.size(), key) == 0 || TextPos("," + key, docNoList) > 0) return;
  docNoList += key + IntText(docNo) + ",";
}

bool AnswerDesignMode(const Text& answerPart) {
  return TextPos("<script", answerPart) == 0 && TextPos("<input ", answerPart) == 0;
}

int32_t ReadQuestionNumber(const Text& text) {
  int32_t n = 0;
  return ParseInt(text, n) ? n : 1;
}

int32_t PreviousQuestion(int32_t n) {
  const int32_t p = static_cast<int32_t>(static_cast<uint32_t>(n) - 1u);
  return p < 1 ? 1 : p;
}

int32_t NextQuestion(int32_t n) {
  const int32_t p = static_cast<int32_t>(static_cast<uint32_t>(n) + 1u);
  return p < 1 ? 1 : p;
}

Text GrowWaitCaption(const Text& caption) {
  Text c = caption + ".";
  if (c.size() > 80) c = ReplaceAll(c, "..........", "");
  return c;
}

}  // namespace exam
