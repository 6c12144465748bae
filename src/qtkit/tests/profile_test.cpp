// exam.ini access: values byte for byte, keys without regard to case, other content kept.
#include "qtkit/profile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "util/gbk.h"

namespace exam {

namespace {

class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("profile_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
           "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    ini = GbkPath(dir / "exam.ini");
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  void write(const std::string& bytes) {
    std::ofstream(NativePath(ini), std::ios::binary) << bytes;
  }
  std::string read() {
    std::ifstream in(NativePath(ini), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::filesystem::path dir;
  Text ini;
};

TEST_F(ProfileTest, ReadsValuesAndFallsBackToTheDefault) {
  const Text gbkName = GbkFromUtf8("考试库");
  write("; settings\r\n[Server]\r\nIP = 10.1.2.3\r\ndb=" + gbkName +
        "\r\nquoted=\"a b\"\r\n[other]\r\nip=9.9.9.9\r\n");
  struct Case {
    const char* section;
    const char* key;
    Text expected;
  } cases[] = {
      {"server", "ip", "10.1.2.3"},  // section and key in another case, blanks around "=" dropped
      {"SERVER", "DB", gbkName},     // GBK bytes untouched
      {"server", "quoted", "a b"},   // one pair of quotes dropped, as the profile functions do
      {"other", "ip", "9.9.9.9"},   {"server", "missing", "?"}, {"nosection", "ip", "?"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReadProfileString(ini, c.section, c.key, "?"), c.expected) << c.key;
  EXPECT_EQ(ReadProfileString(GbkPath(dir / "none.ini"), "server", "ip", "dflt"), "dflt");
  EXPECT_FALSE(std::filesystem::exists(dir / "none.ini"));
}

TEST_F(ProfileTest, WritingKeepsEverythingElse) {
  write(
      "; top comment\r\n[server]\r\n; the "
      "address\r\nip=1.2.3.4\r\ndb=old\r\n[client]\r\nlang=zh\r\n");
  WriteProfileString(ini, "server", "DB", "new");
  EXPECT_EQ(ReadProfileString(ini, "server", "db", "?"), "new");
  EXPECT_EQ(ReadProfileString(ini, "server", "ip", "?"), "1.2.3.4");
  EXPECT_EQ(ReadProfileString(ini, "client", "lang", "?"), "zh");
  const std::string bytes = read();
  EXPECT_NE(bytes.find("; top comment"), std::string::npos);
  EXPECT_NE(bytes.find("; the address"), std::string::npos);
  // One entry for the key, whatever case it was written in.
  EXPECT_EQ(bytes.find("old"), std::string::npos);
  // Lines end in CR LF like every text file of the program.
  EXPECT_NE(bytes.find("\r\n"), std::string::npos);
  EXPECT_EQ(bytes.find("\n\n"), std::string::npos);
  for (size_t i = bytes.find('\n'); i != std::string::npos; i = bytes.find('\n', i + 1))
    EXPECT_EQ(bytes[i - 1], '\r');
}

TEST_F(ProfileTest, WritingCreatesFileAndSection) {
  const Text value = GbkFromUtf8("服务器一");
  WriteProfileString(ini, "server", "ip", value);
  EXPECT_EQ(ReadProfileString(ini, "server", "ip", "?"), value);
  write("[client]\r\nlang=zh\r\n");
  WriteProfileString(ini, "server", "db", "exams");
  EXPECT_EQ(ReadProfileString(ini, "server", "db", "?"), "exams");
  EXPECT_EQ(ReadProfileString(ini, "client", "lang", "?"), "zh");
}

TEST_F(ProfileTest, WriteErrorsAreExceptions) {
  // The folder of the file does not exist and cannot be made in one level.
  EXPECT_THROW(WriteProfileString(GbkPath(dir / "a" / "b" / "exam.ini"), "server", "ip", "x"),
               ProfileError);
  // A value with a line break would turn into a second entry.
  EXPECT_THROW(WriteProfileString(ini, "server", "ip", "1.2.3.4\r\ndb=evil"), ProfileError);
  EXPECT_EQ(ReadProfileString(ini, "server", "db", "?"), "?");
}

}  // namespace

}  // namespace exam
