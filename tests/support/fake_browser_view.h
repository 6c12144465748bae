#pragma once
// A scriptable stand-in for an HTML view, for the window's logic tests. It keeps the
// loaded text as its document and answers reads from it with simple text rules that give
// what the real view gives for markup in the form that view writes (the shared cases in
// src/browser/tests/view_read_write_test.cpp hold it to that); tests script replies through
// the hooks and raise document-complete events themselves.
#include <functional>
#include <vector>

#include "browser/browser_view.h"

class QWidget;

namespace exam {

class FakeBrowserView : public BrowserView {
 public:
  explicit FakeBrowserView(QWidget* parent);
  ~FakeBrowserView() override;

  QWidget* widget() override { return m_widget; }
  void navigate(const Text& url) override;
  void loadHtml(const Text& html) override;
  Text rootMarkup() override;
  Text bodyText() override;
  Text rootText() override;
  Text bodyMarkup() override;
  void setBodyMarkup(const Text& markup) override;
  bool elementMarkup(const Text& id, Text& markup) override;
  bool setElementMarkup(const Text& id, const Text& markup) override;
  bool setChosenFile(const Text& path) override;
  void releaseRenderer() override;
  void setDesignMode(bool on) override { m_designMode = on; }
  bool designMode() const override { return m_designMode; }

  // Replaces the document as a reply would and raises document-complete with url.
  void complete(const Text& url, const Text& html);

  // The document: the last loaded or completed text, or the last navigated URL's reply.
  Text document;
  std::vector<Text> navigations;
  std::vector<Text> loads;
  // Called after navigate / loadHtml have been recorded.
  std::function<void(const Text& url)> onNavigate;
  std::function<void(const Text& html)> onLoad;
  // Reads throw BrowserError while set.
  bool failReads = false;

 private:
  void checkRead() const;
  QWidget* m_widget;
  bool m_designMode = false;
};

}  // namespace exam
