#include "app/exam_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "util/gbk.h"
#include "util/process.h"

namespace exam {

Q_LOGGING_CATEGORY(lcExamApp, "exam.app")
Q_LOGGING_CATEGORY(lcExamLogin, "exam.login")
// What the companion programs write to their error output (the converter's notes).
Q_LOGGING_CATEGORY(lcExamChild, "exam.child")

namespace examlog {
namespace {

constexpr int kWaitingLines = 500;

struct LogState {
  QRecursiveMutex mutex;
  bool installed = false;
  bool terminalOnly = false;  // no folder could be written
  QtMessageHandler previous = nullptr;
  QLoggingCategory::CategoryFilter previousFilter = nullptr;
  Options options;
  QString path;
  std::FILE* file = nullptr;
  qint64 size = 0;
  std::vector<QByteArray> waiting;
  QStringList secrets;
};

LogState& State() {
  static LogState* state = new LogState;  // lives on past static destruction: late messages
  return *state;
}

thread_local bool t_writing = false;

bool IsExamCategory(const char* category) {
  return category && qstrncmp(category, "exam.", 5) == 0;
}

void ExamCategoryFilter(QLoggingCategory* category) {
  LogState& s = State();
  if (s.previousFilter) s.previousFilter(category);
  // Whatever the logging rules say, the program's own events from info up are written.
  if (IsExamCategory(category->categoryName())) {
    category->setEnabled(QtInfoMsg, true);
    category->setEnabled(QtWarningMsg, true);
    category->setEnabled(QtCriticalMsg, true);
  }
}

const char* LevelName(QtMsgType type) {
  switch (type) {
    case QtDebugMsg:
      return "DEBUG";
    case QtInfoMsg:
      return "INFO";
    case QtWarningMsg:
      return "WARN";
    case QtCriticalMsg:
      return "ERROR";
    case QtFatalMsg:
      return "FATAL";
  }
  return "?";
}

std::FILE* OpenAppending(const QString& path) {
#ifdef _WIN32
  return _wfopen(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()), L"ab");
#else
  return std::fopen(QFile::encodeName(QDir::toNativeSeparators(path)).constData(), "ab");
#endif
}

void RenameFile(const QString& from, const QString& to) {
  QFile::remove(to);
  QFile::rename(from, to);
}

// exam.log becomes exam.log.1, exam.log.1 becomes exam.log.2, ...; the oldest goes.
void Rotate(LogState& s) {
  if (s.file) std::fclose(s.file);
  s.file = nullptr;
  if (s.options.keep > 0) {
    QFile::remove(s.path + u'.' + QString::number(s.options.keep));
    for (int i = s.options.keep - 1; i >= 1; --i)
      RenameFile(s.path + u'.' + QString::number(i), s.path + u'.' + QString::number(i + 1));
    RenameFile(s.path, s.path + QStringLiteral(".1"));
  } else {
    QFile::remove(s.path);
  }
  s.file = OpenAppending(s.path);
  s.size = 0;
}

void WriteLine(LogState& s, const QByteArray& line) {
  if (!s.file) return;
  if (s.size > 0 && s.size + line.size() > s.options.maxBytes) {
    Rotate(s);
    if (!s.file) return;
  }
  // A message longer than a whole file is cut, so the bound holds.
  const QByteArray fitted = line.size() > s.options.maxBytes
                                ? line.left(qMax<qint64>(1, s.options.maxBytes - 1)) + '\n'
                                : line;
  std::fwrite(fitted.constData(), 1, static_cast<size_t>(fitted.size()), s.file);
  std::fflush(s.file);
  s.size += fitted.size();
}

QString PercentGbk(const QString& text) {
  const Text gbk = GbkFromUtf8(text.toStdString());
  return QString::fromLatin1(
      QByteArray(gbk.data(), static_cast<qsizetype>(gbk.size())).toPercentEncoding());
}

void Handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  LogState& s = State();
  const bool exam = IsExamCategory(context.category);
  // What a person at the terminal must see: failures, and the program's own warnings.
  const bool forTerminal =
      type == QtCriticalMsg || type == QtFatalMsg || (exam && type == QtWarningMsg);
  if (t_writing) {
    // A message raised while writing one: straight to the terminal, never in a loop.
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    return;
  }
  t_writing = true;
  {
    QMutexLocker lock(&s.mutex);
    if (s.terminalOnly) {
      lock.unlock();
      t_writing = false;
      if (s.previous)
        s.previous(type, context, Scrub(message));
      else
        std::fprintf(stderr, "%s\n", Scrub(message).toLocal8Bit().constData());
      return;
    }
    const QByteArray line =
        (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz ")) +
         QString::fromLatin1(LevelName(type)) + u' ' +
         QString::fromLatin1(context.category ? context.category : "default") +
         QStringLiteral(": ") + Scrub(message) + u'\n')
            .toUtf8();
    if (s.file) {
      WriteLine(s, line);
    } else if (static_cast<int>(s.waiting.size()) < kWaitingLines) {
      s.waiting.push_back(line);
    }
  }
  t_writing = false;
  if (forTerminal) std::fprintf(stderr, "exam: %s\n", Scrub(message).toLocal8Bit().constData());
}

}  // namespace

QString Scrub(const QString& message) {
  LogState& s = State();
  QString out = message;
  {
    QMutexLocker lock(&s.mutex);
    for (const QString& secret : s.secrets) {
      out.replace(secret, QStringLiteral("***"));
      out.replace(PercentGbk(secret), QStringLiteral("***"), Qt::CaseInsensitive);
      out.replace(QString::fromLatin1(secret.toUtf8().toPercentEncoding()), QStringLiteral("***"),
                  Qt::CaseInsensitive);
    }
  }
  // The server's addresses carry the password after the user; the login form names it.
  static const QRegularExpression inPath(
      QStringLiteral("(/(?:userMsg|exampaper)/[^/\\s?#\"']*/)[^/\\s?#\"']+"));
  static const QRegularExpression inForm(QStringLiteral("(passwd=)[^&;\\s\"']+"));
  out.replace(inPath, QStringLiteral("\\1***"));
  out.replace(inForm, QStringLiteral("\\1***"));
  // One message, one line.
  out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  static const QRegularExpression breaks(QStringLiteral("\\s*[\r\n]+\\s*"));
  out = out.trimmed();
  out.replace(breaks, QStringLiteral(" | "));
  return out;
}

void Install() {
  LogState& s = State();
  QMutexLocker lock(&s.mutex);
  if (s.installed) return;
  s.installed = true;
  s.terminalOnly = false;
  s.previous = qInstallMessageHandler(Handler);
  s.previousFilter = QLoggingCategory::installFilter(ExamCategoryFilter);
  SetChildErrorSink([](const std::string& line) {
    qCInfo(lcExamChild).noquote() << QString::fromLocal8Bit(line);
  });
}

bool Open(const QStringList& folders, const Options& options) {
  LogState& s = State();
  QMutexLocker lock(&s.mutex);
  if (s.file) std::fclose(s.file);
  s.file = nullptr;
  s.path.clear();
  s.options = options;
  if (s.options.maxBytes < 64) s.options.maxBytes = 64;
  for (const QString& folder : folders) {
    if (folder.isEmpty() || !QDir(folder).exists()) continue;
    const QString candidate = QDir(folder).filePath(options.fileName);
    std::FILE* f = OpenAppending(candidate);
    if (!f) continue;
    s.file = f;
    s.path = candidate;
    std::fseek(f, 0, SEEK_END);
    s.size = std::ftell(f);
    break;
  }
  std::vector<QByteArray> waiting;
  waiting.swap(s.waiting);
  if (!s.file) {
    // Nowhere to write: the terminal has it all, as without a log.
    s.terminalOnly = true;
    for (const QByteArray& line : waiting) std::fputs(line.constData(), stderr);
    return false;
  }
  for (const QByteArray& line : waiting) WriteLine(s, line);
  // The one line the terminal gets: where to look.
  std::fprintf(stderr, "exam: log file %s\n",
               QDir::toNativeSeparators(s.path).toLocal8Bit().constData());
  return true;
}

QString Path() {
  LogState& s = State();
  QMutexLocker lock(&s.mutex);
  return s.path;
}

void AddSecret(const QString& secret) {
  if (secret.isEmpty()) return;
  LogState& s = State();
  QMutexLocker lock(&s.mutex);
  // Short ones would blot out every digit of the log; they still go where URLs and the login
  // form carry them.
  if (secret.size() < 4 || s.secrets.contains(secret)) return;
  s.secrets << secret;
  // Longest first, so that a secret inside another does not leave the rest of it.
  std::sort(s.secrets.begin(), s.secrets.end(),
            [](const QString& a, const QString& b) { return a.size() > b.size(); });
}

void Uninstall() {
  LogState& s = State();
  QMutexLocker lock(&s.mutex);
  if (!s.installed) return;
  qInstallMessageHandler(s.previous);
  SetChildErrorSink({});
  QLoggingCategory::installFilter(s.previousFilter);
  s.installed = false;
  s.terminalOnly = false;
  if (s.file) std::fclose(s.file);
  s.file = nullptr;
  s.path.clear();
  s.waiting.clear();
  s.secrets.clear();
}

}  // namespace examlog

}  // namespace exam
