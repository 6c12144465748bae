// The chooser of an upload page on the real engine: it opens in the candidate's documents
// folder, not the program's; its headers, kinds and dates are Chinese; a second choice
// starts where the first was made.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <functional>

#include "app/language.h"
#include "browser/file_chooser.h"
#include "browser/webengine_view.h"
#include "view_input.h"

namespace exam {

namespace {

struct Seen {
  QString folder;
  QStringList headers;
  QStringList row;    // the cells of the row named as asked
  QStringList names;  // every row's name
  bool readOnly = false;
  QStringList enabledActions;  // of renaming, deleting, making a folder
  bool opened = false;
};

// When the chooser opens: notes what it shows, then cancels.
void AnswerChooser(Seen& seen, const QString& rowName, const QString& pick, int triesLeft = 200) {
  (void)pick;
  QTimer::singleShot(50, [&seen, rowName, pick, triesLeft] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      if (!dialog || !dialog->isVisible()) continue;
      auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
      QAbstractItemModel* model = tree ? tree->model() : nullptr;
      const QModelIndex root = tree ? tree->rootIndex() : QModelIndex();
      // The folder's listing comes in from another thread.
      if (model && model->rowCount(root) == 0 && triesLeft > 0) break;
      seen.opened = true;
      seen.folder = dialog->directory().absolutePath();
      seen.readOnly = dialog->testOption(QFileDialog::ReadOnly);
      for (const char* name : {"qt_rename_action", "qt_delete_action", "qt_new_folder_action"}) {
        auto* action = dialog->findChild<QAction*>(QString::fromLatin1(name));
        if (!action || action->isEnabled()) seen.enabledActions << QString::fromLatin1(name);
      }
      if (auto* button = dialog->findChild<QWidget*>(QStringLiteral("newFolderButton")))
        if (button->isVisibleTo(dialog) && button->isEnabled())
          seen.enabledActions << "newFolderButton";
      if (model) {
        for (int c = 0; c < model->columnCount(root); ++c)
          seen.headers << model->headerData(c, Qt::Horizontal).toString();
        for (int r = 0; r < model->rowCount(root); ++r) {
          seen.names << model->index(r, 0, root).data().toString();
          if (model->index(r, 0, root).data().toString() != rowName) continue;
          for (int c = 0; c < model->columnCount(root); ++c)
            seen.row << model->index(r, c, root).data().toString();
        }
      }
      dialog->reject();
      return;
    }
    if (triesLeft > 0) AnswerChooser(seen, rowName, pick, triesLeft - 1);
  });
}

TEST(UploadChooser, OpensInTheDocumentsFolderAndSpeaksChinese) {
  UseChineseLanguage(*QCoreApplication::instance());
  QTemporaryDir home;
  const QByteArray oldHome = qgetenv("HOME");
  qputenv("HOME", home.path().toUtf8());
  const QString documents = QDir(home.path()).filePath("Documents");
  QDir().mkpath(documents + QString::fromUtf8("/我的作业"));
  const QString work = documents + QString::fromUtf8("/我的作业/作文.txt");
  {
    QFile f(work);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    QFile g(documents + "/notes.txt");
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.write(QByteArray(2048, 'n'));
  }
  {
    QFile g(documents + "/notes.txt");
    ASSERT_TRUE(g.open(QIODevice::ReadWrite));
    ASSERT_TRUE(g.setFileTime(QDateTime(QDate(2026, 12, 3), QTime(8, 5)),
                              QFileDevice::FileModificationTime));
  }

  QWidget window;
  window.resize(800, 600);
  auto* layout = new QVBoxLayout(&window);
  auto browser = MakeWebEngineView(&window);
  layout->addWidget(browser->widget());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  bool loaded = false;
  browser->onDocumentComplete = [&](const Text& url) { loaded = url == "about:blank"; };
  browser->navigate("about:blank");
  ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 10000));
  loaded = false;
  browser->onDocumentComplete = [&](const Text&) { loaded = true; };
  browser->loadHtml(
      "<html><body><input type=file name=c2 id=f style=\"width:300px;height:40px\"></body></html>");
  ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 10000));

  Seen first;
  AnswerChooser(first, "notes.txt", QString());
  view_input::Click(browser.get(), "#f");
  ASSERT_TRUE(QTest::qWaitFor([&] { return first.opened; }, 10000));
  // The engine hands the chooser no folder of its own: the documents folder it is.
  EXPECT_EQ(first.folder, QDir(documents).absolutePath());
  EXPECT_EQ(first.headers, (QStringList{QString::fromUtf8("名称"), QString::fromUtf8("体积"),
                                        QString::fromUtf8("类型"), QString::fromUtf8("修改日期")}));
  ASSERT_EQ(first.row.size(), 4) << first.row.join('|').toStdString();
  EXPECT_EQ(first.row[1], QString::fromUtf8("2.0 kB"));
  EXPECT_EQ(first.row[3], QString::fromUtf8("2026/12/3 8:05"));
  QTest::qWait(200);
  EXPECT_EQ(view_input::Js(browser.get(), "document.getElementById('f').value"), QString());

  // What the engine may hand as the file held before: only a real file's full path counts.
  struct Case {
    QStringList oldFiles;
    QString folder;
  } cases[] = {
      {{}, QDir(documents).absolutePath()},
      {{QString()}, QDir(documents).absolutePath()},
      {{QString::fromUtf8("作文.txt")}, QDir(documents).absolutePath()},
      {{work}, QFileInfo(work).absolutePath()},
      {{QDir(home.path()).filePath("gone/x.txt")}, QDir(documents).absolutePath()},
  };
  for (const Case& c : cases) {
    Seen seen;
    AnswerChooser(seen, "notes.txt", QString());
    EXPECT_TRUE(ChooseFilesToUpload(&window, c.oldFiles, false).isEmpty());
    EXPECT_EQ(seen.folder, c.folder) << c.oldFiles.join('|').toStdString();
  }
  // The kind of a folder is Chinese too.
  Seen folders;
  AnswerChooser(folders, QString::fromUtf8("我的作业"), QString());
  ChooseFilesToUpload(&window, {}, true);
  ASSERT_EQ(folders.row.size(), 4);
  EXPECT_EQ(folders.row[2], QString::fromUtf8("文件夹"));

  browser.reset();
  qputenv("HOME", oldHome);
}

// The chooser changes nothing and never shows the answer folder or the log: a candidate
// could otherwise rename or delete the answer backups in the middle of the examination.
TEST(UploadChooser, ReadOnlyAndWithoutTheAnswerFolderOrTheLog) {
  QTemporaryDir documents;
  QDir dir(documents.path());
  ASSERT_TRUE(dir.mkpath("temp"));
  ASSERT_TRUE(dir.mkpath("work"));
  for (const char* name : {"exam.log", "exam.log.1", "notes.txt", "exam.login.txt"}) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  SetUploadHiddenPaths({dir.filePath("temp"), dir.filePath("exam.log")});
  QWidget window;
  Seen seen;
  AnswerChooser(seen, "notes.txt", QString());
  ChooseFilesToUpload(&window, {dir.filePath("notes.txt")}, false);
  SetUploadHiddenPaths({});
  ASSERT_TRUE(seen.opened);
  seen.names.sort();
  EXPECT_EQ(seen.names, (QStringList{"exam.login.txt", "notes.txt", "work"}));
  EXPECT_TRUE(seen.readOnly);
  EXPECT_TRUE(seen.enabledActions.isEmpty()) << seen.enabledActions.join(' ').toStdString();
}

}  // namespace

}  // namespace exam
