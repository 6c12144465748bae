// The converter on real files: a table of saved questions, each converted in a folder
// "1207" of a fresh tree, with the page, the files beside it and the whole tree checked.
#include "convert.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "html_edit.h"
#include "message_file.h"
#include "page_render.h"
#include "table_case.h"
#include "test_files.h"

namespace msgview::test {
namespace {

const std::string kMarker = "<!--NewQuestion ID=3 doc_no=1207-->\n";

struct MessageCase {
  const char* name;
  std::string message;  // UTF-8 here; saved as GBK with CR LF lines, as the client saves it
  int exit;
  std::vector<std::string> pageHas;          // UTF-8, looked for as GBK bytes
  std::vector<std::string> pageLacks;        // UTF-8, looked for as GBK bytes
  std::map<std::string, std::string> files;  // every file written beside the page
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

std::string Mixed(const std::string& parts, const std::string& boundary = "b1") {
  return kMarker + "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"" + boundary +
         "\"\n\nThis is a multi-part message in MIME format.\n" + parts + "--" + boundary + "--\n";
}

std::string Part(const std::string& headers, const std::string& body,
                 const std::string& boundary = "b1") {
  return "--" + boundary + "\n" + headers + "\n\n" + body + "\n";
}

std::string Repeated(const std::string& line, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += line;
  return out;
}

std::vector<MessageCase> Cases() {
  const std::string cannotShow(kCannotShowUtf8);
  return {
      {"HtmlWithInlinePng",
       Mixed(Part("Content-Type: text/html; charset=gb2312\nContent-Transfer-Encoding: 8bit",
                  "<html><head><title>第1题</title></head>"
                  "<body style=\"background: url(cid:pic1@exam)\">\n"
                  "<p>下图是什么？</p><img src=\"cid:pic1@exam\" alt=\"图\">\n</body></html>") +
             Part("Content-Type: image/png; name=\"pic.png\"\nContent-Transfer-Encoding: base64\n"
                  "Content-ID: <pic1@exam>\nContent-Disposition: inline; filename=\"pic.png\"",
                  Base64(PngBytes()))),
       0,
       {"<title>第1题</title>", "<p>下图是什么？</p><img src=\"pic.png\" alt=\"图\">",
        "<body style=\"background: url(pic.png)\">"},
       {"cid:", "附件"},
       {{"pic.png", PngBytes()}}},

      {"PlainTextOnly",
       kMarker + "Subject: 第2题\nMIME-Version: 1.0\nContent-Type: text/plain; charset=gbk\n"
                 "Content-Transfer-Encoding: 8bit\n\n甲 < 乙 & 丙\n  缩进保留\n",
       0,
       {"<title>第2题</title>", "<pre", "甲 &lt; 乙 &amp; 丙\r\n  缩进保留"},
       {"<!--NewQuestion"},
       {}},

      {"QuotedPrintableGbk",
       Mixed(Part("Content-Type: text/html; charset=\"GBK\"\n"
                  "Content-Transfer-Encoding: quoted-printable",
                  "<p>=BF=BC=CA=D4=A3=BA1 + 1 =3D 2</p>=\n<p>soft break</p>")),
       0,
       {"<p>考试：1 + 1 = 2</p><p>soft break</p>"},
       {"=BF", "=3D"},
       {}},

      {"Base64Utf8Html",
       Mixed(Part("Content-Type: text/html; charset=utf-8\nContent-Transfer-Encoding: base64",
                  Base64("<html><head><meta charset=\"utf-8\"><title>T</title></head>"
                         "<body><p>中文 € ✓ 😀</p></body></html>"))),
       0,
       {"content=\"text/html; charset=gbk\"><title>", "<p>中文 € &#10003; &#128512;</p>"},
       {"utf-8"},
       {}},

      {"MetaDeclaresCharsetOfUnlabelledHtml",
       Mixed(Part("Content-Type: text/html\nContent-Transfer-Encoding: base64",
                  Base64("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">"
                         "<p>元标记</p>"))),
       0,
       {"<p>元标记</p>"},
       {"UTF-8"},
       {}},

      {"NestedAlternativeWithRelatedAndAttachment",
       Mixed(
           Part("Content-Type: multipart/alternative; boundary=\"alt\"",
                Part("Content-Type: text/plain; charset=gbk", "纯文本版本", "alt") +
                    Part("Content-Type: multipart/related; boundary=\"rel\"; type=\"text/html\"",
                         Part("Content-Type: text/html; charset=gbk\n"
                              "Content-Transfer-Encoding: 8bit",
                              "<p>网页版本</p><img src=\"cid:fig@q\">", "rel") +
                             Part("Content-Type: image/gif\nContent-Transfer-Encoding: base64\n"
                                  "Content-ID: <fig@q>",
                                  Base64(GifBytes()), "rel") +
                             "--rel--",
                         "alt") +
                    "--alt--") +
           Part(
               "Content-Type: application/pdf\nContent-Transfer-Encoding: base64\n"
               "Content-Disposition: attachment; filename=\"=?UTF-8?B?562U5qGI6K+05piOLnBkZg==?=\"",
               Base64("%PDF-1.4 test"))),
       0,
       {"<p>网页版本</p><img src=\"part3.gif\">",
        "<a href=\"%E7%AD%94%E6%A1%88%E8%AF%B4%E6%98%8E.pdf\">答案说明.pdf</a> (13 B)", "附件："},
       {"纯文本版本", "cid:"},
       {{"part3.gif", GifBytes()}, {"答案说明.pdf", "%PDF-1.4 test"}}},

      {"LeadingMarkerAndTextBeforeHeaders",
       kMarker + "<p>阅读下面的材料。</p>\n注意: 本题含附件\nTo: 全体考生\n\nMIME-Version: 1.0\n"
                 "Content-Type: multipart/mixed; boundary=\"m\"\n\n--m\n"
                 "Content-Type: text/html; charset=gbk\n\n<p>正文</p>\n--m--\n",
       0,
       {"<p>正文</p>"},
       {"阅读下面的材料", "全体考生", "MIME-Version", "--m"},
       {}},

      {"HeaderOnTheMarkerLine",
       "<!--NewQuestion ID=4 doc_no=1207-->MIME-Version: 1.0\n"
       "Content-Type: multipart/mixed; boundary=\"m\"\n\n--m\n"
       "Content-Type: text/plain; charset=gbk\n\n同一行\n--m--\n",
       0,
       {"同一行"},
       {"NewQuestion", "MIME-Version"},
       {}},

      {"BrokenBoundary",
       kMarker + "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"AAA\"\n\n--BBB\n"
                 "Content-Type: text/html; charset=gbk\n\n<p>看不到</p>\n--BBB--\n",
       1,
       {cannotShow},
       {"看不到"},
       {}},

      {"NoHeaders", kMarker + "<p>只有文字，没有邮件头</p>\n", 1, {cannotShow}, {"只有文字"}, {}},

      {"MissingClosingBoundaryKeepsParts",
       kMarker + "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"b1\"\n\n" +
           Part("Content-Type: text/html; charset=gbk", "<p>没有结束</p>"),
       0,
       {"<p>没有结束</p>"},
       {cannotShow},
       {}},

      {"AttachmentNamesStayInTheFolder",
       Mixed(Part("Content-Type: text/plain; charset=gbk", "见附件") +
             Part("Content-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n"
                  "Content-Disposition: attachment; filename=\"../../x\"",
                  Base64("x-data")) +
             Part("Content-Type: text/plain\nContent-Transfer-Encoding: base64\n"
                  "Content-Disposition: attachment; filename*=UTF-8''..%5C..%5Cevil.txt",
                  Base64("evil")) +
             Part("Content-Type: text/html\nContent-Transfer-Encoding: base64\n"
                  "Content-Disposition: attachment; filename=\"1207.htm\"",
                  Base64("<p>fake page</p>")) +
             Part("Content-Type: text/plain\nContent-Transfer-Encoding: base64\n"
                  "Content-Disposition: attachment; filename=\".hidden\"",
                  Base64("h")) +
             Part("Content-Type: text/plain\nContent-Transfer-Encoding: base64\n"
                  "Content-Disposition: attachment; filename=\"same.txt\"",
                  Base64("one")) +
             Part("Content-Type: text/plain\nContent-Transfer-Encoding: base64\n"
                  "Content-Disposition: attachment; filename=\"SAME.txt\"",
                  Base64("two")) +
             Part("Content-Type: text/plain\nContent-Transfer-Encoding: base64\n"
                  "Content-Disposition: attachment; filename*=UTF-8''a%01b%7F.txt",
                  Base64("ctl"))),
       0,
       {"见附件", "<a href=\"x\">x</a>", "<a href=\"evil.txt\">evil.txt</a>",
        "<a href=\"1207-2.htm\">1207-2.htm</a>", "<a href=\"hidden\">hidden</a>",
        "<a href=\"same.txt\">", "<a href=\"SAME-2.txt\">", "<a href=\"ab.txt\">"},
       {"../", "..\\", "fake page"},
       {{"x", "x-data"},
        {"evil.txt", "evil"},
        {"1207-2.htm", "<p>fake page</p>"},
        {"hidden", "h"},
        {"same.txt", "one"},
        {"SAME-2.txt", "two"},
        {"ab.txt", "ctl"}}},

      {"RawGbkFileName",
       Mixed(Part("Content-Type: text/plain; charset=gbk", "见附件") +
             Part("Content-Type: application/msword\nContent-Transfer-Encoding: base64\n"
                  "Content-Disposition: attachment; filename=\"说明 第1页.doc\"",
                  Base64("doc")) +
             Part("Content-Type: image/gif\nContent-Transfer-Encoding: base64\n"
                  "Content-Disposition: attachment; filename=\"图.gif\"",  // GBK CD BC: UTF-8 too
                  Base64(GifBytes()))),
       0,
       {"<a href=\"%E8%AF%B4%E6%98%8E%20%E7%AC%AC1%E9%A1%B5.doc\">说明 第1页.doc</a>",
        "<a href=\"%E5%9B%BE.gif\">图.gif</a>"},
       {},
       {{"说明 第1页.doc", "doc"}, {"图.gif", GifBytes()}}},

      {"ScriptsAndHandlersRemoved",
       Mixed(Part("Content-Type: text/html; charset=gbk",
                  "<p onclick=\"steal()\">题目</p><script type=\"text/javascript\">alert('x');"
                  "</script><SCRIPT>alert(2)</SCRIPT ><a href=\" javascript:go()\">链接</a>"
                  "<img src=\"x.png\" onerror=\"bad()\">")),
       0,
       {"<p>题目</p><a>链接</a><img src=\"x.png\">"},
       {"<script", "<SCRIPT", "alert", "onclick", "onerror", "javascript"},
       {}},

      {"UnknownCharsetUtf8Bytes",
       Mixed(Part("Content-Type: text/plain; charset=\"x-unknown-42\"\n"
                  "Content-Transfer-Encoding: base64",
                  Base64("未知字符集 ✓"))),
       0,
       {"未知字符集 &#10003;"},
       {},
       {}},

      {"UnknownCharsetGbkBytes",
       Mixed(Part("Content-Type: text/plain; charset=x-unknown-42\nContent-Transfer-Encoding: 8bit",
                  "未知字符集")),
       0,
       {"未知字符集"},
       {},
       {}},

      {"ContentLocationReferences",
       Mixed(Part("Content-Type: multipart/related; boundary=\"r\"",
                  Part("Content-Type: text/html; charset=gbk\n"
                       "Content-Location: http://exam.example/q/index.html",
                       "<p>位置</p><img src=\"img/a.png\"><img src=\"/q/img/b.png\">", "r") +
                      Part("Content-Type: image/png\nContent-Transfer-Encoding: base64\n"
                           "Content-Location: http://exam.example/q/img/a.png",
                           Base64(PngBytes()), "r") +
                      Part("Content-Type: image/gif\nContent-Transfer-Encoding: base64\n"
                           "Content-Location: http://exam.example/q/img/b.png",
                           Base64(GifBytes()), "r") +
                      "--r--")),
       0,
       {"<p>位置</p><img src=\"a.png\"><img src=\"b.png\">"},
       {"img/", "附件"},
       {{"a.png", PngBytes()}, {"b.png", GifBytes()}}},

      {"AHeaderOfManyLinesIsReadWithinItsBounds",
       kMarker + Repeated("Received: from relay\n", 20000) +
           "MIME-Version: 1.0\nContent-Type: multipart/related; boundary=\"b1\"\n\n" +
           Part(Repeated("X-Junk: 1\n", 20000) + "Content-Type: text/html; charset=gbk",
                "<p>图：</p><img src=\"cid:p@q\">") +
           Part("Content-Type: image/png\nContent-Transfer-Encoding: base64\n"
                "Content-ID: <p@q>\nContent-Disposition: inline; filename=pic.png",
                Base64(PngBytes())) +
           "--b1--\n",
       0,
       {"<p>图：</p><img src=\"pic.png\">", "<!-- msgview: 40000 header lines left out"},
       {"Received", "X-Junk", std::string(kHeaderLeftOutUtf8)},
       {{"pic.png", PngBytes()}}},

      {"ReadFieldsOverTheBoundsAreNamedOnThePage",
       kMarker + Repeated("Subject: 第5题\n", 6) +
           "MIME-Version: 1.0\nContent-Type: text/plain; charset=gbk\n\n正文",
       0,
       {"<title>第5题</title>", "正文", std::string(kHeaderLeftOutUtf8)},
       {},
       {}},

      {"UnreferencedPicturesShownOthersListed",
       Mixed(Part("Content-Type: text/plain; charset=gbk", "看图") +
             Part("Content-Type: image/png\nContent-Transfer-Encoding: base64\n"
                  "Content-Disposition: inline; filename=\"=?gbk?B?zbzSuw==?=.png\"",
                  Base64(PngBytes())) +
             Part("Content-Type: image/gif\nContent-Transfer-Encoding: base64\n"
                  "Content-Disposition: attachment; filename*=UTF-8''%E9%99%84%E5%9B%BE.gif",
                  Base64(GifBytes()))),
       0,
       {"<p><img src=\"%E5%9B%BE%E4%B8%80.png\" alt=\"图一.png\"></p>",
        "<a href=\"%E9%99%84%E5%9B%BE.gif\">附图.gif</a>"},
       {},
       {{"图一.png", PngBytes()}, {"附图.gif", GifBytes()}}},
  };
}

class MsgviewMessageTable : public ::testing::TestWithParam<MessageCase> {};

TEST_P(MsgviewMessageTable, PageFilesAndNothingElse) {
  const MessageCase& c = GetParam();
  // The client's layout, WorkDir/1207/1207.eml, with the tree's root two levels up so that
  // a name climbing out of the folder would land inside the snapshot.
  TempTree tree;
  const auto folder = tree.root() / "temp" / "1207";
  std::filesystem::create_directories(folder);
  std::filesystem::create_directories(tree.root() / "temp" / "other");
  WriteBytes(tree.root() / "temp" / "other" / "keep.txt", "untouched");
  SaveWithCrLf(folder / "1207.eml", Gbk(c.message));
  const auto before = Snapshot(tree.root());

  std::ostringstream log;
  EXPECT_EQ(ConvertMessageFile(folder / "1207.eml", log), c.exit) << log.str();

  auto after = Snapshot(tree.root());
  for (const auto& [path, content] : before) {
    ASSERT_TRUE(after.count(path)) << path << " vanished";
    EXPECT_EQ(after[path], content) << path << " changed";
    after.erase(path);
  }
  ASSERT_TRUE(after.count("temp/1207/1207.htm")) << "no page written";
  const std::string page = after["temp/1207/1207.htm"];
  after.erase("temp/1207/1207.htm");
  std::map<std::string, std::string> expected;
  for (const auto& [name, content] : c.files) expected["temp/1207/" + name] = content;
  EXPECT_EQ(after, expected);

  EXPECT_EQ(Count(page, std::string(kCharsetMeta)), 1u) << page;
  // The policy before anything else of the page, once.
  EXPECT_EQ(Count(page, std::string(kPolicyMeta)), 1u) << page;
  const size_t head = page.find("<head>");
  EXPECT_EQ(page.find(std::string(kPolicyMeta)), head == std::string::npos ? head : head + 6)
      << page;
  EXPECT_EQ(Count(page, "charset="), 1u) << page;
  for (const std::string& text : c.pageHas)
    EXPECT_NE(page.find(Gbk(text)), std::string::npos) << "missing: " << text << "\n" << page;
  for (const std::string& text : c.pageLacks)
    EXPECT_EQ(page.find(Gbk(text)), std::string::npos) << "present: " << text << "\n" << page;
  if (c.exit != 0) {
    EXPECT_NE(page.find(kCannotShowGbk), std::string::npos);
    EXPECT_FALSE(log.str().empty()) << "the administrator is told nothing";
  }
}

INSTANTIATE_TEST_SUITE_P(Messages, MsgviewMessageTable, ::testing::ValuesIn(Cases()), kRowName);

// A message in the same folder as earlier files, links and a first conversion.
class MsgviewFolderWithEntries : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = tree.root() / "1207";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(tree.root() / "outside");
    SaveWithCrLf(
        folder / "1207.eml",
        Gbk(Mixed(Part("Content-Type: text/html; charset=gbk", "<p>图：</p><img src=\"cid:p@q\">") +
                  Part("Content-Type: image/png\nContent-Transfer-Encoding: base64\n"
                       "Content-ID: <p@q>\nContent-Disposition: inline; filename=pic.png",
                       Base64(PngBytes())))));
  }
  TempTree tree;
  std::filesystem::path folder;
};

TEST_F(MsgviewFolderWithEntries, NeitherOverwritesAFileNorWritesThroughALink) {
  WriteBytes(folder / "pic.png", "someone else's picture");
  WriteBytes(tree.root() / "outside" / "target.png", "outside");
  std::filesystem::create_symlink(tree.root() / "outside" / "target.png", folder / "pic-2.png");
  std::filesystem::create_symlink(tree.root() / "outside" / "gone.png", folder / "pic-3.png");

  std::ostringstream log;
  ASSERT_EQ(ConvertMessageFile(folder / "1207.eml", log), 0) << log.str();

  EXPECT_EQ(ReadBytes(folder / "pic.png"), "someone else's picture");
  EXPECT_EQ(ReadBytes(tree.root() / "outside" / "target.png"), "outside");
  EXPECT_FALSE(std::filesystem::exists(tree.root() / "outside" / "gone.png"));
  EXPECT_EQ(ReadBytes(folder / "pic-4.png"), PngBytes());
  EXPECT_NE(ReadBytes(folder / "1207.htm").find("<img src=\"pic-4.png\">"), std::string::npos);
}

TEST_F(MsgviewFolderWithEntries, ReplacesAnEarlierPageAndALinkNamedLikeIt) {
  WriteBytes(tree.root() / "outside" / "page.htm", "outside page");
  std::filesystem::create_symlink(tree.root() / "outside" / "page.htm", folder / "1207.htm");

  std::ostringstream log;
  ASSERT_EQ(ConvertMessageFile(folder / "1207.eml", log), 0) << log.str();
  EXPECT_EQ(ReadBytes(tree.root() / "outside" / "page.htm"), "outside page");
  EXPECT_FALSE(std::filesystem::is_symlink(folder / "1207.htm"));
  const std::string first = ReadBytes(folder / "1207.htm");
  EXPECT_NE(first.find("pic.png"), std::string::npos);

  // A second run (the cached page deleted by hand, or not) leaves one complete page.
  ASSERT_EQ(ConvertMessageFile(folder / "1207.eml", log), 0) << log.str();
  const std::string second = ReadBytes(folder / "1207.htm");
  EXPECT_NE(second.find("pic-2.png"), std::string::npos);
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    EXPECT_FALSE(entry.path().extension() == ".tmp") << entry.path();
}

TEST(MsgviewConvertMessageFile, UnreadableMessageStillGetsAPage) {
  TempTree tree;
  const auto folder = tree.root() / "1207";
  std::filesystem::create_directories(folder / "1207.eml");  // a folder where the file should be
  std::ostringstream log;
  EXPECT_EQ(ConvertMessageFile(tree.root() / "1207" / "missing.eml", log), kFailed);
  EXPECT_NE(ReadBytes(folder / "missing.htm").find(kCannotShowGbk), std::string::npos);
  EXPECT_EQ(ConvertMessageFile(folder / "1207.eml", log), kFailed);
  EXPECT_NE(ReadBytes(folder / "1207.htm").find(kCannotShowGbk), std::string::npos);
  EXPECT_NE(log.str().find("cannot read"), std::string::npos);
}

TEST(MsgviewConvertMessageFile, RefusesAPathWhosePageWouldBeItself) {
  TempTree tree;
  WriteBytes(tree.root() / "q.htm", "<p>page</p>");
  std::ostringstream log;
  EXPECT_EQ(ConvertMessageFile(tree.root() / "q.htm", log), kBadUsage);
  EXPECT_EQ(ReadBytes(tree.root() / "q.htm"), "<p>page</p>");
}

}  // namespace
}  // namespace msgview::test

namespace msgview::test {
namespace {

// A message of many parts writes the first ones beside the page and no more, and the page says
// how many it left out; a folder full of part files is no way to fill the workstation's disk.
TEST(MsgviewConvertMessageFile, WritesAtMostItsLimitOfPartsAndSaysWhatItLeftOut) {
  TempTree tree;
  const auto folder = tree.root() / "1207";
  std::filesystem::create_directories(folder);
  const size_t extra = 37;
  std::string parts = Part("Content-Type: text/html; charset=gbk", "<p>很多附件</p>");
  for (size_t i = 0; i < PartFiles::kMaxFiles + extra; ++i)
    parts += Part(
        "Content-Type: application/octet-stream\nContent-Disposition: attachment; "
        "filename=f" +
            std::to_string(i) + ".bin",
        "part " + std::to_string(i));
  SaveWithCrLf(folder / "1207.eml", Gbk(Mixed(parts)));
  std::ostringstream log;
  ASSERT_EQ(ConvertMessageFile(folder / "1207.eml", log), 0) << log.str();
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    files += entry.path().extension() == ".bin";
  EXPECT_EQ(files, PartFiles::kMaxFiles);
  EXPECT_EQ(ReadBytes(folder / "f0.bin"), "part 0");
  EXPECT_FALSE(
      std::filesystem::exists(folder / ("f" + std::to_string(PartFiles::kMaxFiles) + ".bin")));
  const std::string page = ReadBytes(folder / "1207.htm");
  EXPECT_NE(page.find(Gbk("本题另有 " + std::to_string(extra) + " 个部分未能显示")),
            std::string::npos);
  EXPECT_NE(page.find("f199.bin"), std::string::npos);
  EXPECT_EQ(page.find("f200.bin"), std::string::npos);
}

}  // namespace
}  // namespace msgview::test
