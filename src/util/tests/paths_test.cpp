#include "util/paths.h"

#include <gtest/gtest.h>

namespace exam {

namespace {

TEST(FolderOf, SeparatorsAndRoots) {
  struct Case {
    Text path, folder, folderPath;
  } cases[] = {
      {"C:\\a\\b.txt", "C:\\a", "C:\\a\\"},
      {"C:\\b.txt", "C:\\", "C:\\"},
      {"C:b.txt", "C:", "C:"},
      {"b.txt", "", ""},
      {"", "", ""},
      {"\\b.txt", "\\", "\\"},
      {"/tmp/x/b.txt", "/tmp/x", "/tmp/x/"},
      {"/b.txt", "/", "/"},
      {"a/b\\c", "a/b", "a/b\\"},
      {"\\\\srv\\b", "\\\\srv", "\\\\srv\\"},
      {"a\\\\b", "a\\\\", "a\\\\"},  // a separator after a separator stays
      {"a\\", "a", "a\\"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FolderOf(c.path), c.folder) << c.path;
    EXPECT_EQ(FolderPathOf(c.path), c.folderPath) << c.path;
  }
}

TEST(FolderOf, TrailByteIsNoSeparator) {
  // "\x95\x5C" is one Chinese character whose trail byte has the value of "\".
  EXPECT_EQ(FolderOf("C:\\d\\\x95\x5C.txt"), "C:\\d");
  EXPECT_EQ(FolderOf("\x95\x5C.txt"), "");
  EXPECT_EQ(FolderPathOf("ab\x95\x5C"), "");
  // A real separator right after such a character is one, and is dropped.
  EXPECT_EQ(FolderOf("C:\\\x95\x5C\\f"), "C:\\\x95\x5C");
  EXPECT_EQ(WithExtension("d.x\\\x95\x5C", ".eml"), "d.x\\\x95\x5C.eml");
}

TEST(WithExtension, ReplacesOnlyAFileExtension) {
  struct Case {
    Text path, ext, result;
  } cases[] = {
      {"C:\\a.d\\b", ".eml", "C:\\a.d\\b.eml"},
      {"C:\\a\\b.htm", ".eml", "C:\\a\\b.eml"},
      {"b.tar.gz", ".x", "b.tar.x"},
      {"b", ".eml", "b.eml"},
      {"", ".eml", ".eml"},
      {"C:x", ".eml", "C:x.eml"},
      {"/tmp/a.d/b", ".eml", "/tmp/a.d/b.eml"},
      {"b.", ".eml", "b.eml"},
  };
  for (const Case& c : cases) EXPECT_EQ(WithExtension(c.path, c.ext), c.result) << c.path;
}

TEST(JoinPath, UsesTheNativeSeparator) {
  EXPECT_EQ(JoinPath("a", "b"), Text("a") + kPathSep + "b");
}

}  // namespace

}  // namespace exam
