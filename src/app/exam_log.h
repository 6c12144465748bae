#pragma once
// The client's log: every message of Qt's logging goes through one handler that writes it,
// one line per message, to a file that is rotated and bounded in size. The "exam.*"
// categories are always written from info up; what the HTML engine and Qt print at start
// goes there too, and the terminal keeps only what a person must see.
#include <QLoggingCategory>
#include <QString>
#include <QStringList>

namespace exam {

// The program's own events: start, version, end, error boxes.
Q_DECLARE_LOGGING_CATEGORY(lcExamApp)
// The login attempt and its result, the paper received.
Q_DECLARE_LOGGING_CATEGORY(lcExamLogin)

namespace examlog {

struct Options {
  qint64 maxBytes = 512 * 1024;  // one file; the oldest lines go to the next older file
  int keep = 2;                  // older files kept beside the current one
  QString fileName = QStringLiteral("exam.log");
};

// Installs the handler. Until Open() finds a file, messages wait in memory (the first few
// hundred), so that the engine's start-up messages reach the file too.
void Install();
// Opens the log in the first of the folders that can be written; false when none can,
// and the messages go to the terminal instead.
bool Open(const QStringList& folders, const Options& options = {});
// The file written, or empty.
QString Path();
// A text that must never reach the log (the password): it is written as "***".
void AddSecret(const QString& secret);
// Removes the handler and closes the file (tests; the program keeps it until its end).
void Uninstall();

// What the handler does to a message before writing it, for tests: secrets and the
// password segments of server URLs become "***", line breaks become " | ".
QString Scrub(const QString& message);

}  // namespace examlog

}  // namespace exam
