// An upload page on the real engine: the chosen file survives leaving and revisiting it.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "candidate.h"
#include "submit/records.h"

namespace exam {

namespace {

using namespace roads;

// An upload page left and visited again: the file chosen stays chosen, the other fields
// keep what was typed, and another file can be chosen.
TEST_F(Roads, UploadPageKeepsItsChoiceAndFields) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString first = QDir(dir.path()).filePath("Report One.txt");
  const QString second = QDir(dir.path()).filePath("Second.TXT");
  for (const QString& p : {first, second}) {
    QFile out(p);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("x");
  }
  const Text paper =
      G("<!--NewQuestion ID=1 doc_no=1207--><p>上传</p>") + kSep +
      G("选择文件：<input type=file name=c2 id=upfile onchange=\"copyPath()\"><br>\r\n"
        "<p>附件：<input type=text name=c2path id=c2path size=50 readonly></p>\r\n"
        "<p>说明：<input type=text name=note id=note></p>\r\n"
        "<script>\r\nfunction copyPath() {\r\n"
        "  document.getElementById('c2path').value = "
        "document.getElementById('upfile').value;\r\n}\r\n</script>\r\n") +
      "<!--NewQuestion ID=2 doc_no=1208--><p>Q2</p>" + kSep + "<p>two</p>\r\n";
  c.open(paper, true);
  const auto choose = [&](const QString& path) {
    const ChosenFiles files({path});
    c.clickOn("#upfile");
    return c.until([&] { return c.eval("document.getElementById('upfile').value") == path; });
  };
  ASSERT_TRUE(choose(first));
  c.selectAllAndType("#note", "see file");
  const Text firstPath = GbkFromQString(first);
  const Text mark = G(" 上传附件=");
  for (int visit = 1; visit <= 2; ++visit) {
    SCOPED_TRACE(visit);
    c.go("2");
    const Text saved = c.file("1");
    EXPECT_NE(TextPos(mark + firstPath + "\r\n", saved), 0) << saved;
    c.go("1");
    EXPECT_EQ(c.eval("document.getElementById('upfile').value"), first);
    EXPECT_EQ(c.eval("document.getElementById('upfile').files[0].name"), "Report One.txt");
    EXPECT_EQ(c.eval("document.getElementById('note').value"), "see file");
    EXPECT_EQ(c.eval("document.getElementById('c2path').value"), first);
  }
  ASSERT_TRUE(choose(second));
  c.go("2");
  EXPECT_NE(TextPos(mark + GbkFromQString(second) + "\r\n", c.file("1")), 0)
      << Utf8FromGbk(c.file("1"));
  c.go("1");
  EXPECT_EQ(c.eval("document.getElementById('upfile').value"), second);
}

// A path the page itself writes into a file input is no choice of the candidate's.
TEST_F(Roads, APathThePageWritesIsNotHandedIn) {
  const Text paper = G("<!--NewQuestion ID=1 doc_no=1--><p>Q</p>") + kSep +
                     G("说明<input type=file name=c2 id=f value=/etc/hostname>\r\n") +
                     "<!--NewQuestion ID=2 doc_no=2--><p>Q2</p>" + kSep + "<p>two</p>\r\n";
  c.open(paper, true);
  c.go("2");
  const Text saved = c.file("1");
  EXPECT_EQ(saved.substr(0, saved.find('\n') + 1),
            G("说明<input type=file name=c2 id=f 上传附件=\r\n"))
      << Utf8FromGbk(saved);
  EXPECT_EQ(TextPos("hostname", saved), 0) << Utf8FromGbk(saved);
}

// The same in single-view mode, where the file input stands in the answer element.
TEST_F(Roads, SingleViewUploadKeepsItsChoiceAndGoesIn) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString chosen = QDir(dir.path()).filePath("Essay.TXT");
  QFile out(chosen);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write("essay");
  out.close();
  const Text paper =
      G("<!--NewQuestion ID=1 doc_no=901-->\r\n<p>上传</p><div id=answer>说明："
        "<input type=file name=c2 id=upfile> <input type=text name=note id=note></div>\r\n"
        "<!--NewQuestion ID=2 doc_no=902-->\r\n<p>Q2</p><div id=answer>two</div>\r\n");
  c.open(paper, false);
  {
    const ChosenFiles files({chosen});
    c.clickOn("#upfile");
    ASSERT_TRUE(
        c.until([&] { return c.eval("document.getElementById('upfile').value") == chosen; }));
  }
  c.selectAllAndType("#note", "mine");
  for (int visit = 1; visit <= 2; ++visit) {
    SCOPED_TRACE(visit);
    c.go("2");
    const Text saved = c.file("1");
    RecordFields fields{"e01", "docno1=901,", "7"};
    EXPECT_EQ(BuildRecord(fields, 1, c.path("1"), saved),
              "c1=e01;;c3=901;;c6=7;;c2/file=" + GbkFromQString(chosen) + ";;")
        << Utf8FromGbk(saved);
    c.go("1");
    EXPECT_EQ(c.eval("document.getElementById('upfile').value"), chosen);
    EXPECT_EQ(c.eval("document.getElementById('note').value"), "mine");
    EXPECT_EQ(c.eval("document.querySelectorAll('#answer input').length"), "2");
  }
}

}  // namespace

}  // namespace exam
