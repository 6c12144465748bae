#pragma once
// The engine's own round trip for a self-posting form page, without the client's view around
// it: a plain view of a profile of its own loads the page (served as GBK, as the client
// serves its pages), the page's script posts the form, the reply loads and its text is read.
#include <QByteArray>
#include <QString>
#include <memory>

class QWebEngineProfile;
class QWebEngineView;

class BarePost {
 public:
  BarePost();
  ~BarePost();
  // Milliseconds from the load of page (GBK) to the text in hand of the reply, the document whose
  // path holds replyPath; -1 on time-out.
  double postMs(const QByteArray& page, QString* replyText = nullptr,
                const QString& replyPath = QStringLiteral("/input"));

 private:
  class OnePage;
  OnePage* m_pages;
  QWebEngineProfile* m_profile;
  std::unique_ptr<QWebEngineView> m_view;
  int m_serial = 0;
};
