#include "bare_post.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <memory>

#include "browser/view_profile.h"

class BarePost::OnePage : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override {
    auto* buffer = new QBuffer(job);
    buffer->setData(page);
    buffer->open(QIODevice::ReadOnly);
    job->reply("text/html;charset=GBK", buffer);
  }
  QByteArray page;
};

BarePost::BarePost() {
  m_profile = new QWebEngineProfile();  // off the record
  m_profile->settings()->setDefaultTextEncoding(QStringLiteral("GBK"));
  m_pages = new OnePage(m_profile);
  m_profile->installUrlSchemeHandler(exam::kDocumentScheme, m_pages);
  m_view = std::make_unique<QWebEngineView>();
  m_view->setPage(new QWebEnginePage(m_profile, m_view.get()));
  m_view->resize(449, 300);
  m_view->show();
}

BarePost::~BarePost() {
  m_view.reset();
  delete m_profile;
}

double BarePost::postMs(const QByteArray& page, QString* replyText, const QString& replyPath) {
  m_pages->page = page;
  // Shared with the callbacks, which may come after a time-out.
  struct State {
    QEventLoop loop;
    QElapsedTimer time;
    double ms = -1;
    QString text;
  };
  auto state = std::make_shared<State>();
  QWebEnginePage* p = m_view->page();
  const auto finished =
      QObject::connect(p, &QWebEnginePage::loadFinished, p, [p, state, replyPath](bool) {
        if (!p->url().path().contains(replyPath)) return;
        p->toPlainText([state](const QString& text) {
          if (state->ms >= 0) return;
          state->ms = static_cast<double>(state->time.nsecsElapsed()) / 1e6;
          state->text = text;
          state->loop.quit();
        });
      });
  QTimer::singleShot(20000, &state->loop, &QEventLoop::quit);
  state->time.start();
  p->load(QUrl(
      QStringLiteral("%1://floor/%2").arg(QLatin1String(exam::kDocumentScheme)).arg(++m_serial)));
  state->loop.exec();
  QObject::disconnect(finished);
  if (replyText) *replyText = state->text;
  return state->ms;
}
