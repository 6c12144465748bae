#pragma once
// The page of a view: no new windows, real paths for file inputs, the view's own scripts
// heard, a converted message page kept beside its folder.
#include <QStringList>
#include <QWebEnginePage>

#include "browser/file_chooser.h"

namespace exam {

class ExamWebPage : public QWebEnginePage {
  Q_OBJECT
 public:
  // chooseFiles answers the page's file inputs (empty: the real dialog).
  ExamWebPage(QWebEngineProfile* profile, FileChooser chooseFiles);

 signals:
  void documentParsed(const QUrl& url);
  void frameCompleted(const QUrl& url);
  void topDocumentLoaded(const QUrl& url);
  // A server certificate was refused for url (why: what failed).
  void certificateRefused(const QUrl& url, const QString& why);

 public:
  // Files dropped on the page count as chosen: a file input may take them.
  void noteDroppedFiles(const QStringList& paths);
  // A new top document: what was chosen for the one before is not its business.
  void forgetChosenFiles();
  // A path the candidate chose on an earlier visit, given back to this document.
  void grantChosenFile(const QString& path);

 protected:
  QWebEnginePage* createWindow(WebWindowType type) override;
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                          const QStringList& acceptedMimeTypes) override;
  bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                        QString* result) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                int lineNumber, const QString& sourceID) override;

 private:
  FileChooser m_chooseFiles;
  QStringList m_lastChosen;    // the paths of the last choice, for the page script to ask
  QStringList m_choosingHeld;  // what the input being chosen for holds already
  QStringList m_granted;       // every path the candidate chose or dropped in this document
};

}  // namespace exam
