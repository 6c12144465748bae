#include "browser/webengine_view.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScriptCollection>
#include <algorithm>
#include <memory>
#include <utility>

#include "browser/page_messages.h"
#include "browser/page_scripts.h"
#include "browser/view_urls.h"
#include "qtkit/local_wait.h"
#include "qtkit/qtext.h"

namespace exam {

Q_LOGGING_CATEGORY(lcBrowser, "exam.browser")

namespace {

const QString kDesignScriptName = QStringLiteral("exam-design-mode");

}  // namespace

std::unique_ptr<BrowserView> MakeWebEngineView(QWidget* parent) {
  return std::make_unique<WebEngineBrowserView>(parent);
}

std::unique_ptr<BrowserView> MakeWebEngineView(QWidget* parent, FileChooser chooseFiles) {
  return std::make_unique<WebEngineBrowserView>(parent, std::move(chooseFiles));
}

WebEngineBrowserView::WebEngineBrowserView(QWidget* parent, FileChooser chooseFiles)
    : m_chooseFiles(std::move(chooseFiles)) {
  m_view = new ExamWebView(parent);
  m_store = DocumentStoreOf(SharedProfile());
  attachPage();
  m_view->setContextMenuPolicy(Qt::DefaultContextMenu);
}

void WebEngineBrowserView::attachPage() {
  ExamWebPage* old = m_page;
  m_page = new ExamWebPage(SharedProfile(), m_chooseFiles);
  m_page->setParent(m_view);
  m_view->setPage(m_page);
  if (old) {
    QObject::disconnect(old, nullptr, nullptr, nullptr);
    old->deleteLater();
  }
  if (m_postFormsOnly) RemoveCandidateScripts(m_page);
  if (m_designMode)
    m_page->scripts().insert(PageScript(
        kDesignScriptName, QStringLiteral(":/scripts/design_mode.js"), false, kViewWorld));
  QObject::connect(
      m_page, &QWebEnginePage::loadingChanged, m_page, [this](const QWebEngineLoadingInfo& info) {
        m_engineLoading = info.status() == QWebEngineLoadingInfo::LoadStartedStatus;
        // The engine keeps a zoom by site; the candidate's zoom holds for every page.
        if (!m_engineLoading) m_page->setZoomFactor(m_zoom);
        if (m_engineLoading) m_completesItself = false;
        // A server's error page is a document too: the logic shows its text.
        const bool served = info.status() == QWebEngineLoadingInfo::LoadSucceededStatus ||
                            (info.status() == QWebEngineLoadingInfo::LoadFailedStatus &&
                             info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain);
        if (!served) return;
        if (onDocumentComplete) onDocumentComplete(UrlText(info.url()));
      });
  QObject::connect(m_page, &ExamWebPage::frameCompleted, m_page, [this](const QUrl& url) {
    if (onDocumentComplete) onDocumentComplete(UrlText(url));
  });
  QObject::connect(m_page, &ExamWebPage::documentParsed, m_page,
                   [this](const QUrl&) { m_completesItself = !m_engineLoading; });
  QObject::connect(m_page, &ExamWebPage::topDocumentLoaded, m_page, [this](const QUrl& url) {
    if (!m_completesItself) return;
    m_completesItself = false;
    if (url.scheme() == QLatin1String("chrome-error")) return;  // a failed load
    if (onDocumentComplete) onDocumentComplete(UrlText(url));
  });
  QObject::connect(m_page, &ExamWebPage::certificateRefused, m_page,
                   [this](const QUrl& url, const QString& why) {
                     qCWarning(lcBrowser).noquote()
                         << "view" << m_view->objectName() << "refused the certificate of"
                         << url.toString(QUrl::RemovePath | QUrl::RemoveQuery) << ":" << why;
                     if (onCertificateRefused) onCertificateRefused(UrlText(url));
                   });
  QObject::connect(m_page, &QWebEnginePage::renderProcessTerminated, m_page,
                   [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                     if (status == QWebEnginePage::NormalTerminationStatus) return;
                     rendererGone(static_cast<int>(status), exitCode);
                   });
  if (m_restWhenIdle) watchForRest();
}

void WebEngineBrowserView::setZoom(double factor) {
  m_zoom = factor;
  if (m_page) m_page->setZoomFactor(factor);
}

void WebEngineBrowserView::rendererGone(int status, int exitCode) {
  static const char* const kinds[] = {"ended normally", "ended abnormally", "crashed",
                                      "was killed"};
  const char* kind = status >= 0 && status < 4 ? kinds[status] : "ended";
  qCWarning(lcBrowser).nospace() << "the renderer of view " << m_view->objectName() << " " << kind
                                 << " (exit code " << exitCode << ") while it showed "
                                 << m_page->url().toString(QUrl::RemoveQuery)
                                 << "; the page is shown again";
  m_rendererGone = true;
  // Waits for the dead renderer would only run out.
  for (LoadWait* load : m_loadWaits) {
    load->superseded = true;
    load->wait->finish();
  }
  for (LocalWait* wait : m_readWaits) wait->finish();
  // Once the engine has finished with the dead one. A new page, as a new view has: the
  // engine does not always give a renderer that replaces a dead one the page's scripts.
  QTimer::singleShot(0, m_view, [this] {
    if (!m_rendererGone) return;  // something was loaded meanwhile
    attachPage();
    if (onRendererGone) {
      onRendererGone();
    } else if (!m_lastLoad.isEmpty()) {
      m_rendererGone = false;
      m_page->load(m_lastLoad);
    }
  });
}

WebEngineBrowserView::~WebEngineBrowserView() {
  delete m_picture.data();
  if (m_store && !m_documentUrl.isEmpty()) m_store->remove(m_documentUrl);
  if (m_page) QObject::disconnect(m_page, nullptr, nullptr, nullptr);
  delete m_view.data();
}

QWidget* WebEngineBrowserView::widget() { return m_view; }

void WebEngineBrowserView::releaseRenderer() {
  // A load or read still waiting for the page would wait for nothing: keep it then.
  if (!m_page || !m_started || !m_loadWaits.empty() || !m_readWaits.empty()) return;
  if (m_store && !m_documentUrl.isEmpty()) m_store->remove(m_documentUrl);
  m_documentUrl.clear();
  m_lastLoad = QUrl();
  m_started = false;
  m_blank = true;
  m_rendererGone = false;
  // A page that has loaded nothing holds no renderer; the old one goes with its page.
  attachPage();
}

void WebEngineBrowserView::navigate(const Text& url) {
  if (!m_page) return;
  showLive();
  // A view that has shown nothing yet is blank already: it reads as the blank page and
  // raises its document-complete, but starts no renderer for it (the login screen then
  // holds one engine process instead of three).
  if (!m_started && url == "about:blank") {
    m_blank = true;
    QTimer::singleShot(0, m_view, [this] {
      if (!m_started && onDocumentComplete) onDocumentComplete("about:blank");
    });
    return;
  }
  m_started = true;
  m_rendererGone = false;
  m_lastLoad = UrlFromText(url);
  m_page->load(m_lastLoad);
}

void WebEngineBrowserView::loadHtml(const Text& html) {
  if (!m_page) return;
  showLive();
  collectSoon();
  static quint64 serial = 0;
  for (LoadWait* load : m_loadWaits) {
    load->superseded = true;
    load->wait->finish();
  }
  if (m_timedOut) {
    m_timedOut = false;
    ++m_site;
  }
  const QString host = m_site == 0 ? QStringLiteral("view") : QStringLiteral("view%1").arg(m_site);
  const QString url =
      QStringLiteral("%1://%2/%3").arg(QLatin1String(kDocumentScheme), host).arg(++serial);
  const Text text = InBody(html);
  m_store->put(url, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
  if (!m_documentUrl.isEmpty()) m_store->remove(m_documentUrl);
  m_documentUrl = url;
  m_started = true;
  m_rendererGone = false;
  m_lastLoad = QUrl(url);

  // Return once the new document is parsed (its inline scripts have run), so that a read
  // that follows sees it; its pictures may still be on their way.
  LocalWait wait(QEventLoop::ExcludeUserInputEvents);
  bool started = false;
  // Any news of another document once ours has started means the page went on (a
  // script of the text submitted a form, say).
  QObject::connect(m_page, &ExamWebPage::documentParsed, wait.context(), [&](const QUrl& u) {
    if (u.toString() == url || started) wait.finish();
  });
  QObject::connect(m_page, &QWebEnginePage::loadingChanged, wait.context(),
                   [&](const QWebEngineLoadingInfo& info) {
                     const bool ours = info.url().toString() == url;
                     if (ours && info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
                       started = true;
                     } else if (ours || started) {
                       wait.finish();
                     }
                   });
  m_page->load(QUrl(url));
  if (wait.finished()) return;
  LoadWait load{&wait, false};
  m_loadWaits.push_back(&load);
  // A newer load or a dead renderer ends the wait as superseded: no time-out then.
  const bool done = wait.run(timeoutMs) && !load.superseded;
  m_loadWaits.erase(std::find(m_loadWaits.begin(), m_loadWaits.end(), &load));
  if (!done && !load.superseded) m_timedOut = true;
}

QVariant WebEngineBrowserView::evaluate(const QString& script, quint32 world) {
  if (!m_page) throw BrowserError("the browser view is gone");
  if (m_rendererGone) throw BrowserError("the page's renderer has ended");
  struct Pending {
    bool done = false;
    QVariant result;
    LocalWait* wait = nullptr;
  };
  auto pending = std::make_shared<Pending>();
  m_page->runJavaScript(script, world, [pending](const QVariant& v) {
    pending->done = true;
    pending->result = v;
    if (pending->wait) pending->wait->finish();
  });
  if (!pending->done) {
    LocalWait wait(QEventLoop::ExcludeUserInputEvents);
    // Waiting inside one of the engine's own signals (a document complete), its answer,
    // though back at once, is handed over only at the loop's next wake-up, 5 to 25 ms on;
    // an event posted as the wait begins lets it through as soon as it is back.
    QMetaObject::invokeMethod(
        wait.context(), [] {}, Qt::QueuedConnection);
    pending->wait = &wait;
    m_readWaits.push_back(&wait);
    wait.run(timeoutMs);
    m_readWaits.erase(std::find(m_readWaits.begin(), m_readWaits.end(), &wait));
    pending->wait = nullptr;
  }
  if (!pending->done && m_rendererGone) throw BrowserError("the page's renderer has ended");
  if (!pending->done) {
    m_timedOut = true;
    throw BrowserError("the browser view did not answer in time");
  }
  return pending->result;
}

QVariant WebEngineBrowserView::call(const char* function, const QVariantList& args) {
  const QString json = QString::fromUtf8(
      QJsonDocument(QJsonArray::fromVariantList(args)).toJson(QJsonDocument::Compact));
  const QString script =
      QStringLiteral("(function(v){return v ? v.%1.apply(v, %2) : null;})(window.__examView)")
          .arg(QLatin1String(function), json);
  return evaluate(script, kViewWorld);
}

Text WebEngineBrowserView::readText(const char* function) {
  if (!m_started) return Text();
  const QVariant v = call(function, {});
  if (v.typeId() != QMetaType::QString) return Text();
  return GbkFromQString(v.toString());
}

Text WebEngineBrowserView::rootMarkup() {
  // The blank page not yet shown reads as the engine's blank page does.
  if (!m_started && m_blank) return "<HEAD></HEAD><BODY></BODY>";
  return readText("rootMarkup");
}
Text WebEngineBrowserView::bodyText() { return readText("bodyText"); }
Text WebEngineBrowserView::rootText() { return readText("rootText"); }
Text WebEngineBrowserView::bodyMarkup() { return readText("bodyMarkup"); }

void WebEngineBrowserView::setBodyMarkup(const Text& markup) {
  if (!m_started) return;
  call("setBodyMarkup", {QStringFromGbk(markup)});
}

bool WebEngineBrowserView::elementMarkup(const Text& id, Text& markup) {
  if (!m_started) return false;
  const QVariant v = call("elementMarkup", {QStringFromGbk(id)});
  if (v.typeId() != QMetaType::QString) return false;
  markup = GbkFromQString(v.toString());
  return true;
}

bool WebEngineBrowserView::setElementMarkup(const Text& id, const Text& markup) {
  if (!m_started) return false;
  return call("setElementMarkup", {QStringFromGbk(id), QStringFromGbk(markup)}).toBool();
}

bool WebEngineBrowserView::setChosenFile(const Text& path) {
  if (!m_started || !m_page || path.empty()) return false;
  const QString native = QStringFromGbk(path);
  m_page->grantChosenFile(native);
  return call("setChosenFile", {native}).toBool();
}

void WebEngineBrowserView::setDesignMode(bool on) {
  m_designMode = on;
  if (!m_page) return;
  QWebEngineScriptCollection& scripts = m_page->scripts();
  for (const QWebEngineScript& s : scripts.find(kDesignScriptName)) scripts.remove(s);
  if (on)
    scripts.insert(PageScript(kDesignScriptName, QStringLiteral(":/scripts/design_mode.js"), false,
                              kViewWorld));
  // A dead renderer has no document to set: the next one gets the mode from its script.
  if (m_started && !m_rendererGone) call("setDesignMode", {on});
}

}  // namespace exam
