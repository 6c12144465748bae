// A batch as the storages store it: every record in its place whatever the batch holds (records
// without an answer, a document number twice, spooled attachments, more text than one
// statement takes), and the look-ups every request makes.
#include <unistd.h>

#include "server_fixture.h"
#include "transport/spool.h"

using namespace examtest;
using examserver::AnswerRecord;

namespace {

class StoredBatches : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    dir = MakeTempDir();
    store = examserver::OpenStore(NewStorage(GetParam(), dir));
    store->importCandidates({{"db", "u1", "h", "N", "c1"}});
  }
  void TearDown() override {
    store.reset();
    std::filesystem::remove_all(dir);
  }
  AnswerRecord text(const std::string& docNo, std::string answer) const {
    AnswerRecord r;
    r.c1 = "u1";
    r.c3 = docNo;
    r.c6 = "c1";
    r.kind = AnswerRecord::Kind::Text;
    r.answer = std::move(answer);
    return r;
  }
  // An attachment on disk, as a large upload arrives: more than one piece of 1 MiB.
  AnswerRecord spooled(const std::string& docNo, const std::string& bytes) const {
    AnswerRecord r = text(docNo, "");
    r.kind = AnswerRecord::Kind::File;
    r.fileName = "DRAW.PNG";
    r.spool = std::make_shared<examserver::SpoolFile>(dir);
    r.spool->append(bytes.data(), bytes.size());
    return r;
  }
  std::filesystem::path dir;
  std::unique_ptr<examserver::Store> store;
};

TEST_P(StoredBatches, EveryRecordKeepsItsPlaceWhateverTheBatchHolds) {
  const std::string big1(3 << 20, 'x'), big2(3 << 20, 'y'), big3(3 << 20, 'z');
  std::string drawing(2500000, '\0');
  for (size_t i = 0; i < drawing.size(); ++i) drawing[i] = static_cast<char>(i * 7 % 251);
  std::vector<AnswerRecord> batch = {
      text("1001", Gbk("甲")), text("1009", ""),   spooled("1002", drawing), text("1003", big1),
      text("1004", big2),      text("1003", big3), text("1001", Gbk("乙")),
  };
  batch[1].kind = AnswerRecord::Kind::None;  // a record the candidate left empty
  examserver::BatchSeal seal;
  seal.digest = "d1";
  const int64_t submission = store->storeBatch("db", "u1", "multipart", batch, 123, true, seal);
  ASSERT_GT(submission, 0);
  EXPECT_EQ(store->countSubmissions(), 1);
  EXPECT_EQ(seal.outcome, examserver::BatchSeal::Outcome::Stored);
  EXPECT_EQ(seal.answers, 4);  // 1001, 1002, 1003, 1004
  EXPECT_FALSE(seal.receipt.empty());

  // The history: every answer once, in the order of the batch, all in the one submission.
  struct Want {
    const char* docNo;
    std::string answer;
    bool current;
  } history[] = {{"1001", Gbk("甲"), false}, {"1001", Gbk("乙"), true}, {"1002", drawing, true},
                 {"1003", big1, false},      {"1003", big3, true},      {"1004", big2, true}};
  auto stored = examserver::CollectAnswers(*store, true, "db");
  ASSERT_EQ(stored.size(), std::size(history));
  for (size_t i = 0; i < stored.size(); ++i) {
    SCOPED_TRACE(history[i].docNo);
    EXPECT_EQ(stored[i].docNo, history[i].docNo);
    EXPECT_EQ(stored[i].submissionId, submission);
    EXPECT_TRUE(stored[i].answer == history[i].answer) << stored[i].answer.size();
    EXPECT_EQ(stored[i].current, history[i].current);
  }
  EXPECT_EQ(stored[2].kind, "file");
  EXPECT_EQ(stored[2].fileName, "DRAW.PNG");
  EXPECT_EQ(stored[0].kind, "text");
  EXPECT_EQ(store->answerCounts("db")[std::make_pair(std::string("db"), std::string("u1"))], 4);

  // The same batch once more (its reply lost): nothing stored again, the same receipt.
  examserver::BatchSeal again;
  again.digest = "d1";
  store->storeBatch("db", "u1", "multipart", batch, 123, true, again);
  EXPECT_EQ(again.outcome, examserver::BatchSeal::Outcome::Unchanged);
  EXPECT_EQ(again.receipt, seal.receipt);
  EXPECT_EQ(store->countSubmissions(), 1);
  EXPECT_EQ(store->countAnswers(), 6);
}

TEST_P(StoredBatches, BatchesWithoutAnAnswerStillCountAndLaterOnesReplaceTheCurrentAnswer) {
  AnswerRecord empty = text("1001", "");
  empty.kind = AnswerRecord::Kind::None;
  EXPECT_GT(store->storeBatch("db", "u1", "form", {empty}, 10), 0);
  store->storeBatch("db", "u1", "form", {text("1001", "A"), text("1002", "B")}, 10);
  // A document number twice in one small batch: the later record is the current answer.
  store->storeBatch("db", "u1", "form", {text("1002", "C"), text("1001", "D"), text("1002", "E")},
                    10);
  EXPECT_EQ(store->countSubmissions(), 3);
  std::map<std::string, std::string> current;
  for (const auto& a : examserver::CollectAnswers(*store, false, "db")) current[a.docNo] = a.answer;
  EXPECT_EQ(current, (std::map<std::string, std::string>{{"1001", "D"}, {"1002", "E"}}));
  std::vector<std::string> of1002;
  for (const auto& a : examserver::CollectAnswers(*store, true, "db"))
    if (a.docNo == "1002") of1002.push_back(a.answer);
  EXPECT_EQ(of1002, (std::vector<std::string>{"B", "C", "E"}));
}

TEST_P(StoredBatches, ADatabaseIsKnownByItsCandidatesOrItsPaper) {
  store->importPaper("paperonly", "c1", SamplePaper("P"), "p.htm");
  struct Case {
    const char* database;
    bool known;
  } cases[] = {{"db", true}, {"paperonly", true}, {"nodb", false}, {"d", false}, {"", false}};
  for (const Case& c : cases) EXPECT_EQ(store->databaseExists(c.database), c.known) << c.database;
}

TEST_P(StoredBatches, AnAccountIsFoundWithItsOwnLock) {
  store->importCandidates({{"db", "u2", "h2", "M", "c2"}, {"db2", "u1", "h3", "O", "c1"}});
  store->lockAccount("db", "u1", "10.0.0.1");
  struct Case {
    const char *database, *user;
    bool found, locked;
  } cases[] = {{"db", "u1", true, true},
               {"db", "u2", true, false},   // the same database, another candidate
               {"db2", "u1", true, false},  // the same user, another database
               {"db", "u3", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.database) + "/" + c.user);
    auto a = store->findAccount(c.database, c.user);
    ASSERT_EQ(a.has_value(), c.found);
    if (!a) continue;
    EXPECT_EQ(a->locked, c.locked);
    EXPECT_EQ(a->candidate.user, c.user);
    EXPECT_EQ(a->candidate.passwordHash, store->findCandidate(c.database, c.user)->passwordHash);
  }
  store->unlockAccounts("db", "u1");
  EXPECT_FALSE(store->findAccount("db", "u1")->locked);
}

INSTANTIATE_TEST_SUITE_P(Storage, StoredBatches, ::testing::ValuesIn(kStorages), StorageName);

}  // namespace
