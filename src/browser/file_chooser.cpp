#include "browser/file_chooser.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QStandardPaths>

namespace {

// Qt's file model writes dates in the desktop's locale, whatever the window speaks; this
// writes them in the program's own (QLocale's default).
class LocalDates : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;
  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::DisplayRole && index.column() == 3) {
      if (const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel())) {
        const QDateTime when = files->lastModified(mapToSource(index));
        if (when.isValid()) return QLocale().toString(when, QLocale::ShortFormat);
      }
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
  dialog.setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  const QFileInfo before(oldFiles.isEmpty() ? QString() : oldFiles.first());
  if (!oldFiles.isEmpty() && before.dir().exists()) {
    dialog.setDirectory(before.dir());
    dialog.selectFile(before.fileName());
  } else {
    dialog.setDirectory(UploadStartFolder());
  }
#ifndef _WIN32
  // The desktop's own dialog would follow its locale; Qt's follows the program's.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setProxyModel(new LocalDates(&dialog));
#endif
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}
