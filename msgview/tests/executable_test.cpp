// The built msgview started the way the client starts it: one argument, no shell.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <vector>

#include "html_edit.h"
#include "table_case.h"
#include "test_files.h"

extern char** environ;

namespace msgview::test {
namespace {

struct RunResult {
  int exit = -1;
  std::string errors;
};

// Runs msgview with the arguments; its standard error is kept.
RunResult RunMsgview(const std::vector<std::string>& arguments,
                     const std::filesystem::path& errFile) {
  std::vector<std::string> args{MSGVIEW_EXE};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = 0;
  RunResult run;
  if (posix_spawn(&pid, MSGVIEW_EXE, &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  run.errors = ReadBytes(errFile);
  return run;
}

const std::string kMessage =
    "<!--NewQuestion ID=1 doc_no=1207-->\n"
    "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"b\"\n\n--b\n"
    "Content-Type: text/html; charset=gbk\n\n<p>第一题</p><img src=\"cid:i\">\n--b\n"
    "Content-Type: image/png\nContent-ID: <i>\nContent-Transfer-Encoding: base64\n\n" +
    Base64(PngBytes()) + "--b--\n";

struct ArgumentCase {
  const char* name;
  std::string folder;  // below the tree's root
  bool quoted;         // the argument still carries its double quotes
  bool split;          // the path reached msgview cut at its blanks
};

void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name; }

class MsgviewArgumentForms : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(MsgviewArgumentForms, ConvertsBesideTheMessage) {
  const ArgumentCase& c = GetParam();
  TempTree tree;
  const auto folder = tree.root() / c.folder;
  std::filesystem::create_directories(folder);
  const auto message = folder / "1207.eml";
  SaveWithCrLf(message, Gbk(kMessage));

  std::string path = message.string();
  std::vector<std::string> arguments;
  if (c.split) {
    for (size_t from = 0;;) {
      size_t blank = path.find(' ', from);
      arguments.push_back(path.substr(from, blank - from));
      if (blank == std::string::npos) break;
      from = blank + 1;
    }
  } else {
    arguments.push_back(c.quoted ? "\"" + path + "\"" : path);
  }
  RunResult run = RunMsgview(arguments, tree.root() / "stderr.txt");
  EXPECT_EQ(run.exit, 0) << run.errors;

  const std::string page = ReadBytes(folder / "1207.htm");
  EXPECT_NE(page.find(std::string(kCharsetMeta)), std::string::npos);
  EXPECT_NE(page.find(Gbk("<p>第一题</p><img src=\"part2.png\">")), std::string::npos) << page;
  EXPECT_EQ(ReadBytes(folder / "part2.png"), PngBytes());
}

INSTANTIATE_TEST_SUITE_P(
    Table, MsgviewArgumentForms,
    ::testing::Values(ArgumentCase{"Plain", "temp/1207", false, false},
                      ArgumentCase{"Quoted", "temp/1207", true, false},
                      ArgumentCase{"BlanksQuoted", "My Documents/temp/1207", true, false},
                      ArgumentCase{"BlanksSplit", "My Documents/temp/1207", false, true},
                      ArgumentCase{"ChineseFolder", "考生/temp/1207", false, false}),
    kRowName);

TEST(MsgviewExecutable, WithoutArgumentWritesNothingAndFails) {
  TempTree tree;
  std::filesystem::create_directories(tree.root() / "temp");
  const auto before = Snapshot(tree.root() / "temp");
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, std::vector<std::string>{"\"\""}}) {
    RunResult run = RunMsgview(arguments, tree.root() / "stderr.txt");
    EXPECT_NE(run.exit, 0);
    EXPECT_NE(run.errors.find("usage"), std::string::npos) << run.errors;
  }
  EXPECT_EQ(Snapshot(tree.root() / "temp"), before);
}

TEST(MsgviewExecutable, BadMessagesGetTheCannotShowPageAndFail) {
  TempTree tree;
  const auto folder = tree.root() / "1207";
  std::filesystem::create_directories(folder);
  SaveWithCrLf(folder / "broken.eml",
               Gbk("<!--NewQuestion ID=1 doc_no=1207-->\nContent-Type: multipart/mixed; "
                   "boundary=\"x\"\n\n--y\nContent-Type: text/plain\n\nlost\n--y--\n"));
  for (const char* name : {"broken", "missing"}) {
    RunResult run =
        RunMsgview({(folder / (std::string(name) + ".eml")).string()}, tree.root() / "stderr.txt");
    EXPECT_EQ(run.exit, 1) << name;
    EXPECT_FALSE(run.errors.empty()) << name;
    EXPECT_NE(ReadBytes(folder / (std::string(name) + ".htm")).find(kCannotShowGbk),
              std::string::npos)
        << name;
  }
}

TEST(MsgviewExecutable, NoFolderNoPage) {
  TempTree tree;
  const auto before = Snapshot(tree.root());
  RunResult run = RunMsgview({(tree.root() / "9999" / "9999.eml").string()}, "/dev/null");
  EXPECT_EQ(run.exit, 1);
  EXPECT_EQ(Snapshot(tree.root()), before);
}

}  // namespace
}  // namespace msgview::test
