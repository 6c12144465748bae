#include "walker_oracle.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include "http/http_client.h"

namespace exam {

namespace walker {

bool SetInvigilatorPassword(ExamServer& server, QString& error) {
  QProcess set;
  set.start(ExamServer::binary(), {"invigilator-password", "--data", server.dataFile()});
  set.write(QByteArray(kInvigilatorPassword) + "\n");
  set.closeWriteChannel();
  if (set.waitForFinished(30000) && set.exitStatus() == QProcess::NormalExit && set.exitCode() == 0)
    return true;
  error = "invigilator-password: " + QString::fromUtf8(set.readAllStandardError());
  return false;
}

QJsonObject LiveRow(ExamServer& server, const QString& database, const QString& user,
                    QString& error) {
  HttpClient http;
  const Text base = "http://" + server.host();
  try {
    FormPart password;
    password.name = "password";
    password.value = kInvigilatorPassword;
    try {
      http.postMultipart(base + "/invigilator/login", {password});
    } catch (const HttpError&) {
      // The reply is a redirect to the page; the session's cookie came with it.
    }
    const Text state = http.get(base + "/invigilator/state");
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray(state.data(), static_cast<qsizetype>(state.size())));
    for (const QJsonValue& exam : doc["exams"].toArray())
      for (const QJsonValue& c : exam["candidates"].toArray())
        if (c["user"].toString() == user && c["database"].toString() == database)
          return c.toObject();
    error = "the live state has no line for " + database + "/" + user;
  } catch (const HttpError& e) {
    error = QString("the live state cannot be read: ") + e.what();
  }
  return {};
}

QStringList CsvRecords(const QString& text) {
  QStringList out{QString()};
  bool quoted = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == '"') quoted = !quoted;
    if (!quoted && c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out << QString();
      ++i;
      continue;
    }
    out.back() += c;
  }
  if (out.back().isEmpty()) out.removeLast();
  return out;
}

QByteArray Exported::file(const QString& relative) const {
  QFile f(QDir(top).filePath(relative));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

namespace {

QString ReadUtf8(const QString& path, bool& ok) {
  QFile f(path);
  ok = f.open(QIODevice::ReadOnly);
  QByteArray b = ok ? f.readAll() : QByteArray();
  if (b.startsWith("\xEF\xBB\xBF")) b.remove(0, 3);
  return QString::fromUtf8(b);
}

}  // namespace

bool ReadExport(ExamServer& server, const QString& dir, const QString& database,
                const QString& exam, const QString& user, Exported& out, QString& error) {
  if (!server.admin({"export", "--data", server.dataFile(), "--out", dir})) {
    error = "export failed: " + server.lastError();
    return false;
  }
  out.top = dir;
  out.folder = database + "-" + exam;
  bool ok = false;
  const QString table = ReadUtf8(QDir(dir).filePath(out.folder + "/marking.csv"), ok);
  if (!ok) {
    error = "the export has no " + out.folder + "/marking.csv";
    return false;
  }
  const QStringList records = CsvRecords(table);
  const QStringList head = CsvCells(records.value(0));
  for (const char* needed : {"考生号", "题号", "doc_no"}) {
    if (!head.contains(QString::fromUtf8(needed))) {
      error = "marking.csv has no column " + QString::fromUtf8(needed);
      return false;
    }
  }
  for (const QString& record : records.mid(1)) {
    const QStringList cells = CsvCells(record);
    QMap<QString, QString> row;
    for (qsizetype i = 0; i < head.size(); ++i) row[head[i]] = cells.value(i);
    if (row.value("考生号") != user) continue;
    const QString doc = row.value("doc_no");
    // Rows of a question's fields carry its number with a suffix ("4(1)", "4(2)"): their typed
    // texts together are the question's; a row of the number alone is the question's own.
    const bool own = !row.value("题号").contains('(');
    const QString typed = QString::fromUtf8("作答文字");
    if (own || !out.rows.contains(doc)) {
      out.rows[doc] = row;
    } else if (out.rows[doc].value("题号").contains('(')) {
      QString& kept = out.rows[doc][typed];
      kept += (kept.isEmpty() || row.value(typed).isEmpty() ? "" : " ") + row.value(typed);
    }
  }
  out.report = ReadUtf8(QDir(dir).filePath(out.folder + "/" + user + "/report.html"), ok);
  if (!ok) {
    error = "the export has no report for " + user;
    return false;
  }
  return true;
}

QMap<QString, int> StoredTimes(ExamServer& server, const QString& database, const QString& user,
                               QString& error) {
  QMap<QString, int> times;
  QTemporaryDir out;
  if (!server.admin({"export", "--data", server.dataFile(), "--out", out.path(), "--format", "json",
                     "--history"})) {
    error = "export --history failed: " + server.lastError();
    return times;
  }
  QFile file(out.filePath("answers.json"));
  if (!file.open(QIODevice::ReadOnly)) {
    error = "no answers.json in the history's export";
    return times;
  }
  for (const QJsonValue& c : QJsonDocument::fromJson(file.readAll()).array()) {
    if (c["user"].toString() != user || c["database"].toString() != database) continue;
    for (const QJsonValue& a : c["answers"].toArray()) ++times[a["doc_no"].toString()];
  }
  return times;
}

}  // namespace walker

}  // namespace exam
