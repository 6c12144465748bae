#pragma once
// A small HTTP/1.1 server for tests: listens on 127.0.0.1 on a free port, records every
// request as it came (method, target with query, headers, raw body) and answers with
// scripted replies. It runs on the test's event loop, so tests must spin it (waitFor).
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTcpServer>
#include <functional>
#include <vector>

class QTcpSocket;

namespace exam {

struct RecordedRequest {
  QByteArray method;
  QByteArray target;  // path with query, exactly as on the request line
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray body;
  QByteArray header(const QByteArray& name) const;  // first one, name case-insensitive
};

struct ScriptedReply {
  int status = 200;
  QByteArray contentType = "text/html";
  QByteArray body;
  QList<QPair<QByteArray, QByteArray>> headers;
  int delayMs = 0;  // the reply goes out this long after the request came
};

class LocalHttpServer : public QObject {
  Q_OBJECT
 public:
  LocalHttpServer();
  ~LocalHttpServer() override;

  quint16 port() const { return m_server.serverPort(); }
  // "http://127.0.0.1:PORT" + path.
  QByteArray url(const QByteArray& path) const;

  // The reply to a request; the default answers every path with 404.
  std::function<ScriptedReply(const RecordedRequest&)> handler;
  // Replies by path (without query), used before the handler.
  void setReply(const QByteArray& path, const ScriptedReply& reply);

  const std::vector<RecordedRequest>& requests() const { return m_requests; }
  // Requests whose path (without query) is path.
  std::vector<RecordedRequest> requestsTo(const QByteArray& path) const;

  // Spins the event loop until pred holds or the time is up; returns pred().
  static bool waitFor(const std::function<bool()>& pred, int timeoutMs = 10000);

 signals:
  void requestReceived();

 private:
  void onConnection();
  void onReadable(QTcpSocket* socket);

  QTcpServer m_server;
  std::vector<RecordedRequest> m_requests;
  QList<QPair<QByteArray, ScriptedReply>> m_replies;
};

}  // namespace exam
