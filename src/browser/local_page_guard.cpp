#include "browser/local_page_guard.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInfo>

namespace exam {

Q_DECLARE_LOGGING_CATEGORY(lcBrowser)

namespace {

// Whether a local file lies in the same folder as the local page.
bool BesidePage(const QUrl& url, const QUrl& page) {
  if (!url.isLocalFile() || !page.isLocalFile()) return false;
  const QString file = QDir::cleanPath(url.toLocalFile());
  const QString folder = QFileInfo(QDir::cleanPath(page.toLocalFile())).absolutePath();
  return QFileInfo(file).absolutePath() == folder;
}

}  // namespace

LocalPageGuard::LocalPageGuard(QWebEnginePage* page)
    : QWebEngineUrlRequestInterceptor(page), m_page(page) {}

void LocalPageGuard::interceptRequest(QWebEngineUrlRequestInfo& info) {
  const QUrl url = info.requestUrl();
  const bool topLevel = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame;
  QUrl page;
  if (!topLevel && info.firstPartyUrl().isLocalFile())
    page = info.firstPartyUrl();
  else if (topLevel && info.initiator().scheme() == QLatin1String("file"))
    page = m_page->url();  // a link of the page shown
  if (page.isEmpty()) return;
  const bool inlinePicture = url.scheme() == QLatin1String("data") &&
                             info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeImage;
  if (inlinePicture || BesidePage(url, page)) return;
  qCInfo(lcBrowser) << "refused" << url.toString(QUrl::RemoveQuery) << "to the local page"
                    << page.toString();
  info.block(true);
}

}  // namespace exam
