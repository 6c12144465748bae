// The examination record of the answer folder: written and read back, and the end time.
#include "answers/exam_record.h"

#include <gtest/gtest.h>

#include "paper/end_time.h"
#include "util/textfile.h"

namespace exam {

namespace {

TEST(ExamRecord, WrittenAndReadBack) {
  const ExamRecord r{"s01", "zododi", "3", "2026-12-24 11:30", "2026-12-24 06:10:05"};
  ExamRecord back;
  ASSERT_TRUE(ReadExamRecord(ExamRecordText(r), back));
  EXPECT_EQ(back.login, r.login);
  EXPECT_EQ(back.database, r.database);
  EXPECT_EQ(back.exam, r.exam);
  EXPECT_EQ(back.end, r.end);
  EXPECT_EQ(back.since, r.since);
  EXPECT_EQ(back.earlier, "") << "a record without it (an older version's) reads as none found";
  EXPECT_TRUE(SameExamination(r, back));
  ExamRecord found = r;
  found.earlier = "2026-12-24 06:10:05";
  ASSERT_TRUE(ReadExamRecord(ExamRecordText(found), back));
  EXPECT_EQ(back.earlier, found.earlier);
  // A value with "=" or a line break stays one field.
  const ExamRecord odd{"a=b", "x\r\ny", "3", "e", "s"};
  ASSERT_TRUE(ReadExamRecord(ExamRecordText(odd), back));
  EXPECT_EQ(back.login, "a=b");
  EXPECT_EQ(back.database, "x  y");
}

// The invigilator's extra time rides in the record, but does not make it another examination:
// the answers saved before the extra time still count after it.
TEST(ExamRecord, ExtraTimeIsKeptAndIsNoOtherExamination) {
  const ExamRecord plain{"s01", "zododi", "3", "2026-12-24 11:30", "2026-12-24 06:10:05"};
  ExamRecord back;
  ASSERT_TRUE(ReadExamRecord(ExamRecordText(plain), back));
  EXPECT_EQ(back.extended, "");
  EXPECT_EQ(ExamRecordText(plain).find("extended"), Text::npos) << "a record as it always was";
  ExamRecord extended = plain;
  extended.extended = "11:45";
  ASSERT_TRUE(ReadExamRecord(ExamRecordText(extended), back));
  EXPECT_EQ(back.extended, "11:45");
  EXPECT_EQ(back.end, "2026-12-24 11:30") << "the paper's end stays";
  EXPECT_TRUE(SameExamination(plain, back));
  // A record of an older program (no extended line) reads as before.
  ASSERT_TRUE(ReadExamRecord("login=s01\r\ndatabase=d\r\nexam=3\r\nend=e\r\nsince=s\r\n", back));
  EXPECT_EQ(back.extended, "");
}

TEST(ExamRecord, UnusableRecords) {
  ExamRecord r;
  EXPECT_FALSE(ReadExamRecord("", r));
  EXPECT_FALSE(ReadExamRecord("login=s01\r\ndatabase=d\r\nexam=3\r\nend=e\r\n", r)) << "no since";
  EXPECT_FALSE(ReadExamRecord("login=s01\r\ndatabase=d\r\nexam=3\r\nend=e\r\nsince=\r\n", r));
  EXPECT_FALSE(ReadExamRecord("garbage\x01\xff", r));
}

TEST(ExamRecord, AnotherExaminationDiffersInAnyKey) {
  const ExamRecord base{"s01", "zododi", "3", "2026-12-24 11:30", "x"};
  ExamRecord other = base;
  other.since = "y";
  EXPECT_TRUE(SameExamination(base, other)) << "since is no part of the key";
  for (Text ExamRecord::*field :
       {&ExamRecord::login, &ExamRecord::database, &ExamRecord::exam, &ExamRecord::end}) {
    other = base;
    other.*field += "1";
    EXPECT_FALSE(SameExamination(base, other));
  }
}

TEST(ExamRecord, PathBesideTheAnswerFiles) {
  EXPECT_NE(ExamRecordPath("/w", "s01").find("~tmps01.exam"), Text::npos);
  EXPECT_THROW(ExamRecordPath("/w", "../x"), FileError);
}

TEST(ExamRecord, EndClock) {
  struct Case {
    Text text;
    bool ok;
    int hour, minute;
  } cases[] = {
      {" 11:30", true, 11, 30}, {"9:05", true, 9, 5},   {"00:00", true, 0, 0},
      {"23:59", true, 23, 59},  {"x", false, 0, 0},     {"24:00", false, 0, 0},
      {"11:6", false, 0, 0},    {"ab:30", false, 0, 0}, {"", false, 0, 0},
      {"123:30", false, 0, 0},
  };
  for (const Case& c : cases) {
    int h = -1, m = -1;
    EXPECT_EQ(ReadEndClock(c.text, h, m), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(h, c.hour) << c.text;
      EXPECT_EQ(m, c.minute) << c.text;
    }
  }
}

}  // namespace

}  // namespace exam
