#pragma once
// A converted message page (a local file) loads only what stands beside it, and goes only
// there; pages of other schemes are left to the engine, which gives them no local file.
#include <QWebEngineUrlRequestInterceptor>

class QWebEnginePage;

namespace exam {

class LocalPageGuard : public QWebEngineUrlRequestInterceptor {
 public:
  explicit LocalPageGuard(QWebEnginePage* page);

  void interceptRequest(QWebEngineUrlRequestInfo& info) override;

 private:
  QWebEnginePage* m_page;
};

}  // namespace exam
