// The text tools of the import and export files.
#include "export_text.h"

#include <gtest/gtest.h>

namespace {

TEST(ExportText, FileNamesCannotLeaveTheirFolder) {
  struct Case {
    std::string client;
    size_t limit;
    std::string saved;
  } cases[] = {
      {"C:\\Users\\ks\\答卷.doc", 100, "______.doc"},  // GBK or UTF-8 bytes alike become '_'
      {"../../etc/passwd", 100, "passwd"},
      {"..\\..\\boot.ini", 100, "boot.ini"},
      {"..hidden", 100, "_.hidden"},  // no longer hidden
      {"a b;c.png", 100, "a_b_c.png"},
      {"", 100, "attachment"},
      {"dir/", 100, "attachment"},
      {std::string(120, 'x') + ".png", 80, std::string(76, 'x') + ".png"},  // the end is kept
  };
  for (const Case& c : cases)
    EXPECT_EQ(examserver::AsciiFileName(c.client, c.limit), c.saved) << c.client;
}

TEST(ExportText, CsvFieldsAndTrimmedCells) {
  struct Case {
    std::string in, out;
  } fields[] = {
      {"plain 文字", "plain 文字"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\r\nlines", "\"two\r\nlines\""},
      {"", ""},
  };
  for (const Case& c : fields) EXPECT_EQ(examserver::CsvField(c.in), c.out) << c.in;

  struct TrimCase {
    std::string in, blanks, out;
  } trims[] = {
      {"  a b \t", " \t", "a b"},
      {"\r\n x \r\n", " \t\r\n", "x"},
      {"\r x\r", " \t", "\r x\r"},  // only the blanks asked for
      {" \t ", " \t", ""},
  };
  for (const TrimCase& c : trims) EXPECT_EQ(examserver::Trim(c.in, c.blanks), c.out) << c.in;
}

}  // namespace
