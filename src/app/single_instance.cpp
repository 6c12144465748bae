// One running instance per user. The first start listens on a local socket; a second start
// connects, sends "restore" and ends. The running instance answers every request with
// "restored <n>", n counting the requests it has handled, once its window has been restored.
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>

#include "app/form1.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace exam {

namespace {

constexpr int kConnectMs = 1000;
constexpr int kReplyMs = 3000;

// A per-user name: the session's runtime folder where there is one (private to the user),
// otherwise the temporary folder with the user's id in the name.
QString InstanceName() {
  const QString base = QString::fromUtf8("Quenvar考试系统");
#ifdef _WIN32
  wchar_t user[256];
  DWORD size = 256;
  const QString who = GetUserNameW(user, &size) ? QString::fromWCharArray(user) : QString();
  return base + "-" + who;
#else
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir(QString::fromLocal8Bit(runtime)).exists())
    return QDir(QString::fromLocal8Bit(runtime)).filePath(base);
  return QDir(QDir::tempPath()).filePath(base + u'-' + QString::number(getuid()));
#endif
}

bool InstanceAnswers(const QString& name) {
  QLocalSocket probe;
  probe.connectToServer(name);
  return probe.waitForConnected(kConnectMs);
}

}  // namespace

bool TForm1::claimSingleInstance(QObject* owner, const std::function<void()>& onRestore) {
  const QString name = InstanceName();
  // Two starts at the same moment must not both take the name.
  QLockFile lock(name + QStringLiteral(".lock"));
  lock.setStaleLockTime(10000);
  const bool locked = lock.tryLock(3000);
  if (InstanceAnswers(name)) return false;
  // Nobody answers: a socket left by an instance that crashed may stand in the way. A lock
  // we could not take (held by a start that hangs, or not ours) keeps us from removing it,
  // but never from running.
  if (locked) QLocalServer::removeServer(name);
  auto* server = new QLocalServer(owner);
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(name)) {
    // Without the name the program still runs; it only cannot be found by a second start.
    delete server;
    return true;
  }
  auto handled = std::make_shared<int>(0);
  QObject::connect(server, &QLocalServer::newConnection, server, [server, onRestore, handled] {
    while (QLocalSocket* client = server->nextPendingConnection()) {
      QObject::connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
      QPointer<QLocalSocket> guard(client);
      QObject::connect(client, &QLocalSocket::readyRead, client, [guard, onRestore, handled] {
        if (!guard || !guard->canReadLine()) return;
        const QByteArray line = guard->readLine().trimmed();
        if (line != "restore") return;
        ++*handled;
        if (onRestore) onRestore();
        if (guard) {
          guard->write("restored " + QByteArray::number(*handled) + "\n");
          guard->flush();
        }
      });
    }
  });
  return true;
}

bool TForm1::signalRunningInstance() {
  QLocalSocket socket;
  socket.connectToServer(InstanceName());
  if (!socket.waitForConnected(kConnectMs)) return false;
  socket.write("restore\n");
  if (!socket.waitForBytesWritten(kConnectMs)) return false;
  // The request is delivered; waiting for the answer only tells whether it was carried out.
  while (!socket.canReadLine()) {
    if (!socket.waitForReadyRead(kReplyMs)) return false;
  }
  return socket.readLine().startsWith("restored");
}

}  // namespace exam
