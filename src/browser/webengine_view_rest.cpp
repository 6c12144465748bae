// A view that gives its engine's memory back: resting when idle (the picture of its page in
// its place, and no engine process), and a collection after its page changes (in its renderer,
// and of the program's own freed heap).
#include <QCursor>
#include <QLayout>
#include <QWebEngineLoadingInfo>

#include "browser/heap_trim.h"
#include "browser/page_messages.h"
#include "browser/view_profile.h"
#include "browser/view_urls.h"
#include "browser/webengine_view.h"

namespace exam {

void WebEngineBrowserView::restWhenIdle() {
  if (m_restWhenIdle) return;
  m_restWhenIdle = true;
  m_restTimer = new QTimer(m_view);
  m_restTimer->setSingleShot(true);
  QObject::connect(m_restTimer, &QTimer::timeout, m_view, [this] { restWhenDue(); });
  watchForRest();
}

void WebEngineBrowserView::watchForRest() {
  QObject::connect(m_page, &QWebEnginePage::loadingChanged, m_restTimer,
                   [this](const QWebEngineLoadingInfo& info) {
                     if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
                       m_restTimer->stop();
                     else if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus)
                       m_restTimer->start(restDelayMs);
                   });
}

void WebEngineBrowserView::restWhenDue() {
  // The candidate may be reading or scrolling it: not under the pointer.
  const bool pointed = m_view->rect().contains(m_view->mapFromGlobal(QCursor::pos()));
  const bool busy = m_engineLoading || !m_loadWaits.empty() || !m_readWaits.empty();
  if (pointed || busy) {
    m_restTimer->start(restDelayMs);
    return;
  }
  restNow();
}

bool WebEngineBrowserView::restNow() {
  // Only a page that can be loaded again from its address, shown, and waited on by nothing.
  if (m_picture || !m_page || !m_started || m_rendererGone || m_lastLoad.isEmpty() ||
      !m_documentUrl.isEmpty() || m_engineLoading || !m_loadWaits.empty() || !m_readWaits.empty())
    return false;
  QWidget* parent = m_view->parentWidget();
  QLayout* layout = parent ? parent->layout() : nullptr;
  if (!layout || !m_view->isVisible() || m_view->size().isEmpty()) return false;
  const QPixmap shot = m_view->grab();
  if (shot.isNull()) return false;
  auto* picture = new PagePicture(parent, shot);
  picture->setObjectName(m_view->objectName() + QStringLiteral("Picture"));
  QLayoutItem* replaced = layout->replaceWidget(m_view, picture);
  if (!replaced) {
    delete picture;
    return false;
  }
  delete replaced;
  m_picture = picture;
  picture->show();
  // Hidden first: the fresh page that replaces the old one then starts no process either.
  m_view->hide();
  const QUrl url = m_lastLoad;
  releaseRenderer();
  m_restingUrl = url;
  QObject::connect(picture, &PagePicture::woken, m_view, [this] { wake(); });
  return true;
}

void WebEngineBrowserView::showLive() {
  PagePicture* picture = m_picture;
  if (!picture) return;
  m_picture = nullptr;
  m_restingUrl = QUrl();
  if (QLayout* layout = picture->parentWidget()->layout())
    delete layout->replaceWidget(picture, m_view);
  m_view->show();
  picture->hide();
  picture->deleteLater();
}

void WebEngineBrowserView::wake() {
  const QUrl url = m_restingUrl;
  if (!m_picture || url.isEmpty()) return;
  showLive();
  navigate(UrlText(url));
}

void WebEngineBrowserView::collectSoon() {
  if (!m_collectTimer) {
    m_collectTimer = new QTimer(m_view);
    m_collectTimer->setSingleShot(true);
    QObject::connect(m_collectTimer, &QTimer::timeout, m_view, [this] {
      // Nothing waits for it: a renderer stuck in a page's script holds up no one.
      if (m_page && m_started && !m_rendererGone)
        m_page->runJavaScript(QStringLiteral("typeof %1 == 'function' && %1();")
                                  .arg(QLatin1String(kCollectGarbageName)),
                              kViewWorld);
    });
  }
  // A candidate paging on quickly pays for one collection, after the last page.
  m_collectTimer->start(collectDelayMs);
  // What the page change freed in this process goes back once its new frames are drawn.
  TrimFreedHeapSoon(trimDelayMs);
}

}  // namespace exam
