#include "submit/find_path.h"

#include <gtest/gtest.h>

#include "temp_folder.h"
#include "util/gbk.h"

namespace exam {

namespace {

TEST(FindFileIgnoringCase, FindsRealFilesWhateverTheCase) {
  TempFolder dir;
  const Text report = dir.write("Docs/Report.Txt", "r");
  // 乤 is 0x81 0x61 in GBK: upper-casing turns its trail byte into "A", another character.
  const Text chinese = dir.write("作业/乤答案b.doc", "c");

  EXPECT_EQ(FindFileIgnoringCase(report), report);              // exact
  EXPECT_EQ(FindFileIgnoringCase(AsciiUpper(report)), report);  // upper-cased: spelt as stored
  EXPECT_EQ(FindFileIgnoringCase(AsciiLower(report)), report);
  EXPECT_EQ(FindFileIgnoringCase(AsciiUpper(chinese)), chinese);  // GBK names
}

#ifndef _WIN32
// Only a file system that tells case apart holds names that differ in case alone.
TEST(FindFileIgnoringCase, AmongNamesDifferingInCase) {
  TempFolder dir;
  dir.write("Mixed/only.txt", "m");
  dir.write("MIXED/other.txt", "o");
  const Text only = dir.text("Mixed/only.txt");
  // Two folders differ only in case: the one holding the file is taken.
  EXPECT_EQ(FindFileIgnoringCase(AsciiUpper(only)), only);
  EXPECT_EQ(FindFileIgnoringCase(AsciiUpper(dir.text("Mixed/other.txt"))),
            dir.text("MIXED/other.txt"));
}

TEST(FindFileIgnoringCase, ExactNameWinsOverOthers) {
  TempFolder dir;
  const Text lower = dir.write("a.txt", "1");
  const Text upper = dir.write("A.TXT", "2");
  EXPECT_EQ(FindFileIgnoringCase(upper), upper);
  EXPECT_EQ(FindFileIgnoringCase(lower), lower);
  EXPECT_EQ(FindFileIgnoringCase(dir.text("A.txt")), upper);  // first in name order
}
#else
TEST(FindFileIgnoringCase, OneFileWhateverTheCaseItIsWrittenIn) {
  TempFolder dir;
  const Text stored = dir.write("Sub Dir/a.Txt", "1");
  dir.write("SUB DIR/A.TXT", "2");  // the same file on this file system
  struct Case {
    Text asked;
  } cases[] = {{stored},
               {AsciiUpper(stored)},
               {AsciiLower(stored)},
               {AsciiLower(dir.text()) + "\\sub dir\\A.txt"},
               {dir.text() + "/SUB DIR/A.TXT"}};
  for (const Case& c : cases) EXPECT_EQ(FindFileIgnoringCase(c.asked), stored) << c.asked;
}
#endif

TEST(FindFileIgnoringCase, NothingWhenThereIsNoFile) {
  TempFolder dir;
  dir.write("Docs/Report.Txt", "r");
  EXPECT_EQ(FindFileIgnoringCase(AsciiUpper(dir.text("Docs/Missing.txt"))), "");
  EXPECT_EQ(FindFileIgnoringCase(AsciiUpper(dir.text("Docs"))), "");  // a folder is no file
  EXPECT_EQ(FindFileIgnoringCase(AsciiUpper(dir.text("Docs/Report.Txt/x"))), "");
  EXPECT_EQ(FindFileIgnoringCase(""), "");
}

}  // namespace

}  // namespace exam
