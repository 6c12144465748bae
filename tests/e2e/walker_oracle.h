#pragma once
// What the people after the candidate read of a walk: the invigilator's live state, the
// export's marking table and report of the candidate, the stored history. The walk compares
// its model with each of them, so that a fault anywhere between the page and the marker
// fails it.
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include "e2e_receipt.h"
#include "e2e_support.h"

namespace exam {

namespace walker {

// The password of the live page, set on the walk's server before it starts.
constexpr const char* kInvigilatorPassword = "walker-invigilator-1";
bool SetInvigilatorPassword(ExamServer& server, QString& error);

// The candidate's line of the live state, as the page's own refresh reads it; empty, with
// the reason in error, when there is none.
QJsonObject LiveRow(ExamServer& server, const QString& database, const QString& user,
                    QString& error);

// The export's reading of one candidate's examination.
struct Exported {
  // marking.csv, read by the names of its columns: the candidate's rows by doc_no (the row
  // of the question itself, when other rows share its doc_no).
  QMap<QString, QMap<QString, QString>> rows;
  QString report;  // report.html
  QString folder;  // the examination's folder in the export
  // The bytes of a file the table names (relative to the export's top).
  QByteArray file(const QString& relative) const;
  QString top;
};

// Runs the export into dir and reads the candidate's part of it; false, with the reason in
// error, when the export or its files fail.
bool ReadExport(ExamServer& server, const QString& dir, const QString& database,
                const QString& exam, const QString& user, Exported& out, QString& error);

// How many times each doc_no of the candidate was stored, over the whole history.
QMap<QString, int> StoredTimes(ExamServer& server, const QString& database, const QString& user,
                               QString& error);

// A CSV text's records (their cells: CsvCells), a quoted line break kept inside its cell.
QStringList CsvRecords(const QString& text);

}  // namespace walker

}  // namespace exam
