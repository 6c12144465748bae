// Writing the converted page: a new file never overwrites, a replacement is whole.
#include "safe_write.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

class SafeWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // A Chinese folder name: the Windows branch takes wide paths.
    dir = fs::temp_directory_path() / fs::path(u8"msgview-\u7B54\u5377-") /
          (std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + info->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  size_t Entries() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir), {}));
  }
  fs::path dir;
};

TEST_F(SafeWrite, NewFileIsCreatedOnceAndNeverOverwritten) {
  const fs::path page = dir / fs::path(u8"\u9898\u76EE.htm");
  std::string error;
  EXPECT_EQ(msgview::WriteNewFile(page, "first", error), msgview::NewFile::Created);
  EXPECT_EQ(msgview::WriteNewFile(page, "second", error), msgview::NewFile::Exists);
  EXPECT_EQ(Read(page), "first");
  EXPECT_EQ(msgview::WriteNewFile(dir / "missing" / "a.htm", "x", error), msgview::NewFile::Failed);
  EXPECT_FALSE(error.empty());
}

TEST_F(SafeWrite, ReplaceIsWholeAndLeavesNoTemporary) {
  const fs::path page = dir / fs::path(u8"\u9898\u76EE.htm");
  struct Case {
    std::string bytes;
  } cases[] = {{std::string(100000, 'a')}, {"b"}, {""}, {std::string("c\0d\r\n", 5)}};
  for (const Case& c : cases) {
    msgview::ReplaceFile(page, c.bytes);
    EXPECT_EQ(Read(page), c.bytes);
    EXPECT_EQ(Entries(), 1u);
  }
  EXPECT_THROW(msgview::ReplaceFile(dir / "missing" / "a.htm", "x"), std::runtime_error);
}

TEST_F(SafeWrite, PathTextIsUtf8) {
  EXPECT_EQ(msgview::PathText(fs::path(u8"\u7B54\u5377.htm")), "\xE7\xAD\x94\xE5\x8D\xB7.htm");
}

}  // namespace
