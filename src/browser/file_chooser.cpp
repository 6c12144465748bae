#include "browser/file_chooser.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLocale>
#include <QSortFilterProxyModel>
#include <QStandardPaths>
#include <QTreeView>

namespace exam {

namespace {

// Paths the chooser never lists.
QStringList& HiddenPaths() {
  static QStringList paths;
  return paths;
}

// Qt's file model writes dates, sizes and the folders' kind in the desktop's language,
// whatever the window speaks; these are written in the program's own (QLocale's default).
// The answer folder and the log are left out of the listing.
class LocalDates : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (!files) return true;
    const QString path =
        QFileInfo(files->filePath(files->index(row, 0, parent))).absoluteFilePath();
    for (const QString& hidden : HiddenPaths()) {
      // The log's older files (exam.log.1, ...) go with it.
      if (path == hidden || path.startsWith(hidden + QLatin1Char('.'))) return false;
    }
    return true;
  }

 public:
  QVariant data(const QModelIndex& index, int role) const override {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (role != Qt::DisplayRole || !files) return QSortFilterProxyModel::data(index, role);
    const QModelIndex source = mapToSource(index);
    const QLocale here;
    switch (index.column()) {
      case 1:
        if (files->isDir(source)) break;
        if (files->size(source) < 1024)
          return here.toString(files->size(source)) + QString::fromUtf8(" 字节");
        return here.formattedDataSize(files->size(source), 1, QLocale::DataSizeTraditionalFormat);
      case 2:
        if (files->isDir(source)) return QString::fromUtf8("文件夹");
        break;
      case 3: {
        const QDateTime when = files->lastModified(source);
        if (when.isValid()) return here.toString(when, QStringLiteral("yyyy/M/d H:mm"));
        break;
      }
      default:
        break;
    }
    return QSortFilterProxyModel::data(index, role);
  }
};

}  // namespace

QString UploadStartFolder() {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!documents.isEmpty() && QDir(documents).exists()) return documents;
  return QDir::homePath();
}

void SetUploadHiddenPaths(const QStringList& paths) {
  HiddenPaths().clear();
  for (const QString& p : paths)
    if (!p.isEmpty()) HiddenPaths() << QFileInfo(p).absoluteFilePath();
}

QStringList ChooseFilesToUpload(QWidget* parent, const QStringList& oldFiles, bool multiple) {
  QFileDialog dialog(parent);
  // The desktop's own dialog would follow its locale, and would let files be renamed or
  // deleted; Qt's follows the program's and can be read-only. Chosen first: the dialog
  // builds its widgets then, and the folder set below must reach them.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  // Choosing a file changes nothing: no renaming, deleting or new folders here.
  dialog.setOption(QFileDialog::ReadOnly);
  // Its menu offers a new folder while the button for it is shown, whatever the option says.
  if (auto* button = dialog.findChild<QWidget*>(QStringLiteral("newFolderButton"))) button->hide();
  if (auto* action = dialog.findChild<QAction*>(QStringLiteral("qt_new_folder_action")))
    action->setEnabled(false);
  {
    dialog.setProxyModel(new LocalDates(&dialog));
    // Wide enough for the names and whole dates.
    dialog.resize(qMax(dialog.width(), 720), qMax(dialog.height(), 440));
    if (auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView")))
      details->header()->setSectionResizeMode(3, QHeaderView::ResizeToContents);
  }
  dialog.setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // The engine may hand an empty or relative name (the current folder's): only a file
  // chosen before, by its full path, says where to start.
  const QString earlier = oldFiles.isEmpty() ? QString() : oldFiles.first();
  const QFileInfo before(earlier);
  if (!earlier.isEmpty() && before.isAbsolute() && before.isFile()) {
    dialog.setDirectory(before.dir());
    dialog.selectFile(before.fileName());
  } else {
    dialog.setDirectory(UploadStartFolder());
  }
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

}  // namespace exam
