#include "browser/page_scripts.h"

#include <QFile>
#include <QWebEnginePage>
#include <QWebEngineScriptCollection>

#include "browser/browser_view.h"
#include "browser/page_messages.h"

// Q_INIT_RESOURCE declares the resource's initialiser where it is used: at global scope.
static void InitPageScriptsResource() { Q_INIT_RESOURCE(page_scripts); }

namespace exam {

void InitPageScripts() { InitPageScriptsResource(); }

namespace {

QString ResourceText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw BrowserError("page script missing: " + path.toStdString());
  return QString::fromUtf8(file.readAll());
}

}  // namespace

QWebEngineScript PageScript(const QString& name, const QString& resource, bool subFrames,
                            quint32 world) {
  QWebEngineScript script;
  script.setName(name);
  script.setSourceCode(ResourceText(resource)
                           .replace(QStringLiteral("  // @CHOSEN_PATHS@\n"),
                                    ResourceText(QStringLiteral(":/scripts/chosen_paths.js")))
                           .replace(QStringLiteral("@EXAM_SECRET@"), ProcessSecret()));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(world);
  script.setRunsOnSubFrames(subFrames);
  return script;
}

void InsertPageScripts(QWebEnginePage* page) {
  QWebEngineScriptCollection& scripts = page->scripts();
  scripts.insert(PageScript(QStringLiteral("exam-serialize"),
                            QStringLiteral(":/scripts/serialize.js"), true, kViewWorld));
  // Main world: the file input's value getter must be the one page scripts call.
  scripts.insert(PageScript(QStringLiteral("exam-file-inputs"),
                            QStringLiteral(":/scripts/file_inputs.js"), true,
                            QWebEngineScript::MainWorld));
  scripts.insert(PageScript(QStringLiteral("exam-options"), QStringLiteral(":/scripts/options.js"),
                            true, kViewWorld));
}

void RemoveCandidateScripts(QWebEnginePage* page) {
  QWebEngineScriptCollection& scripts = page->scripts();
  for (const char* name : {"exam-file-inputs", "exam-options"})
    for (const QWebEngineScript& s : scripts.find(QString::fromLatin1(name))) scripts.remove(s);
}

}  // namespace exam
