// A hand-in is final: what comes after it cannot change the answers until the invigilator
// reopens; every accepted batch says what was stored, the last one gives the receipt; answers
// long after the end time are stored and marked late. On both storages.
#include <gtest/gtest.h>

#include "admin/admin.h"
#include "gbk.h"
#include "report/late_answers.h"
#include "report/report.h"
#include "room.h"
#include "server_fixture.h"
#include "store/hand_in_seal.h"
#include "util/stored_digest.h"

using namespace examtest;
namespace fs = std::filesystem;

namespace {

const std::string kDone = "\xCD\xEA\xB3\xC9\xA3\xA1";  // 完成！ in GBK

// The client's form post: records closed by next_record, the last batch of a hand-in with one
// next_record more.
std::string HandInBatch(const std::vector<std::pair<std::string, std::string>>& answers,
                        bool last) {
  std::string b;
  for (auto& [doc, text] : answers)
    b += "c1=u01&c3=" + doc + "&c6=c101&c2=" + FormEscape(text) + "&next_record=true&";
  if (last) b += "next_record=true&";
  return b + "database=zododi&uid=u01&runid=pw1";
}

// Room c101's paper, ending at midnight: an answer of now comes as many minutes after the end
// time as the clock says.
void ImportPaperEndingAtMidnight(examserver::Store& store, const fs::path& dir, std::string paper) {
  paper.insert(paper.find("<!--NewQuestion"), "<!--endtime 00:00-->\r\n");
  WriteFile(dir / "p101-end.htm", paper);
  examserver::ImportPaper(store, dir / "p101-end.htm", "zododi", "c101");
}

std::string Utf8(const std::string& gbk) { return examserver::Utf8FromGbkLossy(gbk); }

std::string DigestOfTexts(const std::vector<std::pair<std::string, std::string>>& answers) {
  exam::StoredDigest d;
  for (auto& [doc, text] : answers) d.addText(doc, text);
  return d.hex();
}

std::map<std::string, std::string> CurrentAnswers(examserver::Store& store) {
  std::map<std::string, std::string> out;
  for (auto& a : examserver::CollectAnswers(store, false, "zododi"))
    if (a.user == "u01") out[a.docNo] = a.answer;
  return out;
}

examserver::RoomRow RowOf(examserver::Store& store, const std::string& user) {
  for (auto& r : examserver::Room(store).rows())
    if (r.user == user) return r;
  throw std::runtime_error("no row for " + user);
}

// u01's rows of the marking table.
std::vector<std::string> MarkingRows(examserver::Store& store, const fs::path& out) {
  examserver::WriteReports(store, out, "zododi");
  std::string table = ReadFile(out / "zododi-c101" / "marking.csv");
  std::vector<std::string> rows;
  for (size_t p = 0, e; (e = table.find("\r\n", p)) != std::string::npos; p = e + 2)
    if (table.compare(p, 16, "zododi,c101,u01,") == 0) rows.push_back(table.substr(p, e - p));
  return rows;
}

// The same records as the multipart transport posts them: answers as text parts, or as file
// parts (attachments).
std::vector<MimePart> MultipartBatch(
    const std::vector<std::pair<std::string, std::string>>& answers, bool asFiles) {
  std::vector<MimePart> parts = {{"database", "zododi"}, {"uid", "u01"}, {"runid", "pw1"}};
  for (auto& [doc, text] : answers) {
    parts.push_back({"c1", "u01"});
    parts.push_back({"c3", doc});
    parts.push_back({"c6", "c101"});
    if (asFiles)
      parts.push_back({"c2", text, std::string("C:\\TEMP\\ANSWER.TXT"), "bin"});
    else
      parts.push_back({"c2", text});
    parts.push_back({"next_record", "true"});
  }
  return parts;
}

// How many rows of u01's history in the JSON export hold this text answer.
int HistoryRows(const std::string& json, const std::string& doc, const std::string& text) {
  const std::string row = "{\"doc_no\": \"" + doc +
                          "\", \"department\": \"c101\", \"kind\": \"text\", \"answer\": \"" +
                          text + "\"";
  int n = 0;
  for (size_t at = json.find(row); at != std::string::npos; at = json.find(row, at + 1)) ++n;
  return n;
}

}  // namespace

// A batch sent again (its reply lost, or libcurl sending it once more on a new connection) is
// accepted with its digest and stores nothing; a batch in which any record differs is stored
// whole. Followed to the export's history and the live page's counts.
TEST_P(ExamServerHttp, ABatchSentAgainIsStoredOnceAndOneThatChangesARecordIsStoredWhole) {
  using Answers = std::vector<std::pair<std::string, std::string>>;
  const Answers first = {{"1001", "A1"}, {"1002", "B1"}};
  ASSERT_NE(PostForm(inputUrl(), HandInBatch(first, false)).body.find(kDone), std::string::npos);
  // Its arrival as of an earlier hour, so that a repeat moving it would show.
  OtherConnection(location).exec("UPDATE submissions SET received_at = '2027-01-01 08:00:00'");
  struct Case {
    const char* what;
    Answers answers;
    enum { Form, MultipartText, MultipartFile } how;
    bool stored;
  } cases[] = {
      {"the same batch again", first, Case::Form, false},
      {"the same records in another order", {{"1002", "B1"}, {"1001", "A1"}}, Case::Form, false},
      {"the same records by the multipart transport", first, Case::MultipartText, false},
      {"the same text as an attachment", {{"1002", "B1"}}, Case::MultipartFile, true},
      {"all records but one the same", {{"1001", "A1"}, {"1002", "B2"}}, Case::Form, true},
      {"the same records and one more",
       {{"1001", "A1"}, {"1002", "B2"}, {"1003", "C1"}},
       Case::Form,
       true},
      {"that last batch again",
       {{"1001", "A1"}, {"1002", "B2"}, {"1003", "C1"}},
       Case::Form,
       false},
  };
  std::map<std::pair<std::string, std::string>, int> history = {{{"1001", "A1"}, 1},
                                                                {{"1002", "B1"}, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int64_t before = store->countSubmissions();
    const std::string posted = examserver::LocalTimestamp();
    const std::string reply =
        c.how == Case::Form
            ? PostForm(inputUrl(), HandInBatch(c.answers, false)).body
            : PostMultipart(inputUrl(), MultipartBatch(c.answers, c.how == Case::MultipartFile))
                  .body;
    ASSERT_NE(reply.find(kDone), std::string::npos) << Utf8(reply);
    if (c.how != Case::MultipartFile) {
      EXPECT_EQ(exam::MarkedDigest(reply), DigestOfTexts(c.answers));
    }
    EXPECT_EQ(store->countSubmissions(), before + (c.stored ? 1 : 0));
    if (c.stored && c.how != Case::MultipartFile)
      for (auto& a : c.answers) ++history[a];
    // Stored or not, the post shows the workstation alive; only stored batches count.
    const examserver::RoomRow row = RowOf(*store, "u01");
    EXPECT_GE(row.lastAnswerAt, posted);
    EXPECT_EQ(row.batches, store->countSubmissions());
  }
  EXPECT_EQ(CurrentAnswers(*store),
            (std::map<std::string, std::string>{{"1001", "A1"}, {"1002", "B2"}, {"1003", "C1"}}));
  examserver::ExportAnswers(*store, dir / "history", examserver::ExportFormat::Json, true,
                            "zododi");
  const std::string json = ReadFile(dir / "history" / "answers.json");
  for (auto& [answer, rows] : history)
    EXPECT_EQ(HistoryRows(json, answer.first, answer.second), rows)
        << answer.first << " " << answer.second << "\n"
        << json;
  // The first batch's answers kept their arrival: 1001's first row, and 1002's first row.
  size_t kept = 0;
  for (size_t at = json.find("2027-01-01 08:00:00"); at != std::string::npos;
       at = json.find("2027-01-01 08:00:00", at + 1))
    ++kept;
  EXPECT_EQ(kept, 2u);
}

// An attachment larger than what is held in memory (stored in pieces on PostgreSQL): the same
// bytes again are a repeat, the same size with one byte changed is a new answer.
TEST_P(ExamServerHttp, ALargeAttachmentSentAgainIsStoredOnceAndOneChangedByteIsStored) {
  std::string bytes(3 * 1024 * 1024 + 17, 'x');
  for (size_t i = 0; i < bytes.size(); i += 4099) bytes[i] = static_cast<char>(i % 251);
  struct Case {
    const char* what;
    size_t changeAt;  // npos: unchanged
    int64_t submissions;
  } cases[] = {
      {"the attachment", std::string::npos, 1},
      {"the same bytes again", std::string::npos, 1},
      {"one byte changed in its last piece", bytes.size() - 2, 2},
      {"one byte changed in its first piece", 5, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.changeAt != std::string::npos) bytes[c.changeAt] ^= 1;
    const std::string reply =
        PostMultipart(inputUrl(), MultipartBatch({{"1004", bytes}}, true)).body;
    ASSERT_NE(reply.find(kDone), std::string::npos) << Utf8(reply).substr(0, 300);
    exam::StoredDigest d;
    d.addFile("1004", bytes);
    EXPECT_EQ(exam::MarkedDigest(reply), d.hex());
    EXPECT_EQ(store->countSubmissions(), c.submissions);
  }
  const auto answers = examserver::CollectAnswers(*store, false, "zododi");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].answer == bytes);
}

// An answer stored in time and sent again after the end time stays on time in the export.
TEST_P(ExamServerHttp, ABatchSentAgainAfterTheEndTimeLeavesItsAnswersOnTime) {
  ImportPaperEndingAtMidnight(*store, dir, paper101);
  ASSERT_NE(PostForm(loginUrl(), "user=u01&passwd=pw1&database=zododi").body.find("LOGIN SUCCESS"),
            std::string::npos);
  const std::string batch = HandInBatch({{"1002", "ON TIME"}}, false);
  ASSERT_NE(PostForm(inputUrl(), batch).body.find(kDone), std::string::npos);
  OtherConnection(location).exec("UPDATE submissions SET received_at = '" +
                                 examserver::LocalTimestamp().substr(0, 10) + " 00:00:00'");
  ASSERT_NE(PostForm(inputUrl(), batch).body.find(kDone), std::string::npos);
  examserver::SetLateAfterMinutes(*store, 0);
  const auto rows = MarkingRows(*store, dir / "export");
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_NE(rows[1].find("ON TIME"), std::string::npos) << rows[1];
  EXPECT_EQ(rows[1].find("迟交"), std::string::npos) << rows[1];
}

// The hand-in's last batch may repeat what is stored (earlier posts brought every answer, or
// the invigilator reopened and nothing changed): the candidate is handed in with a receipt, and
// no batch is stored again.
TEST_P(ExamServerHttp, AHandInWhoseLastBatchRepeatsTheStoredAnswersIsHandedInWithAReceipt) {
  const std::vector<std::pair<std::string, std::string>> answers = {{"1001", "A"}, {"1002", "B"}};
  ASSERT_NE(PostForm(inputUrl(), HandInBatch(answers, false)).body.find(kDone), std::string::npos);
  const std::string receipt = exam::ReceiptCode({DigestOfTexts(answers)});
  for (const char* road : {"handing in", "handing in again after the invigilator reopened"}) {
    SCOPED_TRACE(road);
    const std::string end = PostForm(inputUrl(), HandInBatch(answers, true)).body;
    EXPECT_NE(end.find(kDone), std::string::npos) << Utf8(end);
    EXPECT_EQ(exam::MarkedDigest(end), DigestOfTexts(answers));
    auto marked = exam::MarkedReceiptOf(end);
    ASSERT_TRUE(marked) << Utf8(end);
    EXPECT_EQ(marked->code, receipt);
    EXPECT_EQ(marked->answers, 2);
    EXPECT_TRUE(store->handIn("zododi", "u01"));
    EXPECT_EQ(RowOf(*store, "u01").seal.receipt, receipt);
    EXPECT_EQ(store->countSubmissions(), 1);
    for (const std::string& row : MarkingRows(*store, dir / "export"))
      EXPECT_NE(row.find("," + receipt + ","), std::string::npos) << row;
    // A change is refused now, as after any hand-in.
    EXPECT_EQ(PostForm(inputUrl(), HandInBatch({{"1001", "CHANGED"}}, false)).body.find(kDone),
              std::string::npos);
    ASSERT_TRUE(store->reopen("zododi", "u01", "test"));
  }
}

TEST_P(ExamServerHttp, AChangeAfterTheHandInIsRefusedAndTheExportKeepsTheHandedInAnswer) {
  ASSERT_NE(PostForm(inputUrl(), HandInBatch({{"1002", "FIRST"}}, true)).body.find(kDone),
            std::string::npos);
  const int64_t submissions = store->countSubmissions();
  struct Case {
    const char* what;
    std::string body;
  } cases[] = {
      {"the last batch again, changed", HandInBatch({{"1002", "CHANGED AFTER HAND-IN"}}, true)},
      {"a batch cut by size, changed", HandInBatch({{"1002", "CHANGED AFTER HAND-IN"}}, false)},
      {"an answer not handed in", HandInBatch({{"1003", "NEW"}}, false)},
      {"the handed-in answer with another one",
       HandInBatch({{"1002", "FIRST"}, {"1003", "NEW"}}, true)},
  };
  for (const Case& c : cases) {
    const std::string reply = Utf8(PostForm(inputUrl(), c.body).body);
    EXPECT_EQ(reply.find("完成！"), std::string::npos) << c.what;
    EXPECT_EQ(reply.find("成功"), std::string::npos) << c.what;
    EXPECT_NE(reply.find("交卷，不能再修改。如需继续作答，请联系监考老师。"), std::string::npos)
        << c.what << ": " << reply;
    EXPECT_EQ(reply.find("<!--stored"), std::string::npos) << c.what;
  }
  EXPECT_EQ(store->countSubmissions(), submissions);
  EXPECT_EQ(CurrentAnswers(*store), (std::map<std::string, std::string>{{"1002", "FIRST"}}));
  EXPECT_EQ(RowOf(*store, "u01").seal.postsAfter, 4);
  const auto rows = MarkingRows(*store, dir / "export");
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_NE(rows[1].find("FIRST"), std::string::npos) << rows[1];
  EXPECT_NE(rows[1].find(",4,"), std::string::npos) << rows[1];  // 交卷后又提交
  EXPECT_EQ(rows[2].find("NEW"), std::string::npos) << rows[2];
  const std::string report = ReadFile(dir / "export" / "zododi-c101" / "u01" / "report.html");
  EXPECT_NE(report.find("交卷后又提交</dt><dd>4 次"), std::string::npos);
}

TEST_P(ExamServerHttp, EachBatchSaysWhatWasStoredAndTheLastGivesTheReceipt) {
  // Line feeds are what a multipart text carries; the form post brings them as CR LF.
  const std::vector<std::pair<std::string, std::string>> first = {
      {"1001", Gbk("A 北京")}, {"1002", "a\r\nb"}, {"1003", ""}};
  const std::vector<std::pair<std::string, std::string>> last = {{"1004", Gbk("中文") + "\x80"}};
  const std::string cut = PostForm(inputUrl(), HandInBatch(first, false)).body;
  EXPECT_NE(cut.find(exam::StoredMarker(DigestOfTexts(first))), std::string::npos) << Utf8(cut);
  EXPECT_EQ(cut.find("<!--receipt"), std::string::npos);
  const std::string end = PostForm(inputUrl(), HandInBatch(last, true)).body;
  EXPECT_NE(end.find(exam::StoredMarker(DigestOfTexts(last))), std::string::npos);
  const std::string receipt = exam::ReceiptCode({DigestOfTexts(first), DigestOfTexts(last)});
  auto marked = exam::MarkedReceiptOf(end);
  ASSERT_TRUE(marked) << Utf8(end);
  EXPECT_EQ(marked->code, receipt);
  EXPECT_EQ(marked->answers, 4);
  EXPECT_NE(Utf8(end).find("回执：" + receipt), std::string::npos);
  // Its reply lost, the client sends the last batch again: accepted, same receipt, nothing new.
  const int64_t submissions = store->countSubmissions();
  const std::string again = PostForm(inputUrl(), HandInBatch(last, true)).body;
  EXPECT_NE(again.find(kDone), std::string::npos) << Utf8(again);
  EXPECT_NE(again.find(exam::StoredMarker(DigestOfTexts(last))), std::string::npos);
  EXPECT_EQ(exam::MarkedReceiptOf(again)->code, receipt);
  // So is the whole attempt once more, the first batch included.
  EXPECT_NE(PostForm(inputUrl(), HandInBatch(first, false)).body.find(kDone), std::string::npos);
  EXPECT_EQ(store->countSubmissions(), submissions);
  EXPECT_EQ(RowOf(*store, "u01").seal.postsAfter, 0);
  EXPECT_EQ(RowOf(*store, "u01").seal.receipt, receipt);
  const auto rows = MarkingRows(*store, dir / "export");
  ASSERT_EQ(rows.size(), 6u);
  for (const std::string& row : rows) EXPECT_NE(row.find("," + receipt + ","), std::string::npos);
  EXPECT_NE(ReadFile(dir / "export" / "zododi-c101" / "u01" / "report.html")
                .find("<dd class=receipt>" + receipt),
            std::string::npos);
}

TEST_P(ExamServerHttp, AnAttachmentsDigestIsItsBytes) {
  const std::string png("\x89PNG\r\n\x1a\n\0x\ny", 13);
  std::vector<MimePart> parts;
  for (int i = 1; i <= 5; ++i) parts.push_back({"tmp" + std::to_string(i), std::string(237, '*')});
  parts.push_back({"tmp6", std::string(230, '.')});
  parts.push_back({"database", "zododi"});
  parts.push_back({"uid", "u01"});
  parts.push_back({"runid", "pw1"});
  parts.push_back({"submit", "submit"});
  for (auto& p : std::vector<MimePart>{{"c1", "u01"},
                                       {"c3", "1001"},
                                       {"c6", "c101"},
                                       {"c2", "x\ny"},
                                       {"next_record", "true"},
                                       {"c1", "u01"},
                                       {"c3", "1004"},
                                       {"c6", "c101"},
                                       {"c2", png, std::string("C:\\WORK\\MAP.PNG"), "bin"},
                                       {"next_record", "true"},
                                       {"next_record", "true"}})
    parts.push_back(p);
  const std::string reply = PostMultipart(inputUrl(), parts).body;
  exam::StoredDigest d;
  d.addText("1001", "x\r\ny");  // as the hidden view would have posted it
  d.addFile("1004", png);
  EXPECT_EQ(exam::MarkedDigest(reply), d.hex()) << Utf8(reply);
  EXPECT_EQ(exam::MarkedReceiptOf(reply)->code, exam::ReceiptCode({d.hex()}));
  // The attachment once more is a repeat; other bytes under the same name are a change.
  parts[parts.size() - 3].value = png;
  EXPECT_NE(PostMultipart(inputUrl(), parts).body.find(kDone), std::string::npos);
  parts[parts.size() - 3].value = png + "!";
  EXPECT_EQ(PostMultipart(inputUrl(), parts).body.find(kDone), std::string::npos);
}

TEST_P(ExamServerHttp, NoPaperForAHandedInCandidateUntilTheInvigilatorReopens) {
  const std::string paperUrl = base + "/cgi-bin/loadhtml/zododi/exampaper/u01/pw1/examid:c101";
  const std::string pageUrl = base + "/cgi-bin/loadhtml/zododi/userMsg/u01/pw1";
  ASSERT_EQ(Get(paperUrl).status, 200);
  ASSERT_NE(PostForm(inputUrl(), HandInBatch({{"1002", "FIRST"}}, true)).body.find(kDone),
            std::string::npos);
  const std::string first = RowOf(*store, "u01").seal.receipt;
  EXPECT_FALSE(first.empty());
  for (const std::string& url : {paperUrl, pageUrl}) {
    HttpReply r = Get(url);
    EXPECT_EQ(r.status, 403) << url;
    EXPECT_NE(Utf8(r.body).find("交卷，不能再修改"), std::string::npos) << Utf8(r.body);
  }
  // Another candidate of the same examination is served.
  EXPECT_EQ(Get(base + "/cgi-bin/loadhtml/zododi/exampaper/u04/pw4/examid:c101").status, 200);
  ASSERT_TRUE(store->reopen("zododi", "u01", "test"));
  EXPECT_EQ(Get(paperUrl).status, 200);
  EXPECT_EQ(Get(pageUrl).status, 200);
  EXPECT_TRUE(RowOf(*store, "u01").seal.receipt.empty());  // the lifted hand-in's receipt is gone
  const std::string changed =
      PostForm(inputUrl(), HandInBatch({{"1002", "CHANGED AFTER REOPEN"}}, true)).body;
  EXPECT_NE(changed.find(kDone), std::string::npos) << Utf8(changed);
  EXPECT_EQ(CurrentAnswers(*store)["1002"], "CHANGED AFTER REOPEN");
  // The new hand-in's receipt comes from its own batches only.
  const std::string second = RowOf(*store, "u01").seal.receipt;
  EXPECT_EQ(second, exam::ReceiptCode({DigestOfTexts({{"1002", "CHANGED AFTER REOPEN"}})}));
  EXPECT_NE(second, first);
  EXPECT_EQ(Get(paperUrl).status, 403);
}

TEST_P(ExamServerHttp, AnswersLongAfterTheEndTimeAreStoredAndMarkedLate) {
  ImportPaperEndingAtMidnight(*store, dir, paper101);
  ASSERT_NE(PostForm(loginUrl(), "user=u01&passwd=pw1&database=zododi").body.find("LOGIN SUCCESS"),
            std::string::npos);
  ASSERT_NE(PostForm(inputUrl(), HandInBatch({{"1002", "LATE"}}, true)).body.find(kDone),
            std::string::npos);
  struct Case {
    int grace;
    bool late;
  } cases[] = {{0, true}, {24 * 60, false}};
  for (const Case& c : cases) {
    examserver::SetLateAfterMinutes(*store, c.grace);
    const auto rows = MarkingRows(*store, dir / ("export" + std::to_string(c.grace)));
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[1].find(",迟交 ") != std::string::npos, c.late) << rows[1];
    EXPECT_EQ(rows[0].find("迟交"), std::string::npos);  // not answered, not late
    const std::string report = ReadFile(dir / ("export" + std::to_string(c.grace)) / "zododi-c101" /
                                        "u01" / "report.html");
    EXPECT_EQ(report.find("<b>迟交</b>") != std::string::npos, c.late);
  }
}

TEST(LateAnswers, MinutesPastTheGrace) {
  const examserver::LateRule rule{"11:30", 15};
  struct Case {
    std::string examDay, receivedAt;
    std::optional<int> late;
  } cases[] = {
      {"2027-01-02 08:55:10", "2027-01-02 11:29:59", std::nullopt},
      {"2027-01-02 08:55:10", "2027-01-02 11:45:00", std::nullopt},  // the grace's last second
      {"2027-01-02 08:55:10", "2027-01-02 11:45:01", 15},
      {"2027-01-02 08:55:10", "2027-01-02 12:30:00", 60},
      {"2027-01-02 08:55:10", "2027-01-03 09:00:00", 21 * 60 + 30},  // the next morning
      {"", "2027-01-02 12:00:00", 30},                               // no login: its own day
      {"2027-01-02", "garbage", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(examserver::MinutesLate(rule, c.examDay, c.receivedAt), c.late) << c.receivedAt;
  EXPECT_EQ(examserver::MinutesLate({"", 15}, "2027-01-02", "2027-01-03 12:00:00"), std::nullopt);
}

TEST_P(ExamServerHttp, TablesOfTheLastVersionGetTheReceiptTablesAndKeepTheirAnswers) {
  ASSERT_NE(PostForm(inputUrl(), HandInBatch({{"1002", "BEFORE"}}, false)).body.find(kDone),
            std::string::npos);
  server.reset();
  store.reset();
  OtherConnection(location).exec(
      "DROP TABLE receipts; DROP TABLE hand_in_batches; DROP TABLE posts_after_hand_in; "
      "DROP TABLE hand_marks; DROP TABLE answer_keys; DROP TABLE room_notices; "
      "UPDATE schema_version SET version = 1");
  store = examserver::OpenStore(location);
  EXPECT_EQ(CurrentAnswers(*store), (std::map<std::string, std::string>{{"1002", "BEFORE"}}));
  examserver::AnswerRecord r;
  r.c1 = "u01";
  r.c3 = "1003";
  r.kind = examserver::AnswerRecord::Kind::Text;
  r.answer = "AFTER";
  examserver::BatchSeal seal;
  seal.digest = examserver::BatchDigest({r});
  store->storeBatch("zododi", "u01", "form", {r}, 0, true, seal);
  // The batch before the upgrade has no digest: the receipt is of what came after it.
  EXPECT_EQ(seal.receipt, exam::ReceiptCode({seal.digest}));
  EXPECT_EQ(seal.answers, 2);
}
