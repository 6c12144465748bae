// The three programs' command lines, run as built: usage and version answer and end, with
// nothing left behind; and the client's terminal stays clean while its log gets the
// engine's start-up messages.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "exam_version.h"
#include "fake_services.h"
#include "util/gbk.h"

namespace exam {

namespace {

QString Bin(const char* program) {
  return QString::fromStdString(Utf8FromGbk(BinFolder())) + "/" + program;
}

struct Ran {
  int exit = -1;
  QString out, err;
};

Ran Start(const QString& program, const QStringList& args, const QString& folder,
          const QProcessEnvironment& env) {
  QProcess p;
  p.setWorkingDirectory(folder);
  p.setProcessEnvironment(env);
  p.start(program, args);
  Ran run;
  if (!p.waitForFinished(20000)) {
    p.kill();
    p.waitForFinished();
    return run;
  }
  run.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  run.out = QString::fromUtf8(p.readAllStandardOutput());
  run.err = QString::fromUtf8(p.readAllStandardError());
  return run;
}

TEST(CommandLine, UsageAndVersionAnswerAndEnd) {
  struct Case {
    const char* program;
    QStringList args;
    QString printed;
  } cases[] = {
      {"exam", {"--help"}, "usage: exam"},
      {"exam", {"-h"}, "usage: exam"},
      {"exam", {"--version"}, QString("exam ") + EXAM_VERSION + "\n"},
      {"msgview", {"--help"}, "usage: msgview PATH.eml"},
      {"msgview", {"-h"}, "usage: msgview PATH.eml"},
      {"msgview", {"--version"}, QString("msgview ") + EXAM_VERSION + "\n"},
      {"exam-server", {"--help"}, "usage: exam-server COMMAND"},
      {"exam-server", {"--version"}, QString("exam-server ") + EXAM_VERSION + "\n"},
  };
  // No display at all: the client must answer without starting its window.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  env.remove("QT_QPA_PLATFORM");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.args.join(' ').toStdString());
    QTemporaryDir here;
    const Ran run = Start(Bin(c.program), c.args, here.path(), env);
    EXPECT_EQ(run.exit, 0);
    EXPECT_TRUE(run.out.startsWith(c.printed)) << run.out.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    // Nothing made in the current folder ("--help.htm" was).
    EXPECT_TRUE(QDir(here.path())
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                    .isEmpty());
  }
}

TEST(CommandLine, MsgviewStillConvertsAFileNamedLikeAnOption) {
  QTemporaryDir here;
  QFile message(here.filePath("--help.eml"));
  ASSERT_TRUE(message.open(QIODevice::WriteOnly));
  message.write("MIME-Version: 1.0\nContent-Type: text/html; charset=gbk\n\n<p>x</p>\n");
  message.close();
  const Ran run = Start(Bin("msgview"), {"./--help.eml"}, here.path(),
                        QProcessEnvironment::systemEnvironment());
  EXPECT_EQ(run.exit, 0) << run.err.toStdString();
  EXPECT_TRUE(QFile::exists(here.filePath("--help.htm")));
}

TEST(CommandLine, TheClientsTerminalStaysCleanAndItsLogHasTheEngine) {
  QTemporaryDir home, runtime;
  QDir(home.path()).mkpath("Documents");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home.path());
  env.insert("XDG_RUNTIME_DIR", runtime.path());  // an instance of its own
  env.insert("XDG_CONFIG_HOME", home.filePath(".config"));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  QProcess exam;
  exam.setProcessEnvironment(env);
  exam.setWorkingDirectory(home.path());
  exam.start(Bin("exam"), {});
  ASSERT_TRUE(exam.waitForStarted(10000));
  const QString log = QDir(home.path()).filePath("Documents/exam.log");
  QString text;
  const bool started = QTest::qWaitFor(
      [&] {
        QFile f(log);
        if (f.open(QIODevice::ReadOnly)) text = QString::fromUtf8(f.readAll());
        return text.contains("qt.webenginecontext") && text.contains("start: exam");
      },
      30000);
  QTest::qWait(500);
  exam.kill();
  exam.waitForFinished(10000);
  const QString terminal =
      QString::fromUtf8(exam.readAllStandardError() + exam.readAllStandardOutput());
  ASSERT_TRUE(started) << text.toStdString() << terminal.toStdString();
  EXPECT_TRUE(text.contains(QString("INFO exam.app: start: exam ") + EXAM_VERSION))
      << text.toStdString();
  // Where the log is, and nothing else.
  EXPECT_EQ(terminal.trimmed(), "exam: log file " + QDir::toNativeSeparators(log));
  for (const char* noise : {"qt.webenginecontext", "GL Type", "Sandboxing", "XDG_RUNTIME_DIR"})
    EXPECT_FALSE(terminal.contains(noise)) << noise << "\n" << terminal.toStdString();
}

}  // namespace

}  // namespace exam
