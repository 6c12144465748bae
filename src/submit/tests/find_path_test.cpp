#include "submit/find_path.h"

#include <gtest/gtest.h>

#include "temp_folder.h"
#include "util/gbk.h"

namespace {

TEST(FindFileIgnoringCase, FindsRealFilesWhateverTheCase) {
  TempFolder dir;
  const Text report = dir.write("Docs/Report.Txt", "r");
  // 乤 is 0x81 0x61 in GBK: upper-casing turns its trail byte into "A", another character.
  const Text chinese = dir.write("作业/乤答案b.doc", "c");
  dir.write("Mixed/only.txt", "m");
  dir.write("MIXED/other.txt", "o");
  const Text only = dir.text("Mixed/only.txt");

  EXPECT_EQ(FindFileIgnoringCase(report), report);              // exact
  EXPECT_EQ(FindFileIgnoringCase(AsciiUpper(report)), report);  // upper-cased
  EXPECT_EQ(FindFileIgnoringCase(AsciiLower(report)), report);
  EXPECT_EQ(FindFileIgnoringCase(AsciiUpper(chinese)), chinese);  // GBK names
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

TEST(FindFileIgnoringCase, NothingWhenThereIsNoFile) {
  TempFolder dir;
  dir.write("Docs/Report.Txt", "r");
  EXPECT_EQ(FindFileIgnoringCase(AsciiUpper(dir.text("Docs/Missing.txt"))), "");
  EXPECT_EQ(FindFileIgnoringCase(AsciiUpper(dir.text("Docs"))), "");  // a folder is no file
  EXPECT_EQ(FindFileIgnoringCase(AsciiUpper(dir.text("Docs/Report.Txt/x"))), "");
  EXPECT_EQ(FindFileIgnoringCase(""), "");
}

}  // namespace
