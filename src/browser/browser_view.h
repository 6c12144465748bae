#pragma once
// The one interface to an HTML view. Texts crossing it are GBK; reads are synchronous:
// the implementation waits for the engine's answer before it returns.
#include <functional>
#include <memory>
#include <stdexcept>

#include "util/text.h"

class QWidget;

namespace exam {

class BrowserError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class BrowserView {
 public:
  virtual ~BrowserView() = default;

  // The widget to place in the window.
  virtual QWidget* widget() = 0;

  // Starts loading a URL and returns at once; an address without a scheme is http.
  virtual void navigate(const Text& url) = 0;
  // Replaces the current document with a GBK HTML text (no size limit); its scripts run.
  virtual void loadHtml(const Text& html) = 0;
  // As loadHtml, for a text whose form posts to siteUrl (a text that names no character set of
  // its own): the text may replace the content of the document shown when that is a finished
  // GBK page of that site, or of a blank GBK page of the site made in the view without asking
  // the site for it; decoded, parsed and run the same, it posts the same. The post and its
  // reply then keep one renderer, where a load starts one for each.
  virtual void loadHtmlOnSite(const Text& html, const Text& siteUrl) {
    (void)siteUrl;
    loadHtml(html);
  }

  // Gets ready, without waiting, for a loadHtmlOnSite to siteUrl that is likely to come (the
  // engine: a renderer of that site, holding a blank page of it made in the view), so that the
  // text goes at once when it comes. Only a view that holds nothing prepares; true when it
  // started something, which releasePrepared() gives back should no text come.
  virtual bool prepareSite(const Text& siteUrl) {
    (void)siteUrl;
    return false;
  }
  // Gives back what prepareSite started, when nothing has been loaded into the view since.
  virtual void releasePrepared() {}

  // Inner markup of the root element (head, then body), with live form state; empty
  // when the view holds no HTML document.
  virtual Text rootMarkup() = 0;
  // Visible text of the body, and of the root element.
  virtual Text bodyText() = 0;
  virtual Text rootText() = 0;
  // Inner markup of the body, with live form state (upper-case tag names, type first,
  // " CHECKED", typed values in value=, unquoted attribute values where possible).
  virtual Text bodyMarkup() = 0;
  virtual void setBodyMarkup(const Text& markup) = 0;
  // Inner markup of the element with the given id; false when there is none.
  virtual bool elementMarkup(const Text& id, Text& markup) = 0;
  virtual bool setElementMarkup(const Text& id, const Text& markup) = 0;
  // Puts a file the candidate chose on an earlier visit back into the first file input of
  // the document, as if chosen again; false when there is none (or the view cannot).
  virtual bool setChosenFile(const Text& path) {
    (void)path;
    return false;
  }

  // Gives up the engine's process behind the document shown, for a view that shows nothing
  // the candidate needs until its next load: it reads as the blank page again (as one that has
  // shown nothing yet), raises nothing, and the next load or navigation starts afresh.
  virtual void releaseRenderer() {}

  // For a view whose page nobody types into (the candidate page): a moment after each page it
  // navigated to has been shown, with the pointer elsewhere, the view keeps a picture of the page
  // in its place and gives its engine's process back. A click, a wheel turn or a new size over
  // the picture shows the page live again, loaded anew from its address (the click itself is
  // not passed on); so does a new load. While it rests it reads as the blank page. Texts loaded
  // with loadHtml never rest.
  virtual void restWhenIdle() {}

  // For a view whose pages only post their forms and give their text (the hidden view): its
  // documents get none of the candidate's aids (the paths of chosen files, larger options),
  // which cost time on every document and serve no one there.
  virtual void postFormsOnly() {}

  // Design mode of the current document; remembered and applied to every later document.
  virtual void setDesignMode(bool on) = 0;
  virtual bool designMode() const = 0;

  // The pages' zoom (1: their own size); remembered and applied to every later document.
  virtual void setZoom(double factor) { m_zoom = factor; }
  double zoom() const { return m_zoom; }

  // Raised once per completed document, with the URL it came from (GBK).
  std::function<void(const Text& url)> onDocumentComplete;
  // Raised when the engine's process behind the view has died (killed, out of memory):
  // the handler shows the page again. Without one the view loads its last page itself.
  // Reads fail until something is loaded.
  std::function<void()> onRendererGone;
  // Raised when a page or a request of the view met a server certificate that was refused
  // (exam.ini's trust): nothing was sent to that server.
  std::function<void(const Text& url)> onCertificateRefused;

 protected:
  double m_zoom = 1.0;
};

// The Qt WebEngine implementation. RegisterBrowserSchemes() must run before the
// QApplication is created (it registers the internal scheme that serves loaded texts).
void RegisterBrowserSchemes();
std::unique_ptr<BrowserView> MakeWebEngineView(QWidget* parent);

}  // namespace exam
