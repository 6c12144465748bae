// What check-paper says of a paper is what the client does with it: the countdown's end time
// and the document number each page is shown and handed in with.
#include <gtest/gtest.h>

#include <string>

#include "admin/paper_check.h"
#include "paper/paper.h"
#include "util/gbk.h"

namespace {

std::string Gbk(const char* utf8) { return exam::GbkFromUtf8(utf8); }

const std::string kLogin = "20261224083000";  // logged in at 08:30:00

std::string TwoViewPaper(const std::string& headGbk, const std::string& firstPageGbk) {
  std::string p = "<html><body>" + headGbk + "\r\n" + firstPageGbk +
                  Gbk("<!--NewQuestion ID=2 doc_no=902--><p>q</p>\r\n※※※※※※\r\n◎A 甲\r\n");
  while (p.size() < 1200) p += "<!-- pad -->\r\n";
  return p + "</body></html>\r\n";
}

bool EndTimeRefused(const examserver::PaperReport& r) {
  for (const std::string& f : r.faults)
    if (f.find("end time") != std::string::npos) return true;
  return false;
}

TEST(PaperAgreement, TheCheckRefusesJustTheEndTimesTheCountdownCannotKeepTo) {
  struct Case {
    const char* marker;
    int minutes;  // from the 08:30 login; -999: the countdown gives 120 minutes instead
  } cases[] = {
      {"<!--endtime 11:30-->", 180},     {"<!--endtime AM 9:30-->", 60},
      {"<!--endtime PM 10:30-->", 840},  {"<!--endtime 0:30 AM-->", -480},
      {"<!--endtime 009:30-->", 60},     {"<!--endtime 1:30 PM-->", 300},
      {"<!--endtime 11:30:30-->", 180},  {"<!--endtime 12:15 AM-->", -495},
      {"<!--endtime 25:30-->", -999},    {"<!--endtime 13:00 PM-->", -999},
      {"<!--endtime 1130-->", -999},     {"<!--endtime9:30-->", -999},
      {"<!--endtime xx:yy-->", -999},    {"<!--endtime 11:30x-->", -999},
      {"<!--endtime 00009:30-->", -999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marker);
    const std::string paper =
        TwoViewPaper(c.marker, Gbk("<!--NewQuestion ID=1 doc_no=901-->q\r\n※※※※※※\r\na"));
    // The client: its status line's end time and the countdown's minutes from it.
    const exam::Paper read(paper);
    const auto minutes = exam::MinutesBetween(read.endTime(), kLogin);
    EXPECT_EQ(minutes ? *minutes : -999, c.minutes);
    // The check: refused exactly when the countdown falls back to 120 minutes.
    const examserver::PaperReport r = examserver::CheckPaper(paper);
    EXPECT_EQ(EndTimeRefused(r), c.minutes == -999) << (r.faults.empty() ? "" : r.faults[0]);
    EXPECT_EQ(examserver::ReadableEndTime(read.endTimeMarkerText()).empty(), c.minutes == -999);
  }
}

TEST(PaperAgreement, ThePageShownTheHandInAndTheCheckReadOneDocumentNumber) {
  const std::string sep = Gbk("※※※※※※");
  // 啊 (B0 A1), then F9 A1 five times and F9: its bytes from the A1 on read as the separator.
  const std::string offByOne =
      "\xB0\xA1" + std::string("\xF9\xA1\xF9\xA1\xF9\xA1\xF9\xA1\xF9\xA1") + "\xF9\xB0\xA1";
  struct Case {
    const char* what;
    std::string page;
    std::string docNo;  // empty: none
  } cases[] = {
      {"a separator one byte off is none",
       "<!--NewQuestion ID=1 --><p>" + offByOne + " doc_no=222--></p>\r\n" + sep + "\r\na\r\n",
       "222"},
      {"\"doc_no=\" begun by a trail byte is none",
       "<!--NewQuestion ID=1 --><p>\x81"
       "doc_no=5-</p><!-- doc_no=6 -->\r\n" +
           sep + "\r\na\r\n",
       "6"},
      {"the real separator after a character ends the question part",
       "<!--NewQuestion ID=1 --><p>\xB0\xA1" + sep + "doc_no=7-->a\r\n", ""},
      {"a plain page", "<!--NewQuestion ID=1 doc_no= 8 1 -->q\r\n" + sep + "\r\na\r\n", "81"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string paper = TwoViewPaper("<!--endtime 11:30-->", c.page);
    const exam::Paper read(paper);
    ASSERT_TRUE(read.twoViews());
    const exam::PageSearch page = read.findPage(1);
    bool ok = false;
    const int32_t shown = exam::ReadDocNo(read.cutPage(page.start, true).questionPart, ok);
    EXPECT_EQ(ok ? std::to_string(shown) : "", c.docNo) << "the page shown";
    const exam::DocNoReading handedIn = read.docNoOf(1, true);
    EXPECT_EQ(handedIn.ok ? std::to_string(handedIn.number) : "", c.docNo) << "the hand-in";
    const examserver::PaperReport r = examserver::CheckPaper(paper);
    ASSERT_FALSE(r.questions.empty());
    EXPECT_EQ(r.questions[0].docNoValid ? r.questions[0].docNo : "", c.docNo) << "check-paper";
  }
}

}  // namespace
