#include "fake_browser_view.h"

#include <QWidget>

#include "util/text.h"

namespace exam {

namespace {

// Position (0-based) just past the ">" of the first tag named name, or npos.
size_t AfterOpenTag(const Text& html, const Text& name) {
  const Text lower = AsciiLower(html);
  size_t p = lower.find("<" + name);
  while (p != Text::npos) {
    const char next = p + 1 + name.size() < lower.size() ? lower[p + 1 + name.size()] : '>';
    if (next == '>' || next == ' ' || next == '\t' || next == '\r' || next == '\n') {
      const size_t close = lower.find('>', p);
      return close == Text::npos ? Text::npos : close + 1;
    }
    p = lower.find("<" + name, p + 1);
  }
  return Text::npos;
}

Text StripTags(const Text& html) {
  Text out;
  bool inTag = false;
  for (char c : html) {
    if (c == '<') {
      inTag = true;
    } else if (c == '>') {
      inTag = false;
    } else if (!inTag) {
      out += c;
    }
  }
  return out;
}

// Start and end (0-based, end exclusive) of the inner markup of the element with the id.
bool FindElement(const Text& html, const Text& id, size_t& start, size_t& end) {
  for (const Text& attr : {Text("id=") + id + ">", Text("id=\"") + id + "\">",
                           Text("id=") + id + " ", Text("id=\"") + id + "\" "}) {
    size_t p = html.find(attr);
    if (p == Text::npos) continue;
    const size_t open = html.rfind('<', p);
    const size_t gt = html.find('>', p);
    if (open == Text::npos || gt == Text::npos) continue;
    size_t nameEnd = open + 1;
    while (nameEnd < html.size() && html[nameEnd] != ' ' && html[nameEnd] != '>') ++nameEnd;
    const Text name = AsciiLower(html.substr(open + 1, nameEnd - open - 1));
    start = gt + 1;
    // Nested elements of the same name are counted so that the right close tag ends it.
    int depth = 1;
    size_t q = start;
    const Text lower = AsciiLower(html);
    while (depth > 0) {
      const size_t nextOpen = lower.find("<" + name, q);
      const size_t nextClose = lower.find("</" + name, q);
      if (nextClose == Text::npos) {
        end = html.size();
        return true;
      }
      if (nextOpen != Text::npos && nextOpen < nextClose) {
        ++depth;
        q = nextOpen + 1;
      } else {
        --depth;
        end = nextClose;
        q = nextClose + 1;
      }
    }
    return true;
  }
  return false;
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
  const size_t start = AfterOpenTag(document, "html");
  Text inner = start == Text::npos ? document : document.substr(start);
  const size_t end = AsciiLower(inner).rfind("</html>");
  return end == Text::npos ? inner : inner.substr(0, end);
}

Text FakeBrowserView::bodyMarkup() {
  checkRead();
  const size_t start = AfterOpenTag(document, "body");
  if (start == Text::npos) return document;
  const size_t end = AsciiLower(document).rfind("</body>");
  return document.substr(start, end == Text::npos || end < start ? Text::npos : end - start);
}

void FakeBrowserView::setBodyMarkup(const Text& markup) {
  checkRead();
  document = markup;
}

Text FakeBrowserView::bodyText() { return StripTags(bodyMarkup()); }

Text FakeBrowserView::rootText() { return StripTags(rootMarkup()); }

bool FakeBrowserView::elementMarkup(const Text& id, Text& markup) {
  checkRead();
  size_t start = 0, end = 0;
  if (!FindElement(document, id, start, end)) return false;
  markup = document.substr(start, end - start);
  return true;
}

bool FakeBrowserView::setElementMarkup(const Text& id, const Text& markup) {
  checkRead();
  size_t start = 0, end = 0;
  if (!FindElement(document, id, start, end)) return false;
  document = document.substr(0, start) + markup + document.substr(end);
  return true;
}

}  // namespace exam
