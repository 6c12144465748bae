#include "fake_browser_view.h"

#include <QWidget>
#include <algorithm>
#include <cctype>
#include <set>

#include "util/text.h"

namespace exam {

namespace {

constexpr size_t npos = Text::npos;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

Text Upper(Text s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Position (0-based) just past the ">" of the first tag named name, or npos.
size_t AfterOpenTag(const Text& html, const Text& name) {
  const Text lower = AsciiLower(html);
  size_t p = lower.find("<" + name);
  while (p != npos) {
    const char next = p + 1 + name.size() < lower.size() ? lower[p + 1 + name.size()] : '>';
    if (next == '>' || IsBlank(next)) {
      const size_t close = lower.find('>', p);
      return close == npos ? npos : close + 1;
    }
    p = lower.find("<" + name, p + 1);
  }
  return npos;
}

// The body's inner markup in the document, [start, end): what stands between the body tags,
// or, without them, what follows the head (or the html tag), as the parser puts it there.
void BodyRange(const Text& html, size_t& start, size_t& end) {
  const Text lower = AsciiLower(html);
  start = AfterOpenTag(html, "body");
  if (start == npos) {
    const size_t headClose = lower.find("</head>");
    const size_t root = AfterOpenTag(html, "html");
    start = headClose != npos ? headClose + 7 : root != npos ? root : 0;
    end = lower.rfind("</html>");
  } else {
    end = lower.rfind("</body>");
  }
  if (end == npos || end < start) end = html.size();
}

Text HeadMarkup(const Text& html) {
  const size_t start = AfterOpenTag(html, "head");
  if (start == npos) return Text();
  const size_t end = AsciiLower(html).find("</head>", start);
  return html.substr(start, end == npos ? npos : end - start);
}

// The tag's name, upper-case ("/P" for a close tag); tag starts at its "<".
Text TagName(const Text& html, size_t tag) {
  size_t end = tag + 1;
  while (end < html.size() && !IsBlank(html[end]) && html[end] != '>') ++end;
  return Upper(html.substr(tag + 1, end - tag - 1));
}

// The value of the attribute name (lower-case) in the open tag, quoted or not.
bool AttributeValue(const Text& tag, const Text& name, Text& value) {
  const Text lower = AsciiLower(tag);
  for (size_t p = lower.find(name + "="); p != npos; p = lower.find(name + "=", p + 1)) {
    if (p == 0 || !IsBlank(tag[p - 1])) continue;  // the end of another attribute's name
    size_t v = p + name.size() + 1;
    if (v < tag.size() && (tag[v] == '"' || tag[v] == '\'')) {
      const size_t close = tag.find(tag[v], v + 1);
      if (close == npos) return false;
      value = tag.substr(v + 1, close - v - 1);
      return true;
    }
    size_t e = v;
    while (e < tag.size() && !IsBlank(tag[e]) && tag[e] != '>') ++e;
    value = tag.substr(v, e - v);
    return true;
  }
  return false;
}

// The next open tag at or after from (comments skipped): its "<" and ">", or false.
bool NextOpenTag(const Text& html, size_t from, size_t& open, size_t& gt) {
  for (size_t p = html.find('<', from); p != npos; p = html.find('<', p + 1)) {
    if (html.compare(p, 4, "<!--") == 0) {
      p = html.find("-->", p + 4);
      if (p == npos) return false;
      continue;
    }
    if (p + 1 >= html.size() || !std::isalpha(static_cast<unsigned char>(html[p + 1]))) continue;
    gt = html.find('>', p);
    if (gt == npos) return false;
    open = p;
    return true;
  }
  return false;
}

bool IsVoid(const Text& name) {
  static const std::set<Text> kVoid = {"AREA",  "BASE",  "BR",    "COL",    "EMBED",   "HR",
                                       "IMG",   "INPUT", "LINK",  "META",   "PARAM",   "SOURCE",
                                       "TRACK", "WBR",   "FRAME", "KEYGEN", "BASEFONT"};
  return kVoid.count(name) > 0;
}

// The element with the id: its open tag [open, gt] and the end of its inner markup (the
// start of its close tag; for a void element, just past its tag).
struct Element {
  size_t open = 0, gt = 0, end = 0;
  Text name;
};

bool FindElement(const Text& html, const Text& id, Element& el) {
  size_t from = 0;
  while (NextOpenTag(html, from, el.open, el.gt)) {
    from = el.gt + 1;
    Text value;
    if (!AttributeValue(html.substr(el.open, el.gt - el.open + 1), "id", value) || value != id) {
      continue;
    }
    el.name = TagName(html, el.open);
    if (IsVoid(el.name)) {
      el.end = el.gt + 1;
      return true;
    }
    // Nested elements of the same name are counted so that the right close tag ends it.
    const Text lower = AsciiLower(html);
    const Text name = AsciiLower(el.name);
    int depth = 1;
    size_t q = el.gt + 1;
    while (depth > 0) {
      const size_t nextOpen = lower.find("<" + name, q);
      const size_t nextClose = lower.find("</" + name, q);
      if (nextClose == npos) {
        el.end = html.size();
        return true;
      }
      if (nextOpen != npos && nextOpen < nextClose) {
        ++depth;
        q = nextOpen + 1;
      } else {
        --depth;
        el.end = nextClose;
        q = nextClose + 1;
      }
    }
    return true;
  }
  return false;
}

Text DecodeEntities(const Text& s) {
  static const std::pair<const char*, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
  Text out;
  for (size_t i = 0; i < s.size(); ++i) {
    bool decoded = false;
    if (s[i] == '&') {
      for (const auto& [name, c] : kEntities) {
        const Text n(name);
        if (s.compare(i, n.size(), n) == 0) {
          out += c;
          i += n.size() - 1;
          decoded = true;
          break;
        }
      }
    }
    if (!decoded) out += s[i];
  }
  return out;
}

// The lines a block element asks for around itself in the visible text (0: none).
int BlockLines(const Text& name) {
  static const std::set<Text> kBlocks = {"DIV",  "TABLE", "TR",         "UL",       "OL",     "LI",
                                         "FORM", "H1",    "H2",         "H3",       "H4",     "H5",
                                         "H6",   "HR",    "BLOCKQUOTE", "CENTER",   "PRE",    "DL",
                                         "DT",   "DD",    "ADDRESS",    "FIELDSET", "CAPTION"};
  if (name == "P") return 2;
  return kBlocks.count(name) > 0 ? 1 : 0;
}

// The visible text as the engine gives it: no scripts, styles or head, character references
// read, blank runs as one blank, line breaks for <BR> and around blocks (none at either end).
class VisibleText {
 public:
  void text(const Text& chunk) {
    for (char c : chunk) {
      if (IsBlank(c)) {
        m_blank = true;
        continue;
      }
      if (m_lines > 0 && !m_out.empty()) m_out += Text(static_cast<size_t>(m_lines), '\n');
      if (m_lines > 0) m_blank = false;
      m_lines = 0;
      if (m_blank && !m_out.empty() && m_out.back() != '\n') m_out += ' ';
      m_blank = false;
      m_out += c;
    }
  }
  void lineBreak() {
    if (m_lines > 0 && !m_out.empty()) m_out += Text(static_cast<size_t>(m_lines), '\n');
    m_lines = 0;
    m_out += '\n';
    m_blank = false;
  }
  void block(int lines) {
    m_lines = std::max(m_lines, lines);
    m_blank = false;
  }
  const Text& result() const { return m_out; }

 private:
  Text m_out;
  int m_lines = 0;
  bool m_blank = false;
};

Text InnerText(const Text& html) {
  static const std::set<Text> kNoText = {"SCRIPT", "STYLE", "TITLE", "HEAD", "TEMPLATE"};
  VisibleText out;
  size_t i = 0;
  while (i < html.size()) {
    if (html[i] != '<') {
      const size_t next = html.find('<', i);
      out.text(DecodeEntities(html.substr(i, next == npos ? npos : next - i)));
      i = next == npos ? html.size() : next;
      continue;
    }
    if (html.compare(i, 4, "<!--") == 0) {
      const size_t end = html.find("-->", i + 4);
      i = end == npos ? html.size() : end + 3;
      continue;
    }
    const size_t gt = html.find('>', i);
    if (gt == npos) break;
    Text name = TagName(html, i);
    i = gt + 1;
    const bool closing = !name.empty() && name[0] == '/';
    if (closing) name = name.substr(1);
    if (!closing && kNoText.count(name)) {
      const size_t close = AsciiLower(html).find("</" + AsciiLower(name), i);
      const size_t end = close == npos ? npos : html.find('>', close);
      i = end == npos ? html.size() : end + 1;
    } else if (name == "BR" && !closing) {
      out.lineBreak();
    } else if (const int lines = BlockLines(name)) {
      out.block(lines);
    }
  }
  return out.result();
}

// An attribute value as the real view writes it: unquoted unless it must be.
Text AttributeText(const Text& value) {
  if (value.find_first_of(" \t\r\n\f\"'=<>`") == npos) return value;
  Text quoted = "\"";
  for (char c : value) quoted += c == '"' ? Text("&quot;") : Text(1, c);
  return quoted + "\"";
}

}  // namespace

FakeBrowserView::FakeBrowserView(QWidget* parent) : m_widget(new QWidget(parent)) {}

FakeBrowserView::~FakeBrowserView() = default;

void FakeBrowserView::checkRead() const {
  if (failReads) throw BrowserError("the view could not be read");
}

void FakeBrowserView::navigate(const Text& url) {
  navigations.push_back(url);
  if (onNavigate) onNavigate(url);
}

void FakeBrowserView::loadHtml(const Text& html) {
  document = html;
  loads.push_back(html);
  if (onLoad) onLoad(html);
}

void FakeBrowserView::complete(const Text& url, const Text& html) {
  document = html;
  if (onDocumentComplete) onDocumentComplete(url);
}

Text FakeBrowserView::rootMarkup() {
  checkRead();
  if (document.empty()) return Text();
  return "<HEAD>" + HeadMarkup(document) + "</HEAD><BODY>" + bodyMarkup() + "</BODY>";
}

Text FakeBrowserView::bodyMarkup() {
  checkRead();
  size_t start = 0, end = 0;
  BodyRange(document, start, end);
  return document.substr(start, end - start);
}

void FakeBrowserView::setBodyMarkup(const Text& markup) {
  checkRead();
  if (document.empty()) return;  // no document yet: nothing to write into
  size_t start = 0, end = 0;
  BodyRange(document, start, end);
  document = document.substr(0, start) + markup + document.substr(end);
}

// The head is not shown: the root's visible text is the body's.
Text FakeBrowserView::bodyText() { return InnerText(bodyMarkup()); }

Text FakeBrowserView::rootText() { return InnerText(bodyMarkup()); }

bool FakeBrowserView::elementMarkup(const Text& id, Text& markup) {
  checkRead();
  Element el;
  if (!FindElement(document, id, el)) return false;
  // An input gives its own tag (its state); other void elements hold nothing.
  if (el.name == "INPUT") {
    markup = document.substr(el.open, el.gt + 1 - el.open);
  } else {
    markup = IsVoid(el.name) ? Text() : document.substr(el.gt + 1, el.end - el.gt - 1);
  }
  return true;
}

bool FakeBrowserView::setElementMarkup(const Text& id, const Text& markup) {
  checkRead();
  Element el;
  if (!FindElement(document, id, el)) return false;
  if (el.name == "INPUT") {
    // The state of the input tag given (checked, value) becomes the input's own.
    document = document.substr(0, el.open) + markup + document.substr(el.gt + 1);
  } else if (!IsVoid(el.name)) {
    document = document.substr(0, el.gt + 1) + markup + document.substr(el.end);
  }
  return true;
}

bool FakeBrowserView::setChosenFile(const Text& path) {
  checkRead();
  if (path.empty()) return false;
  size_t open = 0, gt = 0;
  for (size_t from = 0; NextOpenTag(document, from, open, gt); from = gt + 1) {
    Text type;
    const Text tag = document.substr(open, gt - open + 1);
    if (TagName(document, open) != "INPUT" || !AttributeValue(tag, "type", type) ||
        AsciiLower(type) != "file") {
      continue;
    }
    document.insert(gt, " value=" + AttributeText(path));
    return true;
  }
  return false;
}

void FakeBrowserView::releaseRenderer() {
  // Reads as the engine's blank page until the next load.
  document = "<HTML><HEAD></HEAD><BODY></BODY></HTML>";
}

}  // namespace exam
