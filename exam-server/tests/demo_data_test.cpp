// The demo folder: every file imports, and together the papers use every page feature the
// client reads.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "gbk.h"
#include "server_fixture.h"

using namespace examtest;

namespace {

int Count(const std::string& s, const std::string& what) {
  int n = 0;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

}  // namespace

TEST(ExamServerDemoData, ImportsAndCoversEveryPageFeature) {
  const std::filesystem::path demo = EXAM_DEMO_DIR;
  auto dir = MakeTempDir();
  auto store = examserver::OpenStore((dir / "d.db").string());
  EXPECT_EQ(examserver::ImportCandidates(*store, demo / "candidates.csv",
                                         examserver::CsvEncoding::Gbk, 1000),
            5u);
  std::map<std::string, std::string> papers;  // examination -> paper
  for (const auto& e : std::filesystem::directory_iterator(demo / "papers")) {
    std::string name = e.path().filename().string();
    std::string exam = name.substr(0, name.find('-'));
    examserver::ImportPaper(*store, e.path(), "zododi", exam);
    papers[exam] = ReadFile(e.path());
  }
  // Every candidate has a paper.
  for (const auto& c : store->listCandidates("zododi"))
    EXPECT_TRUE(papers.count(c.department)) << c.user;

  const std::string sep = Gbk("※※※※※※");
  std::regex marker("<!--NewQuestion ID=(\\d+) doc_no=(\\d+)-->");
  for (const auto& [exam, p] : papers) {
    SCOPED_TRACE(exam);
    EXPECT_EQ(Count(p, "<!--NewQuestion ID="), Count(p, " doc_no=")) << "a page without doc_no";
    EXPECT_EQ(
        std::distance(std::sregex_iterator(p.begin(), p.end(), marker), std::sregex_iterator()),
        Count(p, "<!--NewQuestion ID="));
    EXPECT_TRUE(std::regex_search(p, std::regex("<!--endtime \\d{1,2}:\\d{2}-->")));
    EXPECT_NE(p.find("\r\n"), std::string::npos);
  }
  const std::string& main = papers.at("101");
  for (const std::string& feature :
       {sep, Gbk("◎A"), Gbk("□A"), std::string("<input type=text"), std::string("<textarea"),
        std::string("<input type=file name=c2"), std::string("<!--DrawPad-->"),
        std::string("Content-Type: multipart/mixed;"), std::string("cid:"),
        std::string("/#usinghost#/"), std::string(" src=\"/images/")})
    EXPECT_NE(main.find(feature), std::string::npos) << feature;
  // The upload page's marker text appears only as what its script writes.
  EXPECT_EQ(main.find(Gbk(" 上传附件=")), std::string::npos);
  EXPECT_NE(papers.at("102").find("<!--nopaste-->"), std::string::npos);
  EXPECT_EQ(main.find("<!--nopaste-->"), std::string::npos);
  EXPECT_EQ(papers.at("103").find(sep), std::string::npos);
  EXPECT_NE(papers.at("103").find("id=answer>"), std::string::npos);
  EXPECT_NE(papers.at("104").find("<!--submit text paper-->"), std::string::npos);
  EXPECT_GT(Count(papers.at("105"), "<!--NewQuestion ID="), 200);
  // The pictures the papers name are in the static folder.
  for (const char* pic : {"images/map.png", "images/compass.png"}) {
    EXPECT_NE(main.find(pic), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_regular_file(demo / "static" / pic)) << pic;
  }
  std::filesystem::remove_all(dir);
}
