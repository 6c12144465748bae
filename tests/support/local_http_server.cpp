#include "local_http_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

namespace exam {

QByteArray RecordedRequest::header(const QByteArray& name) const {
  for (const auto& h : headers) {
    if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
  }
  return QByteArray();
}

LocalHttpServer::LocalHttpServer() {
  connect(&m_server, &QTcpServer::newConnection, this, &LocalHttpServer::onConnection);
  if (!m_server.listen(QHostAddress::LocalHost, 0)) {
    qFatal("LocalHttpServer: cannot listen on 127.0.0.1");
  }
}

LocalHttpServer::~LocalHttpServer() { m_server.close(); }

QByteArray LocalHttpServer::url(const QByteArray& path) const {
  return "http://127.0.0.1:" + QByteArray::number(port()) + path;
}

void LocalHttpServer::setReply(const QByteArray& path, const ScriptedReply& reply) {
  for (auto& r : m_replies) {
    if (r.first == path) {
      r.second = reply;
      return;
    }
  }
  m_replies.append({path, reply});
}

std::vector<RecordedRequest> LocalHttpServer::requestsTo(const QByteArray& path) const {
  std::vector<RecordedRequest> out;
  for (const auto& r : m_requests) {
    if (r.target.split('?').first() == path) out.push_back(r);
  }
  return out;
}

bool LocalHttpServer::waitFor(const std::function<bool()>& pred, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!pred() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return pred();
}

void LocalHttpServer::onConnection() {
  while (QTcpSocket* socket = m_server.nextPendingConnection()) {
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  }
}

// Reads whole requests (headers, then Content-Length bytes of body) as they arrive; a
// connection may carry several requests one after the other.
void LocalHttpServer::onReadable(QTcpSocket* socket) {
  QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
  for (;;) {
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) break;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    RecordedRequest request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const QByteArray line = lines[i].trimmed();
      const qsizetype colon = line.indexOf(':');
      if (colon <= 0) continue;
      const QByteArray name = line.left(colon).trimmed();
      const QByteArray value = line.mid(colon + 1).trimmed();
      request.headers.append({name, value});
      if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) length = value.toLongLong();
    }
    if (buffer.size() < headEnd + 4 + length) break;
    request.body = buffer.mid(headEnd + 4, length);
    buffer.remove(0, headEnd + 4 + length);

    const QByteArray path = request.target.split('?').first();
    ScriptedReply reply;
    reply.status = 404;
    reply.body = "<html><body>not found</body></html>";
    bool found = false;
    for (const auto& r : m_replies) {
      if (r.first == path) {
        reply = r.second;
        found = true;
        break;
      }
    }
    m_requests.push_back(request);
    if (!found && handler) reply = handler(m_requests.back());

    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) +
                     (reply.status < 400 ? " OK" : " Error") + "\r\n";
    out += "Content-Type: " + reply.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    for (const auto& h : reply.headers) out += h.first + ": " + h.second + "\r\n";
    out += "Connection: keep-alive\r\n\r\n";
    out += reply.body;
    if (reply.delayMs > 0) {
      QTimer::singleShot(reply.delayMs, socket, [socket, out] { socket->write(out); });
    } else {
      socket->write(out);
    }
    emit requestReceived();
  }
  socket->setProperty("buffer", buffer);
}

}  // namespace exam
