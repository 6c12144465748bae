// The log's file: where it goes, its bound and rotation, what it never holds.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include "app/exam_log.h"

namespace exam {

namespace {

Q_LOGGING_CATEGORY(lcTestRoom, "exam.testroom")

QString Read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

struct Installed {
  Installed() { examlog::Install(); }
  ~Installed() {
    examlog::Uninstall();
    QLoggingCategory::setFilterRules(QString());
  }
};

TEST(ExamLogFile, GoesToTheFirstFolderThatCanBeWritten) {
  QTemporaryDir dir;
  const QString missing = dir.filePath("gone");
  const QString blocked = dir.filePath("blocked");  // a file where the log's folder should be
  QFile(blocked).open(QIODevice::WriteOnly);
  const QString beside = dir.filePath("program");
  QDir().mkpath(beside);
  Installed log;
  qCInfo(lcTestRoom) << "before the file";  // waits for it
  ASSERT_TRUE(examlog::Open({missing, blocked, "", beside}));
  EXPECT_EQ(examlog::Path(), QDir(beside).filePath("exam.log"));
  qCInfo(lcTestRoom) << "after";
  const QString text = Read(examlog::Path());
  EXPECT_LT(text.indexOf("INFO exam.testroom: before the file"),
            text.indexOf("INFO exam.testroom: after"));
  EXPECT_GE(text.indexOf("before the file"), 0);
}

TEST(ExamLogFile, ExamCategoriesAreWrittenWhateverTheRulesSay) {
  QTemporaryDir dir;
  Installed log;
  ASSERT_TRUE(examlog::Open({dir.path()}));
  QLoggingCategory::setFilterRules(
      QStringLiteral("*.info=false\n*.warning=false\nexam.*.debug=false"));
  qCInfo(lcTestRoom) << "an event";
  qCWarning(lcTestRoom) << "a failure";
  qCDebug(lcTestRoom) << "detail";
  const QString text = Read(examlog::Path());
  EXPECT_TRUE(text.contains("INFO exam.testroom: an event"));
  EXPECT_TRUE(text.contains("WARN exam.testroom: a failure"));
  EXPECT_FALSE(text.contains("detail"));
}

TEST(ExamLogFile, IsRotatedAndBounded) {
  QTemporaryDir dir;
  Installed log;
  examlog::Options options;
  options.maxBytes = 2000;
  options.keep = 2;
  ASSERT_TRUE(examlog::Open({dir.path()}, options));
  for (int i = 0; i < 500; ++i) qCInfo(lcTestRoom) << "event" << i;
  // One message longer than a whole file is cut to fit.
  qCInfo(lcTestRoom).noquote() << QString(5000, 'x');
  qCInfo(lcTestRoom) << "last";
  const QDir folder(dir.path());
  const QStringList files = folder.entryList({"exam.log*"}, QDir::Files, QDir::Name);
  EXPECT_EQ(files, (QStringList{"exam.log", "exam.log.1", "exam.log.2"}));
  for (const QString& name : files)
    EXPECT_LE(QFileInfo(folder.filePath(name)).size(), 2000) << name.toStdString();
  EXPECT_TRUE(Read(folder.filePath("exam.log")).contains("event last") ||
              Read(folder.filePath("exam.log")).contains("last"));
  // The newest events are kept, the oldest went.
  EXPECT_TRUE(Read(folder.filePath("exam.log.2")).contains("event 499") ||
              Read(folder.filePath("exam.log.1")).contains("event 499"));
  EXPECT_FALSE(Read(folder.filePath("exam.log.2")).contains("event 0\n"));
}

TEST(ExamLogFile, KeepsWhatWasThereAcrossStarts) {
  QTemporaryDir dir;
  {
    Installed log;
    ASSERT_TRUE(examlog::Open({dir.path()}));
    qCInfo(lcTestRoom) << "first run";
  }
  Installed log;
  ASSERT_TRUE(examlog::Open({dir.path()}));
  qCInfo(lcTestRoom) << "second run";
  const QString text = Read(examlog::Path());
  EXPECT_TRUE(text.contains("first run"));
  EXPECT_TRUE(text.contains("second run"));
}

TEST(ExamLogScrub, NoPasswordAndOneLine) {
  Installed log;
  examlog::AddSecret(QString::fromUtf8("pass01"));
  examlog::AddSecret(QString::fromUtf8("密码很长"));
  struct Case {
    const char* message;
    const char* written;
  } cases[] = {
      {"login with pass01", "login with ***"},
      {"GET http://h/cgi-bin/loadhtml/db/exampaper/u01/pass01/examid:3 failed",
       "GET http://h/cgi-bin/loadhtml/db/exampaper/u01/***/examid:3 failed"},
      // A short one is not a secret everywhere, but where addresses and forms carry it.
      {"http://h/cgi-bin/loadhtml/db/userMsg/u01/ab1",
       "http://h/cgi-bin/loadhtml/db/userMsg/u01/***"},
      {"user=u01&passwd=ab1&database=db", "user=u01&passwd=***&database=db"},
      {"form 密码很长 and %C3%DC%C2%EB%BA%DC%B3%A4", "form *** and ***"},
      {"pass%30%31 stays? no: pass01%20", "pass%30%31 stays? no: ***%20"},
      {"GL Type: disabled\n\nSurface Type: OpenGL\r\n", "GL Type: disabled | Surface Type: OpenGL"},
      {"no secret, 10 questions", "no secret, 10 questions"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(examlog::Scrub(QString::fromUtf8(c.message)).toStdString(), c.written) << c.message;
}

TEST(ExamLogFile, NowhereToWriteLeavesTheTerminal) {
  QTemporaryDir dir;
  Installed log;
  EXPECT_FALSE(examlog::Open({dir.filePath("none"), QString()}));
  EXPECT_TRUE(examlog::Path().isEmpty());
  qCInfo(lcTestRoom) << "still handled";  // reaches the terminal, and nothing breaks
}

}  // namespace

}  // namespace exam
