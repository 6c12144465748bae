#pragma once
// The dialog in which the candidate picks the file of an upload page.
#include <QString>
#include <QStringList>
#include <functional>

class QFileDialog;
class QWidget;

namespace exam {

// Opens in the candidate's documents folder (or at the file chosen before), never in the
// program's folder; Qt's own dialog, read-only (nothing renamed, deleted or made), its dates
// in the window's language like its headers. The files chosen, or none when cancelled.
QStringList ChooseFilesToUpload(QWidget* parent, const QStringList& oldFiles, bool multiple);

// What a view's page asks when one of its file inputs is clicked: the window to open over,
// the files chosen before and whether several may be chosen; the chosen paths (empty:
// cancelled). ChooseFilesToUpload unless whoever makes the view hands another.
using FileChooser =
    std::function<QStringList(QWidget* parent, const QStringList& oldFiles, bool multiple)>;

// Paths the dialog never lists (the answer folder, the log and its older files): a candidate
// must not come upon them there.
void SetUploadHiddenPaths(const QStringList& paths);

// The folder the dialog starts in when nothing was chosen before.
QString UploadStartFolder();

}  // namespace exam
