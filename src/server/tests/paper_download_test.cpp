#include "server/paper_download.h"

#include <gtest/gtest.h>

namespace exam {

namespace {

TEST(PaperDownload, NormaliseServer) {
  struct Case {
    Text typed, normalised;
  } cases[] = {
      {"10.0.0.5/", "http://10.0.0.5"},
      {"10.0.0.5", "http://10.0.0.5"},
      {"http://10.0.0.5", "http://10.0.0.5"},
      {"http:10.0.0.5", "http:10.0.0.5"},
      {"https://exam.school", "https://exam.school"},
      {"https://exam.school/", "https://exam.school"},
      {"https:exam.school", "https:exam.school"},
      {"httpsexam.school", "http://httpsexam.school"},
      {"HTTP://10.0.0.5", "http://HTTP://10.0.0.5"},
      {"http://10.0.0.5//", "http://10.0.0.5/"},
      {"", "http:/"},
  };
  for (const Case& c : cases) EXPECT_EQ(NormaliseServer(c.typed), c.normalised) << c.typed;
}

TEST(PaperDownload, Urls) {
  EXPECT_EQ(CandidateInfoUrl("10.0.0.5/", "zododi", "stu1", "pw"),
            "10.0.0.5//cgi-bin/loadhtml/zododi/userMsg/stu1/pw");
  const Text base = PaperBaseUrl("http://10.0.0.5", "zododi", "stu1", "pw");
  EXPECT_EQ(base, "http://10.0.0.5/cgi-bin/loadhtml/zododi/exampaper/stu1/pw");
  EXPECT_EQ(PaperUrl(base, "7"), base + "/examid:7");
  EXPECT_EQ(PaperUrl(base, ""), base + "/examid:");
  // Characters that would end the path travel escaped; everything else as typed.
  EXPECT_EQ(PaperUrl(PaperBaseUrl("http://h", "d#b", "s?1", "a%b#c d"), "7#?"),
            "http://h/cgi-bin/loadhtml/d%23b/exampaper/s%3F1/a%25b%23c d/examid:7%23%3F");
  EXPECT_EQ(CandidateInfoUrl("h/", "db", "s?1", "p#w%"),
            "h//cgi-bin/loadhtml/db/userMsg/s%3F1/p%23w%25");
}

TEST(PaperDownload, EndTimeMarker) {
  struct Case {
    Text paper, endTime;
  } cases[] = {
      {"<!--endtime 11:30-->", " 11:30"},
      {"<!--endtime9:30-->", "9:30"},
      {"<!--endtime 11:30>", " 11:30"},
      {"<!--endtime 11:30", " 11:30"},
      {"<!--endtime 1130-->", "x"},
      {"no marker", "x"},
      {"<!--endtime 11:30--> <!--endtime 12:00-->", " 11:30"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadEndTime(c.paper), c.endTime) << c.paper;
}

TEST(PaperDownload, TimeOfDay) {
  struct Case {
    Text text;
    int seconds;  // -1: does not parse
  } cases[] = {
      {"11:30", 11 * 3600 + 30 * 60},
      {" 11:30 ", 11 * 3600 + 30 * 60},
      {"9", 9 * 3600},
      {"09:05:07", 9 * 3600 + 5 * 60 + 7},
      {"1:30 PM", 13 * 3600 + 30 * 60},
      {"1:30pm", 13 * 3600 + 30 * 60},
      {"12:15 AM", 15 * 60},
      {"12:15 PM", 12 * 3600 + 15 * 60},
      {"AM 9:00", 9 * 3600},
      {"0:00", 0},
      {"23:59:59", 86399},
      {"24:00", -1},
      {"13:00 PM", -1},
      {"10:60", -1},
      {"10:30:60", -1},
      {"10:", -1},
      {":30", -1},
      {"10:30x", -1},
      {"", -1},
      {"x", -1},
      {"10.30", -1},
  };
  for (const Case& c : cases) {
    const auto t = ParseTimeOfDay(c.text);
    EXPECT_EQ(t ? *t : -1, c.seconds) << "'" << c.text << "'";
  }
}

TEST(PaperDownload, MinutesLeft) {
  struct Case {
    Text endTime, loginTime;
    int minutes;  // -999: not computed
  } cases[] = {
      {" 11:30", "202612240930", 120},
      {"11:30", "20261224093000", 120},
      {"9:30", "202612240800", -999},    // end time not longer than 4 bytes
      {" 11:30", "2026122409", -999},    // login time not longer than 10 bytes
      {" 11:30", "20261224093", 147},    // 11 bytes: the start reads "09:3", 9:03
      {" 09:00", "202612241000", -60},   // end before the start
      {" xx:yy", "202612240930", -999},  // unparsable: kept
      {" 11:30", "20261224ab30", -999},
      {" 1:30 PM", "202612241200", 90},
      {" 11:30:30", "202612240930", 120},  // 120.5 rounds to the even 120
      {" 11:31:30", "202612240930", 122},  // 121.5 rounds to the even 122
      {" 11:30:31", "202612240930", 121},
      {" 11:30:29", "202612240930", 120},
      {" 09:29:30", "202612240930", 0},   // -0.5 rounds to 0
      {" 09:28:30", "202612240930", -2},  // -1.5 rounds to -2
      // Past midnight: an end more than 12 hours before the login is the next day.
      {" 00:30", "202612242330", 60},
      {" 01:00", "202612241300", -720},
      {" 00:59", "202612241300", 719},
      {" 00:30", "202612241229", -719},
      {" 11:29", "202612242330", 719},  // 12 hours and a minute before
  };
  for (const Case& c : cases) {
    const auto m = MinutesBetween(c.endTime, c.loginTime);
    EXPECT_EQ(m ? *m : -999, c.minutes) << "'" << c.endTime << "' from " << c.loginTime;
  }
}

TEST(PaperDownload, SecondsLeftCountTheLoginSeconds) {
  struct Case {
    Text endTime, loginTime;
    int seconds;  // -999: not computed
  } cases[] = {
      {" 03:41", "20261224033952", 68},   {" 03:41", "202612240339", 120},
      {" 03:41", "2026122403395x", 120},  // no seconds there
      {" 03:41", "20261224033975", 120},  // no second of a minute
      {" 00:30", "20261224233000", 3600}, {" 00:30", "20261224235959", 1801},
      {"9:30", "20261224033952", -999},   {" 11:30", "20261224ab3952", -999},
  };
  for (const Case& c : cases) {
    const auto s = SecondsBetween(c.endTime, c.loginTime);
    EXPECT_EQ(s ? *s : -999, c.seconds) << "'" << c.endTime << "' from " << c.loginTime;
  }
}

TEST(PaperDownload, RootRelativeSourcesPointAtTheServer) {
  const Text paper =
      "<img src=\"/a.gif\"><IMG SRC=\"/b.gif\"><img\tsrc=\"/c.gif\"><img src=\"d.gif\"> src=\"/e\"";
  EXPECT_EQ(AbsoluteSources(paper, "http://10.0.0.5"),
            "<img src=\"http://10.0.0.5/a.gif\"><IMG SRC=\"/b.gif\"><img\tsrc=\"/c.gif\"><img "
            "src=\"d.gif\">"
            " src=\"http://10.0.0.5/e\"");
}

}  // namespace

}  // namespace exam
