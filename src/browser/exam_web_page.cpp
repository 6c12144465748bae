#include "browser/exam_web_page.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QWebEngineCertificateError>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <utility>

#include "browser/certificate_check.h"
#include "browser/local_page_guard.h"
#include "browser/page_messages.h"
#include "browser/page_scripts.h"

namespace exam {

namespace {

const QString kChoosingPrompt = ViewMessage("choosing");
const QString kParsedMessage = ViewMessage("parsed ");
const QString kFrameCompleteMessage = ViewMessage("frame-complete ");
const QString kCreatedMessage = ViewMessage("created");
const QString kTopLoadedMessage = ViewMessage("loaded ");

}  // namespace

ExamWebPage::ExamWebPage(QWebEngineProfile* profile, FileChooser chooseFiles)
    : QWebEnginePage(profile),
      m_chooseFiles(chooseFiles ? std::move(chooseFiles) : FileChooser(ChooseFilesToUpload)) {
  // Links with a target, window.open and the like open in this same view.
  connect(this, &QWebEnginePage::newWindowRequested, this,
          [this](QWebEngineNewWindowRequest& request) { load(request.requestedUrl()); });
  InsertPageScripts(this);
  setUrlRequestInterceptor(new LocalPageGuard(this));
  connect(this, &QWebEnginePage::certificateError, this,
          [this](const QWebEngineCertificateError& shown) {
            QWebEngineCertificateError error = shown;
            std::string why;
            if (!JudgeCertificate(error, why))
              emit certificateRefused(error.url(), QString::fromStdString(why));
          });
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
  const QStringList chosen = m_chooseFiles(QWebEngineView::forPage(this), oldFiles, multiple);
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
  // The page's file input asks for it next, as after a choice.
  m_lastChosen = QStringList{path};
}

void ExamWebPage::forgetChosenFiles() {
  m_lastChosen.clear();
  m_choosingHeld.clear();
  m_granted.clear();
}

}  // namespace exam
