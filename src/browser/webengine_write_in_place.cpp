// A text written into the document the view shows, in place of a load: a form page that
// posts to the site whose reply the view holds stays on that site's renderer, where a load
// from the internal scheme costs a renderer for the page and another for the reply.
#include <QWebEngineLoadingInfo>
#include <algorithm>

#include "browser/page_messages.h"
#include "browser/page_scripts.h"
#include "browser/view_urls.h"
#include "browser/webengine_view.h"
#include "qtkit/local_wait.h"

namespace exam {

namespace {

int DefaultPort(const QUrl& url) { return url.scheme() == QLatin1String("https") ? 443 : 80; }
int PortOf(const QUrl& url) { return url.port(DefaultPort(url)); }

bool SameOrigin(const QUrl& a, const QUrl& b) {
  return a.scheme() == b.scheme() && a.host() == b.host() && PortOf(a) == PortOf(b);
}

// The origin as the page's location names it: no path, no default port.
QString OriginText(const QUrl& url) {
  QUrl origin;
  origin.setScheme(url.scheme());
  origin.setHost(url.host());
  if (url.port() != -1 && url.port() != DefaultPort(url)) origin.setPort(url.port());
  return origin.toString(QUrl::FullyEncoded);
}

// The bytes as a script's string literal, one character a byte: a form page of some hundred
// kilobytes goes to the renderer without the JSON or base64 passes that cost more than the
// write itself.
QString ByteStringLiteral(const QByteArray& bytes) {
  static const char hex[] = "0123456789abcdef";
  QByteArray out;
  out.reserve(bytes.size() + bytes.size() / 16 + 2);
  out += '"';
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || c == '"' || c == '\\') {
      out += "\\x";
      out += hex[u >> 4];
      out += hex[u & 15];
    } else {
      out += c;
    }
  }
  out += '"';
  return QString::fromLatin1(out);
}

}  // namespace

void WebEngineBrowserView::loadHtmlOnSite(const Text& html, const Text& siteUrl) {
  const QUrl site = UrlFromText(siteUrl);
  waitForPreparedBlank();
  if (writeIntoDocument(html, site)) return;
  if (openBlankOnSite(site) && writeIntoDocument(html, site)) return;
  loadHtml(html);
}

bool WebEngineBrowserView::mayOpenBlank(const QUrl& site) const {
  const bool web =
      site.scheme() == QLatin1String("http") || site.scheme() == QLatin1String("https");
  return web && m_page && !m_rendererGone && !m_timedOut && !m_engineLoading && !m_designMode &&
         m_loadWaits.empty() && m_readWaits.empty();
}

void WebEngineBrowserView::startBlankOnSite(const QUrl& site) {
  m_started = true;
  m_rendererGone = false;
  // Made here, with the site's origin: nothing goes to the server for it.
  m_page->setContent(QByteArrayLiteral("<html><body></body></html>"),
                     QStringLiteral("text/html;charset=GBK"), QUrl(OriginText(site) + u'/'));
}

bool WebEngineBrowserView::openBlankOnSite(const QUrl& site) {
  if (!mayOpenBlank(site)) return false;
  LocalWait wait(QEventLoop::ExcludeUserInputEvents);
  bool ok = false;
  QObject::connect(m_page, &QWebEnginePage::loadingChanged, wait.context(),
                   [&](const QWebEngineLoadingInfo& info) {
                     if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) return;
                     ok = info.status() == QWebEngineLoadingInfo::LoadSucceededStatus;
                     wait.finish();
                   });
  startBlankOnSite(site);
  if (wait.finished()) return ok;
  // A dead renderer or a newer load ends the wait as superseded (see loadHtml).
  LoadWait load{&wait, false};
  m_loadWaits.push_back(&load);
  const bool done = wait.run(timeoutMs);
  m_loadWaits.erase(std::find(m_loadWaits.begin(), m_loadWaits.end(), &load));
  if (!done && !load.superseded) m_timedOut = true;
  return done && ok && !load.superseded;
}

bool WebEngineBrowserView::prepareSite(const Text& siteUrl) {
  const QUrl site = UrlFromText(siteUrl);
  // Only a view that holds nothing: a page it shows is not given up for a text that may not
  // come.
  if (m_started || !mayOpenBlank(site)) return false;
  m_preparedPage = m_page;
  m_preparedLoading = true;
  ExamWebPage* page = m_page;
  QObject::connect(m_page, &QWebEnginePage::loadingChanged, m_page,
                   [this, page](const QWebEngineLoadingInfo& info) {
                     if (page != m_preparedPage || !m_preparedLoading ||
                         info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
                       return;
                     m_preparedLoading = false;
                     if (m_preparedWait) m_preparedWait->finish();
                   });
  startBlankOnSite(site);
  return true;
}

bool WebEngineBrowserView::waitForPreparedBlank() {
  if (!m_preparedLoading || m_preparedPage != m_page) return true;
  // The renderer is on its way: the text waits for it rather than starting another.
  LocalWait wait(QEventLoop::ExcludeUserInputEvents);
  m_preparedWait = &wait;
  LoadWait load{&wait, false};
  m_loadWaits.push_back(&load);
  const bool done = wait.run(timeoutMs);
  m_loadWaits.erase(std::find(m_loadWaits.begin(), m_loadWaits.end(), &load));
  m_preparedWait = nullptr;
  m_preparedLoading = false;
  if (!done && !load.superseded) m_timedOut = true;
  return done && !load.superseded;
}

void WebEngineBrowserView::postFormsOnly() {
  m_postFormsOnly = true;
  if (m_page) RemoveCandidateScripts(m_page);
}

void WebEngineBrowserView::releasePrepared() {
  // Anything loaded or written since is the view's own now.
  if (!m_preparedPage || m_preparedPage != m_page || !m_documentUrl.isEmpty() ||
      !m_lastLoad.isEmpty())
    return;
  m_preparedLoading = false;
  m_preparedPage = nullptr;
  releaseRenderer();
}

bool WebEngineBrowserView::writeIntoDocument(const Text& html, const QUrl& site) {
  // Only into a finished page of that very site, alive, with nothing else waiting on it.
  // A renderer that let a read time out may be stuck in a script: a load moves to a new one.
  if (!m_page || !m_started || m_rendererGone || m_timedOut || m_engineLoading || m_designMode ||
      !m_loadWaits.empty() || !m_readWaits.empty())
    return false;
  const bool web =
      site.scheme() == QLatin1String("http") || site.scheme() == QLatin1String("https");
  if (!web || !SameOrigin(m_page->url(), site)) return false;
  const Text text = InBody(html);
  const QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
  try {
    // The document itself says whether it can take the text (its origin, its GBK).
    const QString script =
        QStringLiteral(
            "(function(v){return v ? v.writeDocument(%1, \"%2\") : null;})(window.__examView)")
            .arg(ByteStringLiteral(bytes), OriginText(site));
    if (!evaluate(script, kViewWorld).toBool()) return false;
  } catch (const BrowserError&) {
    // The renderer ended or did not answer in time: what became of the text is unknown, as
    // after a load that timed out, and the caller's own wait tells whether a reply came.
    return true;
  }
  // Kept as a loaded text is, to be shown again should the renderer end.
  static quint64 serial = 0;
  const QString url =
      QStringLiteral("%1://written/%2").arg(QLatin1String(kDocumentScheme)).arg(++serial);
  m_store->put(url, bytes);
  if (!m_documentUrl.isEmpty()) m_store->remove(m_documentUrl);
  m_documentUrl = url;
  m_lastLoad = QUrl(url);
  return true;
}

}  // namespace exam
