#pragma once
// Serves the texts loaded into the views, each under its own URL, with their GBK bytes:
// the view's loadHtml has no size limit this way.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QWebEngineUrlSchemeHandler>

namespace exam {

class DocumentStore : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

  void put(const QString& url, const QByteArray& bytes) { m_texts.insert(url, bytes); }
  void remove(const QString& url) { m_texts.remove(url); }

  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  QHash<QString, QByteArray> m_texts;
};

}  // namespace exam
