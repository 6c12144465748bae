// A drawing made on the pad of a two-view page, handed in on the real window and views to the
// real exam-server, reaches the marker: the export's report shows it, the marking table names
// its file, and the file is the drawing. An empty pad on a page left as it came is unanswered.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "answers/gif_codec.h"
#include "e2e_support.h"
#include "qtkit/qtext.h"

namespace exam {

namespace {

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The marking table's row of question n, as text.
QString MarkingRow(const QByteArray& table, int n) {
  for (const QString& line : QString::fromUtf8(table).split("\r\n"))
    if (line.section(',', 4, 4) == QString::number(n)) return line;
  return QString();
}

class DrawingExport : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SeedFromDemo(server));
    ASSERT_NO_FATAL_FAILURE(StartWithConverter(server, ff.exeDir));
    ASSERT_TRUE(ShowTheWindow(f, [this] { f.Timer2->stop(); }));
    LogIn(f, server.host(), "demo01", "pass01");
  }

  // Hands the paper in and exports what the server stored into out.
  void handInAndExport() {
    GoTo(f, "1");
    ff.dialogs->answers = {true};
    f.BitSubmitClick();
    ASSERT_EQ(ff.terminated, 1);
    ASSERT_TRUE(server.admin({"export", "--data", server.dataFile(), "--out", out.path()}))
        << server.lastError().toStdString();
  }

  QString examFolder() const { return out.filePath("zododi-101"); }

  ExamServer server;
  FakeForm ff{FakeForm::Views::Real};
  TForm1& f = *ff.form;
  QTemporaryDir out;
};

TEST_F(DrawingExport, ADrawnTwoViewPageReachesTheReportAndTheMarkingTable) {
  GoTo(f, "8");
  ASSERT_TRUE(Shown(f.PanelDraw));
  f.ImagedrawMouseDown(Qt::LeftButton, 20, 20);
  for (int x = 21; x < 120; x += 5) f.ImagedrawMouseMove(Qt::LeftButton, x, 20 + x / 4);
  f.ImagedrawMouseUp(Qt::LeftButton, 120, 50);
  ASSERT_NO_FATAL_FAILURE(handInAndExport());

  const QString row = MarkingRow(ReadAll(examFolder() + "/marking.csv"), 8);
  SCOPED_TRACE(row.toStdString());
  EXPECT_EQ(row.section(',', 7, 7), QString::fromUtf8("手写"));
  // No instruction text of the page passes for the candidate's words.
  EXPECT_TRUE(row.section(',', 10, 10).isEmpty());
  EXPECT_EQ(row.section(',', 12, 12), "zododi-101/demo01/q008-doc1208-drawing.gif");

  const QByteArray gif = ReadAll(examFolder() + "/demo01/q008-doc1208-drawing.gif");
  ASSERT_TRUE(gif.startsWith("GIF8"));
  const MonoBitmap drawing = DecodeGif(gif.toStdString());
  // The stroke from (20,20) to (120,50) is in it, where it was drawn.
  EXPECT_TRUE(drawing.black(20, 20) || drawing.black(21, 20) || drawing.black(20, 21));
  EXPECT_FALSE(drawing.black(200, 5));

  const QByteArray report = ReadAll(examFolder() + "/demo01/report.html");
  EXPECT_TRUE(report.contains("<img class=drawing src=\"data:image/gif;base64,"));
  EXPECT_TRUE(report.contains("href=\"q008-doc1208-drawing.gif\""));
}

TEST_F(DrawingExport, AnEmptyPadOnAPageLeftAsItCameIsUnanswered) {
  GoTo(f, "8");
  ASSERT_TRUE(Shown(f.PanelDraw));
  GoTo(f, "6");  // the editable page, visited and left as it came
  ASSERT_NO_FATAL_FAILURE(handInAndExport());
  const QByteArray table = ReadAll(examFolder() + "/marking.csv");
  for (const int n : {6, 8}) {
    const QString row = MarkingRow(table, n);
    SCOPED_TRACE(row.toStdString());
    EXPECT_EQ(row.section(',', 7, 7), QString::fromUtf8("空白"));
    EXPECT_TRUE(row.section(',', 10, 12).remove(',').isEmpty());
  }
  EXPECT_FALSE(QFile::exists(examFolder() + "/demo01/q008-doc1208-drawing.gif"));
}

// An attachment named in Chinese keeps its name in the export, beside the answers and in the
// candidate's report folder.
TEST_F(DrawingExport, AnAttachmentKeepsItsChineseName) {
  GoTo(f, "7");
  const QString attachment =
      QString::fromStdString(Utf8FromGbk(ff.documents)) + QString::fromUtf8("/作品.txt");
  {
    QFile file(attachment);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("my work");
  }
  const ChosenFiles files({attachment});
  Click(f.WBAns, "#upfile");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return Js(f.WBAns, "document.getElementById('c2path').value")
            .contains(QString::fromUtf8("作品.txt"));
      },
      5000));
  ASSERT_NO_FATAL_FAILURE(handInAndExport());
  EXPECT_EQ(ReadAll(examFolder() + QString::fromUtf8("/demo01/q007-doc1207-作品.txt")), "my work");
  const QStringList kept = QDir(out.filePath("attachments")).entryList(QDir::Files);
  ASSERT_EQ(kept.size(), 1);
  EXPECT_TRUE(kept[0].endsWith(QString::fromUtf8("-作品.txt"))) << kept[0].toStdString();
  const QString row = MarkingRow(ReadAll(examFolder() + "/marking.csv"), 7);
  EXPECT_TRUE(row.contains(QString::fromUtf8("zododi-101/demo01/q007-doc1207-作品.txt")))
      << row.toStdString();
}

}  // namespace

}  // namespace exam
