#pragma once
// How the view's own page scripts speak to the host: console messages and prompts that carry
// the process's secret, which no page script can read from its world.
#include <QString>
#include <QWebEngineScript>

namespace exam {

// The secret of this process, put by the view's own scripts in every message to the host.
const QString& ProcessSecret();
// A message of the view's scripts: the reserved prefix, the secret and what it says.
QString ViewMessage(const char* what);

// Every message in the view's form starts so; one without the right secret is refused.
inline const QString kReservedPrefix = QStringLiteral("\u0001exam:");
// A query of the main world's file inputs: it answers only what the page may read anyway.
inline const QString kChosenFilesPrompt = QStringLiteral("\u0001exam:chosen-files");
// The world of the view's own scripts and reads.
constexpr quint32 kViewWorld = QWebEngineScript::ApplicationWorld;

}  // namespace exam
