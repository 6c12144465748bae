#pragma once
// The hand-in's receipt where the server shows it: the invigilator's live state and the
// export's marking tables; and the end box that names it.
#include <QDirIterator>

#include "e2e_support.h"
#include "http/http_client.h"
#include "submit/texts.h"
#include "util/text.h"

namespace exam {

// The cells of one CSV line (quoted cells may hold commas and doubled quotes).
inline QStringList CsvCells(const QString& line) {
  QStringList cells{QString()};
  bool quoted = false;
  for (qsizetype i = 0; i < line.size(); ++i) {
    const QChar c = line[i];
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      cells.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      cells << QString();
    } else {
      cells.back() += c;
    }
  }
  return cells;
}

// The user's receipt in every row of his examination's marking.csv; rows counts them, and
// every row must carry the same one (else the result is "<differs>").
inline QString ExportedReceipt(ExamServer& server, const QString& user, int& rows) {
  QTemporaryDir out;
  rows = 0;
  if (!server.admin({"export", "--data", server.dataFile(), "--out", out.path()}))
    return "<export failed: " + server.lastError() + ">";
  QString receipt;
  QDirIterator it(out.path(), {"marking.csv"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QFile file(it.next());
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QStringList lines = QString::fromUtf8(file.readAll()).split("\r\n");
    const qsizetype column = CsvCells(lines.value(0)).indexOf("交卷回执");
    for (const QString& line : lines.mid(1)) {
      const QStringList cells = CsvCells(line);
      if (column < 0 || cells.value(2) != user) continue;
      if (rows++ > 0 && cells.value(column) != receipt) return "<differs>";
      receipt = cells.value(column);
    }
  }
  return receipt;
}

// The user's receipt on the invigilator's live state (the page's own refresh).
inline QString LiveReceipt(ExamServer& server, const QString& user) {
  QProcess set;
  set.start(ExamServer::binary(), {"invigilator-password", "--data", server.dataFile()});
  set.write("e2e-invigilator-7\n");
  set.closeWriteChannel();
  if (!set.waitForFinished(30000) || set.exitCode() != 0) return "<no password set>";
  HttpClient http;
  const Text base = server.url();
  // Over HTTPS the live page is asked as the window asks: the server's certificate pinned.
  if (server.https) {
    const Text pinned =
        server.fingerprint.empty() ? ExamServer::PinnedFingerprint() : server.fingerprint;
    http.trust = TrustFromSettings(pinned, "", "");
  }
  try {
    FormPart password;
    password.name = "password";
    password.value = "e2e-invigilator-7";
    try {
      http.postMultipart(base + "/invigilator/login", {password});
    } catch (const HttpError&) {
      // 303 to the page: the session's cookie came with it
    }
    const Text state = http.get(base + "/invigilator/state");
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray(state.data(), static_cast<qsizetype>(state.size())));
    for (const QJsonValue& exam : doc["exams"].toArray())
      for (const QJsonValue& c : exam["candidates"].toArray())
        if (c["user"].toString() == user) return c["receipt"].toString();
  } catch (const HttpError& e) {
    return QString("<") + e.what() + ">";
  }
  return "<no such candidate>";
}

// The end box after a hand-in with that receipt.
inline Text EndBoxWithReceipt(const QString& receipt, int answers) {
  return submit_texts::ExamOver() + "\r\n" + submit_texts::ReceiptHead() + receipt.toStdString() +
         ReplaceAll(submit_texts::ReceiptCount(), "%1", IntText(answers));
}

}  // namespace exam
