#include "browser/file_chooser.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QStandardPaths>
#include <QTreeView>

namespace exam {

namespace {

// Qt's file model writes dates, sizes and the folders' kind in the desktop's language,
// whatever the window speaks; these are written in the program's own (QLocale's default).
class LocalDates : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;
  QVariant data(const QModelIndex& index, int role) const override {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (role != Qt::DisplayRole || !files) return QIdentityProxyModel::data(index, role);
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
    return QIdentityProxyModel::data(index, role);
  }
};

}  // namespace

QString UploadStartFolder() {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!documents.isEmpty() && QDir(documents).exists()) return documents;
  return QDir::homePath();
}

QStringList ChooseFilesToUpload(QWidget* parent, const QStringList& oldFiles, bool multiple) {
  QFileDialog dialog(parent);
#ifndef _WIN32
  // The desktop's own dialog would follow its locale; Qt's follows the program's. Chosen
  // first: the dialog builds its widgets then, and the folder set below must reach them.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setProxyModel(new LocalDates(&dialog));
  // Wide enough for the names and whole dates.
  dialog.resize(qMax(dialog.width(), 720), qMax(dialog.height(), 440));
  if (auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView")))
    details->header()->setSectionResizeMode(3, QHeaderView::ResizeToContents);
#endif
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
