// The text tools of the import and export files.
#include "report/export_text.h"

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

TEST(ExportText, CandidatesFileNamesKeepTheirChineseButCannotLeaveTheirFolder) {
  struct Case {
    std::string client;
    size_t limit;
    std::string saved;
  } cases[] = {
      {"C:\\Users\\ks\\作品.txt", 100, "作品.txt"},
      {"/home/ks/我的 作业.doc", 100, "我的 作业.doc"},
      {"../../etc/passwd", 100, "passwd"},
      {"..hidden", 100, "__hidden"},
      {"a:b*c?d\"e<f>g|h.txt", 100, "a_b_c_d_e_f_g_h.txt"},
      {std::string("tab\there\x01.txt"), 100, "tab_here_.txt"},
      {"name. ", 100, "name__"},
      {"CON", 100, "_CON"},
      {"nul.txt", 100, "_nul.txt"},
      {"com1.log", 100, "_com1.log"},
      {"console.txt", 100, "console.txt"},
      {"\xff\xfe bad.txt", 100, "__ bad.txt"},  // not UTF-8
      {"", 100, "attachment"},
      {"dir/", 100, "attachment"},
      // The end kept, and no character cut: 作 is three bytes.
      {"作作作.txt", 8, "作.txt"},
      {"作作作.txt", 9, "作.txt"},
      {"作作作.txt", 10, "作作.txt"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(examserver::SafeFileName(c.client, c.limit), c.saved) << c.client;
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
