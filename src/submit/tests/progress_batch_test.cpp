// The batches of the progress posts: only what changed, never the hand-in's ending, the
// hand-in's size limit, and the post that only says the workstation still works.
#include "submit/progress_batch.h"

#include <gtest/gtest.h>

#include "submit/texts.h"
#include "temp_folder.h"
#include "util/textfile.h"

namespace exam {

namespace {

const Text kClose = "next_record=true;;";

class ProgressBatches : public ::testing::Test {
 protected:
  void SetUp() override {
    source.workDir = folder.text();
    source.fields = RecordFields{"u01", "docno1=11,docno2=12,docno3=13,", "3"};
    source.questions = {1, 2, 3, 4};
  }
  void put(int n, const Text& text) {
    SaveTextFile(AnswerFilePath(source.workDir, "u01", n, false), text);
  }
  static int Records(const Text& batch) {
    int n = 0;
    for (size_t p = batch.find("c1="); p != Text::npos; p = batch.find("c1=", p + 1)) ++n;
    return n;
  }
  static bool EndsLikeAHandIn(const Text& batch) {
    return batch.size() >= kClose.size() &&
           batch.compare(batch.size() - kClose.size(), kClose.size(), kClose) == 0;
  }
  TempFolder folder;
  BatchSource source;
  SentAnswers sent;
};

TEST_F(ProgressBatches, OnlyWhatChangedSinceTheLastPostAndNeverTheHandInsEnd) {
  put(1, "one");
  put(3, "three");
  ProgressBatch first = ChangedAnswers(source, sent);
  EXPECT_EQ(Records(first.batch), 2);
  EXPECT_NE(first.batch.find("c3=11;;"), Text::npos);
  EXPECT_NE(first.batch.find("c3=13;;"), Text::npos);
  EXPECT_EQ(first.batch.find("c3=12;;"), Text::npos) << "no file, no record";
  EXPECT_FALSE(EndsLikeAHandIn(first.batch)) << first.batch;
  EXPECT_FALSE(first.more);
  sent.insert(first.included.begin(), first.included.end());

  EXPECT_TRUE(ChangedAnswers(source, sent).batch.empty()) << "nothing changed, nothing sent";

  put(3, "three, corrected");
  put(2, "two");
  ProgressBatch second = ChangedAnswers(source, sent);
  EXPECT_EQ(Records(second.batch), 2);
  EXPECT_EQ(second.batch.find("c3=11;;"), Text::npos) << "question 1 is unchanged";
  EXPECT_FALSE(EndsLikeAHandIn(second.batch));
  // A single record is left open as well: the server must not end the hand-in on it.
  for (const auto& [n, digest] : second.included) sent[n] = digest;
  put(1, "one again");
  const ProgressBatch single = ChangedAnswers(source, sent);
  EXPECT_EQ(Records(single.batch), 1);
  EXPECT_EQ(single.batch.find("next_record"), Text::npos) << single.batch;
}

TEST_F(ProgressBatches, TheIntervalsPostGoesEvenWhenNothingChanged) {
  EXPECT_TRUE(ChangedAnswers(source, sent, true).batch.empty()) << "no answer file yet: no post";
  put(2, "two");
  put(4, "four");
  ProgressBatch all = ChangedAnswers(source, sent, true);
  sent = all.included;
  const ProgressBatch alive = ChangedAnswers(source, sent, true);
  EXPECT_EQ(Records(alive.batch), 1);
  EXPECT_NE(alive.batch.find("c3=12;;"), Text::npos) << "the first answer goes again";
  EXPECT_FALSE(EndsLikeAHandIn(alive.batch));
  EXPECT_TRUE(ChangedAnswers(source, sent, false).batch.empty()) << "a page change only: none";
}

TEST_F(ProgressBatches, TheHandInsSizeLimitLeavesTheRestForTheNextPost) {
  // As the hand-in counts: the batch so far (its records name the files) and the next answer.
  put(1, Text(kBatchLimit - 10, 'a'));
  put(2, Text(kBatchLimit - 10, 'b'));
  put(3, "small");
  ProgressBatch first = ChangedAnswers(source, sent);
  EXPECT_EQ(Records(first.batch), 1);
  EXPECT_TRUE(first.more);
  sent.insert(first.included.begin(), first.included.end());
  ProgressBatch rest = ChangedAnswers(source, sent);
  EXPECT_EQ(Records(rest.batch), 2);
  EXPECT_FALSE(rest.more);
  EXPECT_NE(rest.batch.find("c3=12;;"), Text::npos);
  EXPECT_NE(rest.batch.find("c3=13;;"), Text::npos);
  // One answer alone larger than the limit still goes, in a post of its own.
  put(4, Text(kBatchLimit * 2, 'x'));
  sent.insert(rest.included.begin(), rest.included.end());
  EXPECT_EQ(Records(ChangedAnswers(source, sent).batch), 1);
}

}  // namespace

}  // namespace exam
