// One instance per user: a second start of the real program hands the restore request to
// the running one and ends at once with exit code 0; a crashed instance does not block.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "fake_services.h"
#include "util/gbk.h"

namespace exam {

namespace {

class SecondStart : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid() && runtime.isValid());
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir(home.path()).mkpath("Documents");  // keeps the working folder out of the program folder
    env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home.path());
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("XDG_CONFIG_HOME", home.path() + "/.config");
    env.insert("XDG_DATA_HOME", home.path() + "/.local/share");
    env.insert("XDG_CACHE_HOME", home.path() + "/.cache");
    exam = QDir(QString::fromStdString(Utf8FromGbk(BinFolder()))).filePath("exam");
    ASSERT_TRUE(QFile::exists(exam)) << exam.toStdString();
    socketName = QDir(runtime.path()).filePath(QString::fromUtf8("Quenvar考试系统"));
  }
  void TearDown() override {
    for (QProcess* p : {&first, &second}) {
      if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(10000);
      }
    }
  }
  void start(QProcess& p) {
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(exam, {});
    ASSERT_TRUE(p.waitForStarted(10000));
  }
  // Sends a restore request as a second start does; the running instance's answer, or "".
  QByteArray request() {
    QLocalSocket socket;
    socket.connectToServer(socketName);
    if (!socket.waitForConnected(1000)) return {};
    socket.write("restore\n");
    socket.waitForBytesWritten(1000);
    while (!socket.canReadLine())
      if (!socket.waitForReadyRead(5000)) return {};
    return socket.readLine().trimmed();
  }
  // Waits until the running instance listens; its first answer.
  QByteArray waitUntilListening(QProcess& p) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 60000 && p.state() == QProcess::Running) {
      QLocalSocket probe;
      probe.connectToServer(socketName);
      if (probe.waitForConnected(200)) {
        probe.disconnectFromServer();
        return request();
      }
      QThread::msleep(100);
    }
    return {};
  }

  QTemporaryDir home, runtime;
  QProcessEnvironment env;
  QString exam, socketName;
  QProcess first, second;
};

TEST_F(SecondStart, RestoresTheFirstAndEndsWithCodeZero) {
  start(first);
  ASSERT_EQ(waitUntilListening(first), "restored 1");

  start(second);
  ASSERT_TRUE(second.waitForFinished(30000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);

  // The first has handled the second start's request, and still runs.
  EXPECT_EQ(request(), "restored 3");
  EXPECT_EQ(first.state(), QProcess::Running);
  // No working folder was made in the program's folder by the second start.
  EXPECT_TRUE(QDir(home.path() + "/Documents/temp").exists());
}

TEST_F(SecondStart, ACrashedInstanceDoesNotBlockTheNext) {
  start(first);
  ASSERT_EQ(waitUntilListening(first), "restored 1");
  ::kill(static_cast<pid_t>(first.processId()), SIGKILL);  // no clean-up: its socket stays
  first.waitForFinished(10000);
  ASSERT_TRUE(QFile::exists(socketName));

  start(second);
  // The new start takes over instead of handing over to nobody.
  EXPECT_EQ(waitUntilListening(second), "restored 1");
  EXPECT_EQ(second.state(), QProcess::Running);
}

}  // namespace

}  // namespace exam
