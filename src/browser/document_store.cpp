#include "browser/document_store.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>

namespace exam {

void DocumentStore::requestStarted(QWebEngineUrlRequestJob* job) {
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

}  // namespace exam
