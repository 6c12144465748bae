#include "browser/webengine_view.h"

#include <QBuffer>
#include <QContextMenuEvent>
#include <QDir>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLoggingCategory>
#include <QMenu>
#include <QMimeData>
#include <QRandomGenerator>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <algorithm>

#include "browser/file_chooser.h"
#include "util/gbk.h"

FileChooserFunction FileChooserHook;

Q_LOGGING_CATEGORY(lcBrowser, "exam.browser")

static void InitPageScripts() { Q_INIT_RESOURCE(page_scripts); }

namespace {

// The secret of this process: the view's own scripts, in their isolated world, put it in
// every message to the host; a page script cannot read it there, so it cannot speak for them.
const QString& ProcessSecret() {
  static const QString secret = [] {
    QString s;
    for (int i = 0; i < 4; ++i)
      s +=
          QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    return s;
  }();
  return secret;
}

QString Message(const char* what) {
  return QStringLiteral("\u0001exam:") + ProcessSecret() + QLatin1Char(':') + QLatin1String(what);
}

const QString kReservedPrefix = QStringLiteral("\u0001exam:");
// A query of the main world's file inputs: it answers only what the page may read anyway.
const QString kChosenFilesPrompt = QStringLiteral("\u0001exam:chosen-files");
const QString kChoosingPrompt = Message("choosing");
const QString kParsedMessage = Message("parsed ");
const QString kFrameCompleteMessage = Message("frame-complete ");
const QString kCreatedMessage = Message("created");
const QString kTopLoadedMessage = Message("loaded ");
const QString kDesignScriptName = QStringLiteral("exam-design-mode");
// The world of the view's own scripts and reads.
constexpr quint32 kViewWorld = QWebEngineScript::ApplicationWorld;

// Serves the texts loaded into the views, each under its own URL, with their GBK bytes.
class DocumentStore : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

  void put(const QString& url, const QByteArray& bytes) { m_texts.insert(url, bytes); }
  void remove(const QString& url) { m_texts.remove(url); }

  void requestStarted(QWebEngineUrlRequestJob* job) override {
    // Only the host loads a text into a view: a document asking for one (a script's
    // request, a frame, a link) would read another view's page, the login form included.
    if (!job->initiator().isEmpty()) {
      job->fail(QWebEngineUrlRequestJob::RequestDenied);
      return;
    }
    const auto it = m_texts.constFind(job->requestUrl().toString());
    if (it == m_texts.constEnd() || job->requestMethod() != "GET") {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    auto* buffer = new QBuffer(job);
    buffer->setData(*it);
    buffer->open(QIODevice::ReadOnly);
    job->reply("text/html;charset=GBK", buffer);
  }

 private:
  QHash<QString, QByteArray> m_texts;
};

DocumentStore* g_store = nullptr;

QString ResourceText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw BrowserError("page script missing: " + path.toStdString());
  return QString::fromUtf8(file.readAll());
}

QWebEngineScript PageScript(const QString& name, const QString& resource, bool subFrames,
                            quint32 world) {
  QWebEngineScript script;
  script.setName(name);
  script.setSourceCode(
      ResourceText(resource).replace(QStringLiteral("@EXAM_SECRET@"), ProcessSecret()));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(world);
  script.setRunsOnSubFrames(subFrames);
  return script;
}

// The page scripts of a view. They belong to the page, not the profile: the engine gives a
// renderer that replaces a dead one the page's scripts, but not the profile's.
void InsertPageScripts(QWebEnginePage* page) {
  QWebEngineScriptCollection& scripts = page->scripts();
  scripts.insert(PageScript(QStringLiteral("exam-serialize"),
                            QStringLiteral(":/scripts/serialize.js"), true, kViewWorld));
  // Main world: the file input's value getter must be the one page scripts call.
  scripts.insert(PageScript(QStringLiteral("exam-file-inputs"),
                            QStringLiteral(":/scripts/file_inputs.js"), true,
                            QWebEngineScript::MainWorld));
}

// Whether a local file lies in the same folder as the local page.
bool BesidePage(const QUrl& url, const QUrl& page) {
  if (!url.isLocalFile() || !page.isLocalFile()) return false;
  const QString file = QDir::cleanPath(url.toLocalFile());
  const QString folder = QFileInfo(QDir::cleanPath(page.toLocalFile())).absolutePath();
  return QFileInfo(file).absolutePath() == folder;
}

// A converted message page (a local file) loads only what stands beside it, and goes only
// there; pages of other schemes are left to the engine, which gives them no local file.
class LocalPageGuard : public QWebEngineUrlRequestInterceptor {
 public:
  LocalPageGuard(QWebEnginePage* page) : QWebEngineUrlRequestInterceptor(page), m_page(page) {}

  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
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

 private:
  QWebEnginePage* m_page;
};

// One profile for every view of the process: cookies shared, nothing kept on disk.
QWebEngineProfile* SharedProfile() {
  static QWebEngineProfile* profile = [] {
    InitPageScripts();
    QWebEngineProfile* p = QWebEngineProfile::defaultProfile();
    p->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    p->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    p->setSpellCheckEnabled(false);
    g_store = new DocumentStore(p);
    p->installUrlSchemeHandler(kDocumentScheme, g_store);
    QWebEngineSettings* s = p->settings();
    s->setDefaultTextEncoding(QStringLiteral("GBK"));
    s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    s->setAttribute(QWebEngineSettings::TouchIconsEnabled, false);
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    // A file dropped on a page would replace the examination page.
    s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    // The hidden view loads pages while the candidate types elsewhere.
    s->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    return p;
  }();
  return profile;
}

bool StartsWithNoCase(const Text& text, const char* prefix) {
  const Text p(prefix);
  return text.size() >= p.size() && AsciiLower(text.substr(0, p.size())) == p;
}

// The text of a URL as the logic writes it: GBK, maybe without a scheme, maybe a file path.
QUrl UrlFromText(const Text& text) {
  if (StartsWithNoCase(text, "file:")) {
    Text path = text.substr(5);
    size_t skip = 0;
    while (skip < path.size() && (path[skip] == '/' || path[skip] == '\\')) ++skip;
    path = path.substr(skip);
#ifndef _WIN32
    path = "/" + path;
#endif
    return QUrl::fromLocalFile(QString::fromStdU16String(NativePath(path).u16string()));
  }
  // A scheme is letters, digits, "+", "-", "." before ":"; "host:8080/..." has none.
  bool hasScheme = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == ':') {
      hasScheme = i > 0 && !(i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9');
      break;
    }
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!(letter || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))) break;
  }
  QByteArray bytes;
  if (!hasScheme) bytes = "http://";
  static const char* hex = "0123456789ABCDEF";
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 0x80 || c <= 0x20 || c == 0x7F) {
      bytes += '%';
      bytes += hex[c >> 4];
      bytes += hex[c & 15];
    } else {
      bytes += ch;
    }
  }
  return QUrl::fromEncoded(bytes, QUrl::TolerantMode);
}

// The URL of a document as the logic sees it: local files as "file:///" + the GBK path,
// every other address as it went out (non-ASCII bytes percent-encoded).
Text UrlText(const QUrl& url) {
  if (url.isLocalFile()) {
    const QString path = url.toLocalFile();
    const QString prefix = path.startsWith('/') ? QStringLiteral("file://") : QStringLiteral("file:///");
    return GbkFromUtf16((prefix + path).toStdU16String());
  }
  return url.toEncoded().toStdString();
}

// A fragment (no document tags of its own) is read as the body's content: the parser would
// put a leading <style> or <script> into the head, where the body's markup no longer has it.
Text InBody(const Text& html) {
  const Text lower = AsciiLower(html);
  for (const char* tag : {"<html", "<head", "<body", "<!doctype"})
    if (TextPos(tag, lower) > 0) return html;
  return "<body>" + html;
}

QString QStringFromGbk(const Text& gbk) { return QString::fromStdU16String(Utf16FromGbk(gbk)); }
Text GbkFromQString(const QString& s) { return GbkFromUtf16(s.toStdU16String()); }

}  // namespace

void RegisterBrowserSchemes() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  QWebEngineUrlScheme scheme(kDocumentScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  // Not secure, so that pages served from it may load http images and post to http
  // servers without mixed-content blocking. Not local: its pages read no local file.
  scheme.setFlags(QWebEngineUrlScheme::CorsEnabled |
                  QWebEngineUrlScheme::ContentSecurityPolicyIgnored);
  QWebEngineUrlScheme::registerScheme(scheme);
}

std::unique_ptr<BrowserView> MakeWebEngineView(QWidget* parent) {
  return std::make_unique<WebEngineBrowserView>(parent);
}

// --- ExamWebPage ---

ExamWebPage::ExamWebPage(QWebEngineProfile* profile, WebEngineBrowserView* /*owner*/)
    : QWebEnginePage(profile) {
  // Links with a target, window.open and the like open in this same view.
  connect(this, &QWebEnginePage::newWindowRequested, this,
          [this](QWebEngineNewWindowRequest& request) { load(request.requestedUrl()); });
  InsertPageScripts(this);
  setUrlRequestInterceptor(new LocalPageGuard(this));
}

bool ExamWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  // A converted message page is a question, not a program: no script of its own runs in it
  // (the view's own, in their world, still do).
  if (isMainFrame)
    settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, !url.isLocalFile());
  return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

QWebEnginePage* ExamWebPage::createWindow(WebWindowType) { return nullptr; }

QStringList ExamWebPage::chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                                     const QStringList& /*acceptedMimeTypes*/) {
  const bool multiple = mode == FileSelectOpenMultiple;
  QStringList chosen;
  if (FileChooserHook) {
    chosen = FileChooserHook(oldFiles, multiple);
  } else {
    chosen = ChooseFilesToUpload(QWebEngineView::forPage(this), oldFiles, multiple);
  }
  QStringList full;
  for (const QString& path : chosen) {
    full << QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
  }
  if (full.isEmpty()) full = m_choosingHeld;  // cancelled: keep what the input held
  m_choosingHeld.clear();
  if (!full.isEmpty()) {
    m_lastChosen = full;
    m_granted += full;
  }
  return full;
}

bool ExamWebPage::javaScriptPrompt(const QUrl& securityOrigin, const QString& msg,
                                   const QString& defaultValue, QString* result) {
  if (msg == kChoosingPrompt) {
    // Only files the candidate chose: a page script cannot slip another file into an input.
    m_choosingHeld.clear();
    for (const QJsonValue& v : QJsonDocument::fromJson(defaultValue.toUtf8()).array()) {
      if (m_granted.contains(v.toString())) m_choosingHeld << v.toString();
    }
    result->clear();
    return true;
  }
  if (msg == kChosenFilesPrompt) {
    *result = QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(m_lastChosen)).toJson(QJsonDocument::Compact));
    return true;
  }
  // A message in the view's own form that is not the view's (no secret, or a wrong one) is
  // refused, and opens no dialog either.
  if (msg.startsWith(kReservedPrefix)) return false;
  return QWebEnginePage::javaScriptPrompt(securityOrigin, msg, defaultValue, result);
}

void ExamWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level,
                                           const QString& message, int lineNumber,
                                           const QString& sourceID) {
  if (message.startsWith(kParsedMessage)) {
    emit documentParsed(QUrl(message.mid(kParsedMessage.size())));
    return;
  }
  if (message.startsWith(kTopLoadedMessage)) {
    emit topDocumentLoaded(QUrl(message.mid(kTopLoadedMessage.size())));
    return;
  }
  if (message == kCreatedMessage) {
    forgetChosenFiles();
    return;
  }
  if (message.startsWith(kFrameCompleteMessage)) {
    emit frameCompleted(QUrl(message.mid(kFrameCompleteMessage.size())));
    return;
  }
  if (message.startsWith(kReservedPrefix)) return;  // a page script speaking for the view
  QWebEnginePage::javaScriptConsoleMessage(level, message, lineNumber, sourceID);
}

void ExamWebPage::noteDroppedFiles(const QStringList& paths) {
  if (paths.isEmpty()) return;
  m_lastChosen = paths;
  m_granted += paths;
}

void ExamWebPage::grantChosenFile(const QString& path) {
  if (!m_granted.contains(path)) m_granted << path;
}

void ExamWebPage::forgetChosenFiles() {
  m_lastChosen.clear();
  m_choosingHeld.clear();
  m_granted.clear();
}

// --- ExamWebView ---

void ExamWebView::dropEvent(QDropEvent* event) {
  QStringList paths;
  if (event->mimeData()) {
    for (const QUrl& url : event->mimeData()->urls()) {
      if (url.isLocalFile()) paths << QDir::toNativeSeparators(url.toLocalFile());
    }
  }
  if (auto* examPage = qobject_cast<ExamWebPage*>(page())) examPage->noteDroppedFiles(paths);
  QWebEngineView::dropEvent(event);
}

void ExamWebView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  for (const QWebEnginePage::WebAction action :
       {QWebEnginePage::Undo, QWebEnginePage::Redo, QWebEnginePage::Cut, QWebEnginePage::Copy,
        QWebEnginePage::Paste, QWebEnginePage::SelectAll}) {
    QAction* a = pageAction(action);
    if (a && a->isEnabled()) menu.addAction(a);
  }
  if (!menu.isEmpty()) menu.exec(event->globalPos());
  event->accept();
}

// --- WebEngineBrowserView ---

WebEngineBrowserView::WebEngineBrowserView(QWidget* parent) {
  m_view = new ExamWebView(parent);
  attachPage();
  m_view->setContextMenuPolicy(Qt::DefaultContextMenu);
}

void WebEngineBrowserView::attachPage() {
  ExamWebPage* old = m_page;
  m_page = new ExamWebPage(SharedProfile(), this);
  m_page->setParent(m_view);
  m_view->setPage(m_page);
  if (old) {
    QObject::disconnect(old, nullptr, nullptr, nullptr);
    old->deleteLater();
  }
  if (m_designMode)
    m_page->scripts().insert(PageScript(
        kDesignScriptName, QStringLiteral(":/scripts/design_mode.js"), false, kViewWorld));
  QObject::connect(
      m_page, &QWebEnginePage::loadingChanged, m_page, [this](const QWebEngineLoadingInfo& info) {
        m_engineLoading = info.status() == QWebEngineLoadingInfo::LoadStartedStatus;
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
  QObject::connect(m_page, &QWebEnginePage::renderProcessTerminated, m_page,
                   [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                     if (status == QWebEnginePage::NormalTerminationStatus) return;
                     rendererGone(static_cast<int>(status), exitCode);
                   });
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
  for (LoadWait* wait : m_loadWaits) {
    wait->superseded = true;
    wait->loop->quit();
  }
  for (QEventLoop* loop : m_readWaits) loop->quit();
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
  if (g_store && !m_documentUrl.isEmpty()) g_store->remove(m_documentUrl);
  if (m_page) QObject::disconnect(m_page, nullptr, nullptr, nullptr);
  delete m_view.data();
}

QWidget* WebEngineBrowserView::widget() { return m_view; }

void WebEngineBrowserView::navigate(const Text& url) {
  if (!m_page) return;
  m_started = true;
  m_rendererGone = false;
  m_lastLoad = UrlFromText(url);
  m_page->load(m_lastLoad);
}

void WebEngineBrowserView::loadHtml(const Text& html) {
  if (!m_page) return;
  static quint64 serial = 0;
  for (LoadWait* wait : m_loadWaits) {
    wait->superseded = true;
    wait->loop->quit();
  }
  if (m_timedOut) {
    m_timedOut = false;
    ++m_site;
  }
  const QString host = m_site == 0 ? QStringLiteral("view") : QStringLiteral("view%1").arg(m_site);
  const QString url = QStringLiteral("%1://%2/%3").arg(QLatin1String(kDocumentScheme), host).arg(++serial);
  const Text text = InBody(html);
  g_store->put(url, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
  if (!m_documentUrl.isEmpty()) g_store->remove(m_documentUrl);
  m_documentUrl = url;
  m_started = true;
  m_rendererGone = false;
  m_lastLoad = QUrl(url);

  // Return once the new document is parsed (its inline scripts have run), so that a read
  // that follows sees it; its pictures may still be on their way.
  QEventLoop loop;
  bool started = false;
  bool done = false;
  const auto finish = [&] {
    done = true;
    loop.quit();
  };
  // Any news of another document once ours has started means the page went on (a
  // script of the text submitted a form, say).
  const QMetaObject::Connection parsed =
      QObject::connect(m_page, &ExamWebPage::documentParsed, &loop, [&](const QUrl& u) {
        if (u.toString() == url || started) finish();
      });
  const QMetaObject::Connection loading = QObject::connect(
      m_page, &QWebEnginePage::loadingChanged, &loop, [&](const QWebEngineLoadingInfo& info) {
        const bool ours = info.url().toString() == url;
        if (ours && info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
          started = true;
        } else if (ours || started) {
          finish();
        }
      });
  m_page->load(QUrl(url));
  if (!done) {
    LoadWait wait{&loop, false};
    m_loadWaits.push_back(&wait);
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    m_loadWaits.erase(std::find(m_loadWaits.begin(), m_loadWaits.end(), &wait));
    if (!done && !wait.superseded) m_timedOut = true;
  }
  QObject::disconnect(parsed);
  QObject::disconnect(loading);
}

QVariant WebEngineBrowserView::evaluate(const QString& script, quint32 world) {
  if (!m_page) throw BrowserError("the browser view is gone");
  if (m_rendererGone) throw BrowserError("the page's renderer has ended");
  struct Pending {
    bool done = false;
    QVariant result;
    QEventLoop* loop = nullptr;
  };
  auto pending = std::make_shared<Pending>();
  m_page->runJavaScript(script, world, [pending](const QVariant& v) {
    pending->done = true;
    pending->result = v;
    if (pending->loop) pending->loop->quit();
  });
  if (!pending->done) {
    QEventLoop loop;
    pending->loop = &loop;
    m_readWaits.push_back(&loop);
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    m_readWaits.erase(std::find(m_readWaits.begin(), m_readWaits.end(), &loop));
    pending->loop = nullptr;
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

Text WebEngineBrowserView::rootMarkup() { return readText("rootMarkup"); }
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
