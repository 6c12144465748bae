#pragma once
// End-to-end support: the real exam-server binary from bin/, on a free 127.0.0.1 port,
// with its data file in a temporary folder, seeded from demo/ or from the test's own
// candidates and papers; stopped when the object goes. And scripts and input for the
// window's real views.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <map>
#include <string>

#include "browser/webengine_view.h"
#include "chosen_files.h"
#include "fake_services.h"
#include "qtkit/qtext.h"
#include "util/gbk.h"
#include "view_input.h"

#ifndef EXAM_SOURCE_DIR
#define EXAM_SOURCE_DIR "."
#endif

namespace exam {

class ExamServer {
 public:
  ExamServer() : m_data(m_dir.filePath("exam.sqlite")) {}
  ~ExamServer() { stop(); }
  ExamServer(const ExamServer&) = delete;
  ExamServer& operator=(const ExamServer&) = delete;

  static QString binary() {
    return QString::fromStdString(Utf8FromGbk(BinFolder())) + "/exam-server";
  }
  static QString demoFolder() { return QStringLiteral(EXAM_SOURCE_DIR "/demo"); }
  static bool available() { return QFile::exists(binary()); }

  // Candidates as CSV lines user,password,name,department,database (UTF-8). Few key
  // derivation rounds: the tests log in often.
  bool addCandidates(const std::string& csvUtf8) {
    const QString csv = m_dir.filePath(QString("candidates%1.csv").arg(m_files++));
    if (!write(csv, QByteArray::fromStdString(csvUtf8))) return false;
    return admin({"import-candidates", "--data", m_data, "--kdf-iterations", "1000", csv});
  }
  // A paper (GBK bytes) for the examination (department) in the database.
  bool addPaper(const std::string& database, const std::string& exam, const std::string& paperGbk) {
    const QString file = m_dir.filePath(QString("paper%1.htm").arg(m_files++));
    if (!write(file, QByteArray::fromStdString(paperGbk))) return false;
    return admin({"import-paper", "--data", m_data, "--database", QString::fromStdString(database),
                  "--exam", QString::fromStdString(exam), file});
  }
  // The demo's own data, as scripts/demo seeds it: demo/candidates.csv (GBK) and every
  // demo/papers/NNN-*.htm as the paper of examination NNN in database zododi.
  bool seedFromDemo() {
    const QDir demo(demoFolder());
    if (!admin({"import-candidates", "--data", m_data, "--encoding", "gbk", "--kdf-iterations",
                "1000", demo.filePath("candidates.csv")}))
      return false;
    const QDir papers(demo.filePath("papers"));
    const QStringList files = papers.entryList({"*.htm"}, QDir::Files);
    for (const QString& file : files) {
      if (!admin({"import-paper", "--data", m_data, "--database", "zododi", "--exam",
                  file.section('-', 0, 0), papers.filePath(file)}))
        return false;
    }
    m_static = demo.filePath("static");
    return !files.isEmpty();
  }

  // Starts serving; false when the server does not say where it listens within 10 s.
  // Started again after stop(), it listens on the same port, as a school's server does
  // after an outage.
  bool start() {
    // EXAM_E2E_HTTPS=1: the same tests over HTTPS, the window pinning the server's certificate.
    if (!https && qEnvironmentVariableIsSet("EXAM_E2E_HTTPS") && !serveSelfSigned()) return false;
    m_process.setProgram(binary());
    QStringList args{"serve", "--data", m_data, "--port", QString::number(m_port)};
    if (quiet) args << "--quiet";
    if (!m_static.isEmpty()) args << "--static" << m_static;
    args << serveArgs << m_tlsArgs;
    m_process.setArguments(args);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setProcessEnvironment(environment);
    m_process.start();
    if (!m_process.waitForStarted(10000)) return false;
    QByteArray out;
    const bool said = QTest::qWaitFor(
        [&] {
          out += m_process.readAllStandardOutput();
          return out.contains('\n') || m_process.state() != QProcess::Running;
        },
        10000);
    const QRegularExpressionMatch m =
        QRegularExpression("listening on 127\\.0\\.0\\.1:(\\d+)").match(QString(out));
    if (!said || !m.hasMatch()) return false;
    m_port = m.captured(1).toInt();
    return m_port > 0;
  }
  void stop() {
    if (m_process.state() == QProcess::NotRunning) return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
      m_process.kill();
      m_process.waitForFinished(5000);
    }
  }

  // More options of serve (--body-limit, say), and its environment, for the next start.
  QStringList serveArgs;
  // Without it the server logs every request on its error output (requestLog()).
  bool quiet = true;

  // Serves HTTPS from the next start with a certificate from 'exam-server make-cert' for
  // 127.0.0.1; its fingerprint is what workstations pin.
  bool serveSelfSigned() {
    QByteArray out;
    if (!run({"make-cert", "--host", "localhost", "--ip", "127.0.0.1", "--out", m_dir.path()}, out))
      return false;
    const QRegularExpressionMatch m =
        QRegularExpression("fingerprint=(sha256:[0-9A-F:]+)").match(QString(out));
    if (!m.hasMatch()) return false;
    serveWith(m_dir.filePath("exam-server.crt"), m_dir.filePath("exam-server.key"));
    fingerprint = m.captured(1).toStdString();
    PinnedFingerprint() = fingerprint;
    return true;
  }
  // Serves HTTPS from the next start with these PEM files.
  void serveWith(const QString& certFile, const QString& keyFile) {
    m_tlsArgs = {"--tls-cert", certFile, "--tls-key", keyFile};
    https = true;
  }
  bool https = false;
  Text fingerprint;  // of serveSelfSigned()'s certificate
  // The fingerprint of the last self-signed server, which LogIn pins for an https:// host.
  static Text& PinnedFingerprint() {
    static Text pinned;
    return pinned;
  }
  // What the server logged so far (one line per request, unless quiet).
  QString requestLog() {
    m_log += QString::fromUtf8(m_process.readAllStandardError());
    return m_log;
  }
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();

  int port() const { return m_port; }
  // The address as a candidate types it.
  Text host() const {
    return (https ? "https://127.0.0.1:" : "127.0.0.1:") + std::to_string(m_port);
  }
  QString folder() const { return m_dir.path(); }
  // The address as the client makes it whole ("http://" in front unless a scheme is there).
  Text url() const { return (https ? "" : "http://") + host(); }
  QString dataFile() const { return m_data; }
  QString lastError() const { return m_error; }

  // Runs an administration command; its output goes to lastError() on failure.
  bool admin(const QStringList& args) {
    QByteArray out;
    return run(args, out);
  }
  // The same, with what it printed.
  bool run(const QStringList& args, QByteArray& out) {
    QProcess p;
    p.start(binary(), args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
      m_error = QString::fromUtf8(p.readAllStandardError() + p.readAllStandardOutput());
      return false;
    }
    out = p.readAllStandardOutput();
    return true;
  }

 private:
  static bool write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
  }

  QTemporaryDir m_dir;
  QString m_data;
  QProcess m_process;
  int m_port = 0;
  int m_files = 0;
  QString m_error;
  QString m_static;
  QString m_log;
  QStringList m_tlsArgs;  // kept apart from serveArgs, which tests set anew
};

// Scripts and simulated input on the real views of a window.
using view_input::Click;
using view_input::Input;
using view_input::Js;
using view_input::Type;
using view_input::Web;

// The newest answer the server stores for each document number of the user, from its export.
struct StoredAnswer {
  QString kind;
  QString answer;
  QByteArray attachment;
  QString fileName;
  // What was stored: a text in GBK, or the file's bytes.
  QByteArray bytes() const {
    if (kind == "file") return attachment;
    const Text gbk = GbkFromUtf8(answer.toStdString());
    return QByteArray(gbk.data(), static_cast<qsizetype>(gbk.size()));
  }
};

// By document number; empty, with the reason in error, when the export fails. With a
// database, the user's answers in that database only.
inline std::map<QString, StoredAnswer> StoredAnswers(ExamServer& server, const QString& user,
                                                     QString& error,
                                                     const QString& database = QString()) {
  QTemporaryDir out;
  std::map<QString, StoredAnswer> result;
  if (!server.admin(
          {"export", "--data", server.dataFile(), "--out", out.path(), "--format", "json"})) {
    error = "export failed: " + server.lastError();
    return result;
  }
  QFile file(out.filePath("answers.json"));
  if (!file.open(QIODevice::ReadOnly)) {
    error = "no answers.json";
    return result;
  }
  for (const QJsonValue& candidate : QJsonDocument::fromJson(file.readAll()).array()) {
    if (candidate["user"].toString() != user) continue;
    if (!database.isEmpty() && candidate["database"].toString() != database) continue;
    for (const QJsonValue& a : candidate["answers"].toArray()) {
      StoredAnswer s;
      s.kind = a["kind"].toString();
      s.fileName = a["file_name"].toString();
      s.answer = a["answer"].toString();
      if (s.kind == "file") {
        QFile attachment(out.filePath(a["attachment"].toString()));
        if (attachment.open(QIODevice::ReadOnly)) s.attachment = attachment.readAll();
      }
      result[a["doc_no"].toString()] = s;
    }
  }
  return result;
}

// Logs in to database zododi of the server at host as the candidate would.
inline void LogIn(TForm1& f, const Text& host, const Text& user, const Text& password) {
  if (host.rfind("https://", 0) == 0 && !ExamServer::PinnedFingerprint().empty())
    f.useServerTrust(TrustFromSettings(ExamServer::PinnedFingerprint(), "", ""));
  SetEditText(f.EditServerIP, host);
  SetEditText(f.EditLogname, user);
  SetEditText(f.EditPwd, password);
  SetEditText(f.EditDB, "zododi");
  f.ButtonLoginClick();
  ASSERT_EQ(f.Panelloginmsg->caption(), "loginsuccess");
  ASSERT_TRUE(f.session().ExamRunning);
}
// Question n by its number and Enter.
inline void GoTo(TForm1& f, const Text& n) {
  SetEditText(f.EditNo, n);
  f.EditNoKeyDown(13);
  ASSERT_EQ(f.page().CurrentQuestionId, n);
}

// The converter beside the window's program folder, as an installation has it.
inline bool InstallConverter(const Text& exeDir) {
  const QString real = QString::fromStdString(Utf8FromGbk(BinFolder())) + "/msgview";
  const QString mine = QString::fromStdString(Utf8FromGbk(exeDir)) + "/msgview";
  return QFile::exists(real) && (QFile::exists(mine) || QFile::copy(real, mine));
}

// On a page with the demo's upload input: work.txt ("my work") made in the documents folder
// and chosen through the chooser; the page's script copies its real path into c2path.
inline void AttachWork(TForm1& f, const Text& documents) {
  const QString attachment = QString::fromStdString(Utf8FromGbk(documents)) + "/work.txt";
  {
    QFile file(attachment);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("my work");
  }
  const ChosenFiles files({attachment});
  Click(f.WBAns, "#upfile");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return Js(f.WBAns, "document.getElementById('c2path').value").contains("work.txt"); },
      5000));
}

// The server seeded from demo/; what a test adds of its own comes before StartWithConverter.
inline void SeedFromDemo(ExamServer& server) {
  ASSERT_TRUE(ExamServer::available()) << "exam-server is not built";
  ASSERT_TRUE(server.seedFromDemo()) << server.lastError().toStdString();
}

// The server started, and the converter beside the window's program folder.
inline void StartWithConverter(ExamServer& server, const Text& exeDir) {
  ASSERT_TRUE(server.start());
  ASSERT_TRUE(InstallConverter(exeDir));
}

}  // namespace exam
