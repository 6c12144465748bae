#pragma once
// The page scripts the views inject at document creation (resources/*.js, compiled in).
#include <QString>
#include <QWebEngineScript>

class QWebEnginePage;

namespace exam {

// The script from the resource, with the process's secret put in, for the given world.
QWebEngineScript PageScript(const QString& name, const QString& resource, bool subFrames,
                            quint32 world);

// The page scripts of a view. They belong to the page, not the profile: the engine gives a
// renderer that replaces a dead one the page's scripts, but not the profile's.
void InsertPageScripts(QWebEnginePage* page);
// Takes out the candidate's aids (file inputs that give their paths, larger options), leaving
// the view's own reads: for a view whose pages only post their forms.
void RemoveCandidateScripts(QWebEnginePage* page);

// The scripts are compiled into the browser's static library; this names them for the linker.
void InitPageScripts();

}  // namespace exam
