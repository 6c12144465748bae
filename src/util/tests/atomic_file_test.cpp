// Replacing a file whole: what each failing step leaves (the old file, no temporary), and the
// permissions of the file replaced.
#include "util/atomic_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace exam {

namespace fs = std::filesystem;

namespace {

class AtomicFile : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root = fs::temp_directory_path() /
           ("util_atomic_" + std::to_string(::getpid()) + "_" + info->name());
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override { fs::remove_all(root); }

  static std::string bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  size_t entries(const fs::path& folder) const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), {}));
  }
  fs::path root;
};

TEST_F(AtomicFile, ReplacesAndKeepsThePermissions) {
  const fs::path file = root / "a.htm";
  std::ofstream(file, std::ios::binary) << "old";
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::path seen;
  EXPECT_FALSE(ReplaceFileAtomically(file, std::string("new\0text", 8), [&](const fs::path& temp) {
    seen = temp;
    EXPECT_EQ(bytes(file), "old") << "the old file stands until the rename";
  }));
  EXPECT_EQ(bytes(file), std::string("new\0text", 8));
#ifndef _WIN32
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
#endif
  EXPECT_EQ(seen.parent_path(), root);
  EXPECT_EQ(seen.filename().string().rfind("a.htm.~tmp", 0), 0u) << seen;
  EXPECT_EQ(entries(root), 1u);
}

TEST_F(AtomicFile, EachFailingStepLeavesTheOldFileAndNoTemporary) {
  using Step = ReplaceFailure::Step;
  const struct {
    const char* what;
    fs::path target;
    Step step;
  } cases[] = {
      {"the folder is missing", root / "missing" / "a.htm", Step::Create},
      {"a folder stands where the file goes", root / "taken", Step::Replace},
  };
  fs::create_directory(root / "taken");
  std::ofstream(root / "taken" / "inside", std::ios::binary) << "x";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<ReplaceFailure> failure = ReplaceFileAtomically(c.target, "text");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->step, c.step);
    EXPECT_TRUE(failure->error);
    EXPECT_FALSE(fs::exists(failure->temp));
  }
  EXPECT_EQ(entries(root), 1u);
  EXPECT_EQ(bytes(root / "taken" / "inside"), "x");
}

TEST_F(AtomicFile, AnErrorBeforeTheRenameRemovesTheTemporary) {
  const fs::path file = root / "a.htm";
  std::ofstream(file, std::ios::binary) << "old";
  EXPECT_THROW(ReplaceFileAtomically(file, "new",
                                     [](const fs::path&) { throw std::runtime_error("crash"); }),
               std::runtime_error);
  EXPECT_EQ(bytes(file), "old");
  EXPECT_EQ(entries(root), 1u);
}

}  // namespace

}  // namespace exam
