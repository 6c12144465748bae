#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

#include "util/gbk.h"
#include "util/paths.h"
#include "util/textfile.h"
#include "util/textfile_hook.h"

namespace exam {

namespace fs = std::filesystem;

namespace {

class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = fs::temp_directory_path() /
            ("util_textfile_" + std::to_string(::getpid()) + "_" + info->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override {
    textfile_internal::beforeReplace = nullptr;
    fs::remove_all(root_);
  }

  Text at(const Text& name) const { return JoinPath(GbkPath(root_), name); }

  static std::string bytes(const Text& path) {
    std::ifstream in(NativePath(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void put(const Text& path, const std::string& data) {
    std::ofstream(NativePath(path), std::ios::binary) << data;
  }

  size_t entries() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(root_), {}));
  }

  fs::path root_;
};

TEST_F(TextFileTest, SaveWritesCrLfLines) {
  struct Case {
    std::string text, stored;
  } cases[] = {
      {"abc", "abc\r\n"},
      {"a\nb", "a\r\nb\r\n"},
      {"", ""},
      {"a\r\nb\r\n", "a\r\nb\r\n"},
      {"a\rb", "a\r\nb\r\n"},
      {"a\n\nb", "a\r\n\r\nb\r\n"},
      {"a\n\r\nb\r", "a\r\n\r\nb\r\n"},
      {"\n", "\r\n"},
      {std::string("ab\0cd\n", 6), "ab\r\n"},
      {std::string("\0x", 2), ""},
      {"\xD5\xC5\xC8\xFD\n", "\xD5\xC5\xC8\xFD\r\n"},
  };
  for (const Case& c : cases) {
    const Text path = at("f.txt");
    SaveTextFile(path, c.text);
    EXPECT_EQ(bytes(path), c.stored) << c.text;
  }
}

TEST_F(TextFileTest, SaveReplacesLongerContentWhole) {
  const Text path = at("f.txt");
  SaveTextFile(path, std::string(10000, 'x'));
  SaveTextFile(path, "y");
  EXPECT_EQ(bytes(path), "y\r\n");
  EXPECT_EQ(entries(), 1u);  // no temporary left beside it
}

TEST_F(TextFileTest, LoadNormalisesLineBreaks) {
  struct Case {
    std::string stored, text;
  } cases[] = {
      {"abc", "abc\r\n"},
      {"a\nb\rc\r\n", "a\r\nb\r\nc\r\n"},
      {"", ""},
      {std::string("a\0b", 3), "a\r\n"},
  };
  for (const Case& c : cases) {
    const Text path = at("g.txt");
    put(path, c.stored);
    EXPECT_EQ(LoadTextFile(path), c.text);
  }
}

TEST_F(TextFileTest, RoundTripKeepsSavedText) {
  const Text path = at("r.txt");
  const Text text = "line 1\r\n\xB4\xF0\xBE\xED\r\n\r\nend\r\n";
  SaveTextFile(path, text);
  EXPECT_EQ(LoadTextFile(path), text);
}

TEST_F(TextFileTest, SaveCreatesMissingFolderOneLevel) {
  const Text folder = at("\xB4\xF0\xBE\xED");  // a GBK folder name
  const Text path = JoinPath(folder, "a.itxt");
  SaveTextFile(path, "x");
  EXPECT_TRUE(FolderExists(folder));
  EXPECT_TRUE(FileExists(path));
  EXPECT_EQ(bytes(path), "x\r\n");
  EXPECT_TRUE(fs::is_directory(root_ / fs::path(u8"\u7B54\u5377")));
}

TEST_F(TextFileTest, SaveFailsWhenTheParentIsMissing) {
  const Text folder = JoinPath(at("missing"), "sub");
  const Text path = JoinPath(folder, "a.txt");
  try {
    SaveTextFile(path, "x");
    FAIL() << "no error";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find(folder), std::string::npos) << e.what();
  }
  EXPECT_FALSE(FolderExists(at("missing")));
}

TEST_F(TextFileTest, SaveIntoAFolderThatIsAFileGivesTheReason) {
  const Text notAFolder = at("plain");
  put(notAFolder, "x");
  try {
    SaveTextFile(JoinPath(notAFolder, "a.txt"), "y");
    FAIL() << "no error";
  } catch (const FileError& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find(notAFolder), std::string::npos) << what;
    // "exists" or "not a directory", in the words of the error's own category.
    EXPECT_TRUE(
        what.find(std::make_error_code(std::errc::file_exists).message()) != std::string::npos ||
        what.find(std::make_error_code(std::errc::not_a_directory).message()) != std::string::npos)
        << what;
  }
  EXPECT_EQ(bytes(notAFolder), "x");
}

TEST_F(TextFileTest, SaveOverAFolderFailsNamingTheFile) {
  const Text path = at("dir");
  fs::create_directory(NativePath(path));
  try {
    SaveTextFile(path, "x");
    FAIL() << "no error";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
  }
  EXPECT_EQ(entries(), 1u);  // the temporary is gone
}

TEST_F(TextFileTest, InterruptedSaveKeepsTheOldContent) {
  const Text path = at("answer.itxt");
  SaveTextFile(path, "old answer");
  Text seenTemp;
  textfile_internal::beforeReplace = [&](const Text& target, const Text& temp) {
    EXPECT_EQ(target, path);
    // The new content is complete and on disk before the switch.
    EXPECT_EQ(bytes(temp), "new answer\r\n");
    EXPECT_EQ(FolderOf(temp), FolderOf(path));
    seenTemp = temp;
    throw std::runtime_error("power cut");
  };
  EXPECT_THROW(SaveTextFile(path, "new answer"), std::runtime_error);
  textfile_internal::beforeReplace = nullptr;
  ASSERT_FALSE(seenTemp.empty());
  EXPECT_EQ(bytes(path), "old answer\r\n");
  EXPECT_FALSE(FileExists(seenTemp));
  EXPECT_EQ(entries(), 1u);
}

TEST_F(TextFileTest, LoadOfAMissingFileNamesIt) {
  const Text path = at("none.txt");
  try {
    LoadTextFile(path);
    FAIL() << "no error";
  } catch (const FileError& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find(path), std::string::npos) << what;
#ifdef _WIN32
    // The system's own text for the Win32 error, not an errno's.
    EXPECT_NE(what.find(std::system_category().message(ERROR_FILE_NOT_FOUND)), std::string::npos)
        << what;
#else
    EXPECT_NE(what.find("No such file"), std::string::npos) << what;
#endif
  }
}

TEST_F(TextFileTest, ExistsTellsFilesFromFolders) {
  put(at("f"), "x");
  fs::create_directory(root_ / "d");
  EXPECT_TRUE(FileExists(at("f")));
  EXPECT_FALSE(FileExists(at("d")));
  EXPECT_FALSE(FileExists(at("n")));
  EXPECT_TRUE(FolderExists(at("d")));
  EXPECT_FALSE(FolderExists(at("f")));
  EXPECT_FALSE(FolderExists(at("n")));
  EXPECT_FALSE(FileExists(""));
}

}  // namespace

}  // namespace exam
