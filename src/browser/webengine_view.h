#pragma once
// The Qt WebEngine view behind BrowserView, exposed for the engine's contract tests and for
// code that needs the engine's own objects (the page, the script runner).
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QWebEngineScript>
#include <vector>

#include "browser/browser_view.h"
#include "browser/document_store.h"
#include "browser/exam_web_page.h"
#include "browser/exam_web_view.h"
#include "browser/file_chooser.h"
#include "browser/page_picture.h"
#include "browser/view_profile.h"

namespace exam {

class LocalWait;

// A view whose file inputs are answered by chooseFiles in place of the real dialog.
std::unique_ptr<BrowserView> MakeWebEngineView(QWidget* parent, FileChooser chooseFiles);

class WebEngineBrowserView : public BrowserView {
 public:
  // chooseFiles answers the file inputs of its pages (empty: the real dialog).
  explicit WebEngineBrowserView(QWidget* parent, FileChooser chooseFiles = {});
  ~WebEngineBrowserView() override;

  QWidget* widget() override;
  void navigate(const Text& url) override;
  void loadHtml(const Text& html) override;
  void loadHtmlOnSite(const Text& html, const Text& siteUrl) override;
  bool prepareSite(const Text& siteUrl) override;
  void releasePrepared() override;
  Text rootMarkup() override;
  Text bodyText() override;
  Text rootText() override;
  Text bodyMarkup() override;
  void setBodyMarkup(const Text& markup) override;
  bool elementMarkup(const Text& id, Text& markup) override;
  bool setElementMarkup(const Text& id, const Text& markup) override;
  bool setChosenFile(const Text& path) override;
  void setDesignMode(bool on) override;
  bool designMode() const override { return m_designMode; }
  void setZoom(double factor) override;
  void releaseRenderer() override;
  void restWhenIdle() override;
  void postFormsOnly() override;
  // Rests at once (as restWhenIdle does after its delay) when the page can: true when it did.
  bool restNow();
  bool resting() const { return m_picture != nullptr; }
  // How long a page of a view that rests when idle is shown live before it rests.
  int restDelayMs = 1000;
  // How long after its last load of a text the view's engine collects the documents it left.
  int collectDelayMs = 500;
  // How long after its last load of a text the program gives back the heap it freed.
  int trimDelayMs = 800;

  ExamWebView* view() const { return m_view; }
  ExamWebPage* page() const { return m_page; }
  // Runs a script in the page's main world (or the given one) and waits for its result
  // (BrowserError after the time-out, or when the page's renderer has ended). Invalid when
  // the view has never loaded anything.
  QVariant evaluate(const QString& script, quint32 world = QWebEngineScript::MainWorld);

  // How long a read or a load of a text waits for the engine.
  int timeoutMs = 10000;

 private:
  QVariant call(const char* function, const QVariantList& args);
  void attachPage();  // a new page in the view, wired to it
  void rendererGone(int status, int exitCode);
  Text readText(const char* function);
  void watchForRest();  // the page's loads start (and stop) the delay before a rest
  void restWhenDue();
  void showLive();     // the view back in its picture's place, nothing loaded
  void wake();         // the view back, its page loaded anew
  void collectSoon();  // (re)starts the delay before a collection
  bool writeIntoDocument(const Text& html, const QUrl& site);
  bool openBlankOnSite(const QUrl& site);
  bool mayOpenBlank(const QUrl& site) const;
  void startBlankOnSite(const QUrl& site);
  bool waitForPreparedBlank();

  FileChooser m_chooseFiles;
  QPointer<ExamWebView> m_view;
  QPointer<ExamWebPage> m_page;
  bool m_designMode = false;
  bool m_started = false;
  // Asked for about:blank before anything else: blank, and no renderer started for it.
  bool m_blank = false;
  // A read or load that got no answer in time may have left the page's renderer stuck in a
  // script; the next text is then served from a new site, which the engine gives a new
  // renderer, so that the view comes back.
  bool m_timedOut = false;
  int m_site = 0;
  // The engine reports no load of a document whose navigation began while the document
  // before it was still loading, once that one has finished: such a document (parsed while
  // the engine reports no load running) reports its own completion.
  bool m_engineLoading = false;
  bool m_completesItself = false;
  // Loads of a text still waiting (outer ones, when a timer loaded another inside the wait);
  // a newer load ends their waits, since their documents are gone.
  struct LoadWait {
    LocalWait* wait;
    bool superseded;
  };
  std::vector<LoadWait*> m_loadWaits;
  std::vector<LocalWait*> m_readWaits;
  // The page's renderer has ended and nothing has been loaded since: reads fail (an answer
  // read as empty would be saved over the candidate's), and the last page is shown again.
  bool m_rendererGone = false;
  QUrl m_lastLoad;
  QString m_documentUrl;            // the internal URL of the text this view serves, if any
  QPointer<DocumentStore> m_store;  // the store of the view's profile, which serves it
  // Resting when idle: the delay, the picture shown in the view's place, the page it shows.
  bool m_restWhenIdle = false;
  QTimer* m_restTimer = nullptr;
  QPointer<PagePicture> m_picture;
  QUrl m_restingUrl;
  QTimer* m_collectTimer = nullptr;
  bool m_postFormsOnly = false;
  // The page on which prepareSite started a blank page of a site, while that load runs
  // (m_preparedLoading) and until something else is loaded into the view.
  QPointer<ExamWebPage> m_preparedPage;
  bool m_preparedLoading = false;
  LocalWait* m_preparedWait = nullptr;
};

}  // namespace exam
