#include "submit/records.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "paper/question_page.h"
#include "submit/cleanup.h"
#include "submit/texts.h"
#include "temp_folder.h"
#include "util/gbk.h"
#include "util/paths.h"
#include "util/textfile.h"

namespace exam {

namespace {

const RecordFields kU01{"u01", "docno1=77,docno4=1203,docno12=5,", "3"};

Text Gbk(const char* utf8) { return GbkFromUtf8(utf8); }

// An answer text of exactly size bytes as LoadTextFile gives it back (ends in CR LF).
Text AnswerOfSize(size_t size, char fill = 'x') { return Text(size - 2, fill) + "\r\n"; }

TEST(Records, PathsOfBothModes) {
  EXPECT_EQ(AnswerFilePath("/w", "s01", 3, false), JoinPath("/w", "~tmps013.itxt"));
  EXPECT_EQ(AnswerFilePath("/w", "s01", 3, true), JoinPath("/w", "~tmps013text.itxt"));
}

TEST(Records, DocumentNumbers) {
  EXPECT_EQ(DocNoOf(kU01.docNoList, 4), "1203");
  EXPECT_EQ(DocNoOf(kU01.docNoList, 1), "77");
  // 1 must not be found inside 12, nor 2 inside 12.
  EXPECT_EQ(DocNoOf(kU01.docNoList, 2), "");
  EXPECT_EQ(DocNoOf(kU01.docNoList, 12), "5");
}

// After the program was started again only the pages shown since are in the list; the
// answers saved before must still go in under their own document numbers.
TEST(Records, DocumentNumbersOfPagesNotShownSinceComeFromThePaper) {
  const Text sep = Gbk("※※※※※※");
  const Text two = "<!--NewQuestion ID=1 doc_no=1201-->q1" + sep + "a1" +
                   "<!--NewQuestion ID=2 doc_no= 12 02-->q2" + sep + "a2" +
                   "<!--NewQuestion ID=3 -->q3 without number" + sep + "a3" +
                   "<!--NewQuestion ID=4 doc_no=1204-->q4" + sep + "a4";
  const std::vector<int> questions = {1, 2, 3, 4, 5};
  // Question 1 was shown with another number since: its entry stays first and unchanged.
  const Text list = CompletedDocNoList("docno4=9,", two, true, questions);
  EXPECT_EQ(DocNoOf(list, 4), "9");
  EXPECT_EQ(DocNoOf(list, 1), "1201");
  EXPECT_EQ(DocNoOf(list, 2), "1202");
  EXPECT_EQ(DocNoOf(list, 3), "");  // a page without a number gets none
  EXPECT_EQ(DocNoOf(list, 5), "");  // no such page: not question 1's number
  EXPECT_EQ(CompletedDocNoList("", "no markers at all", true, questions), "");

  const Text one =
      "<!--NewQuestion ID=1 doc_no=301-->x<div class=ans id=answer></div>"
      "<!--NewQuestion ID=2 doc_no=302-->y";
  const Text single = CompletedDocNoList("", one, false, {1, 2});
  EXPECT_EQ(DocNoOf(single, 1), "301");
  EXPECT_EQ(DocNoOf(single, 2), "302");
}

// The list completed in one pass names the same numbers as a search of the paper per
// question (FindPage, CutPage, ReadDocNo) would, on papers with the awkward cases.
TEST(Records, DocumentNumbersFromThePaperAsAPageSearchFindsThem) {
  const Text sep = Gbk("※※※※※※");
  auto reference = [](const Text& list, const Text& paper, bool twoViews,
                      const std::vector<int>& questions) {
    Text out = list;
    for (const int n : questions) {
      if (TextPos("docno" + IntText(n) + "=", out) > 0) continue;
      const PageSearch page = FindPage(paper, n);
      if (page.pastEnd || page.notFound) continue;
      bool ok = false;
      const int32_t docNo = ReadDocNo(CutPage(paper, page.start, twoViews).questionPart, ok);
      if (ok) AddDocNoEntry(out, n, docNo);
    }
    return out;
  };
  const struct {
    const char* what;
    Text paper;
    bool twoViews;
  } cases[] = {
      {"a page given twice: the first counts",
       "<!--NewQuestion ID=2 doc_no=21-->a" + sep + "b<!--NewQuestion ID=2 doc_no=22-->c" + sep,
       true},
      {"a number written with a leading zero opens no page",
       "<!--NewQuestion ID=07 doc_no=70-->a" + sep + "<!--NewQuestion ID=7 doc_no=71-->b" + sep,
       true},
      {"the number behind the separator is the answer part's",
       "<!--NewQuestion ID=1 -->q" + sep + "doc_no=5-<!--NewQuestion ID=2 doc_no=6-->" + sep, true},
      {"without a separator the question part runs on to the next one",
       "<!--NewQuestion ID=1 -->q<!--NewQuestion ID=2 doc_no=8-->r" + sep +
           "<!--NewQuestion ID=3 "
           "doc_no=9-->" +
           sep,
       true},
      {"a marker cut by the separator is none", "<!--NewQuestion ID=1 doc_no" + sep + "=4-->",
       true},
      {"values ending at >, with blanks, not numbers, out of range",
       "<!--NewQuestion ID=1 doc_no= 1 2 >" + sep + "<!--NewQuestion ID=2 doc_no=x1-->" + sep +
           "<!--NewQuestion ID=3 doc_no=99999999999-->" + sep + "<!--NewQuestion ID=4 doc_no=-->" +
           sep + "<!--NewQuestion ID=5 doc_no=12",
       true},
      {"one view: only the first 1024 bytes of a page",
       "<!--NewQuestion ID=1 -->" + Text(1000, 'x') + "doc_no=11-" + "<!--NewQuestion ID=2 -->" +
           Text(990, 'y') + "doc_no=22-->",
       false},
      {"one view: a separator means nothing", "<!--NewQuestion ID=1 -->" + sep + "doc_no=31-->",
       false},
      {"pages above 200 and numbers past 32 bits",
       "<!--NewQuestion ID=201 doc_no=2010-->" + sep + "<!--NewQuestion ID=4294967297 doc_no=1-->" +
           sep,
       true},
  };
  const std::vector<int> questions = {1, 2, 3, 4, 5, 6, 7, 8, 201, 202};
  for (const auto& c : cases) {
    for (const Text& list : {Text(), Text("docno2=9,docno5=1,")}) {
      EXPECT_EQ(CompletedDocNoList(list, c.paper, c.twoViews, questions),
                reference(list, c.paper, c.twoViews, questions))
          << c.what << " / list " << list;
    }
  }
}

// The hand-in completes a number as the page shows it: by characters, so that bytes that
// read as a marker from the middle of a GBK character are none.
TEST(Records, TheHandInReadsTheDocumentNumberThePageShows) {
  const Text sep = Gbk("※※※※※※");
  // 啊 (B0 A1), then F9 A1 five times and F9: its bytes from the A1 on read as the separator.
  const Text offByOne =
      Text("\xB0\xA1") + "\xF9\xA1\xF9\xA1\xF9\xA1\xF9\xA1\xF9\xA1" + "\xF9\xB0\xA1";
  const struct {
    const char* what;
    Text paper;
    bool twoViews;
    Text docNo;  // empty: none
  } cases[] = {
      {"a separator one byte off is none",
       "<!--NewQuestion ID=1 --><p>" + offByOne + " doc_no=222--></p>" + sep + "a", true, "222"},
      {"\"doc_no=\" begun by a trail byte is none (two views)",
       "<!--NewQuestion ID=1 --><p>\x81"
       "doc_no=5-</p><!-- doc_no=6 -->" +
           sep + "a",
       true, "6"},
      {"\"doc_no=\" begun by a trail byte is none (one view)",
       "<!--NewQuestion ID=1 --><p>\x81"
       "doc_no=5-</p><!-- doc_no=6 --><p id=answer></p>",
       false, "6"},
      {"the real separator after a character ends the question part",
       "<!--NewQuestion ID=1 --><p>\xB0\xA1" + sep + "doc_no=7-->a", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bool ok = false;
    const int32_t shown =
        ReadDocNo(CutPage(c.paper, FindPage(c.paper, 1).start, c.twoViews).questionPart, ok);
    EXPECT_EQ(ok ? IntText(shown) : Text(), c.docNo) << "the page shown";
    EXPECT_EQ(DocNoOf(CompletedDocNoList("", c.paper, c.twoViews, {1}), 1), c.docNo)
        << "the hand-in";
  }
}

TEST(Records, DocNoIndexReadsTheListAsASearchWould) {
  const Text list = "docno1=5,docno11=6,docno1=7,docno012=8,docno3=,docno4=a>b,docno5=9";
  const DocNoIndex index = IndexDocNoList(list);
  for (int n : {1, 2, 3, 4, 5, 11, 12}) EXPECT_EQ(DocNoIn(index, n), DocNoOf(list, n)) << n;
}

TEST(Records, TextRecordOfTheExample) {
  const Text p = JoinPath("/work/temp", "~tmpu014.itxt");
  EXPECT_EQ(BuildRecord(kU01, 4, p, "<P>answer</P>\r\n") + "next_record=true;;",
            "c1=u01;;c3=1203;;c6=3;;c2/txt=" + p + ";;next_record=true;;");
  EXPECT_EQ(BuildRecord(kU01, 9, p, "a\r\n"), "c1=u01;;c3=;;c6=3;;c2/txt=" + p + ";;");
}

TEST(Records, AttachmentMarkerIsFoundInTheUpperCasedHeadThePathKeepsItsCase) {
  struct Case {
    const char* name;
    Text text;
    bool attachment;
    Text path;
  };
  const Text marker = submit_texts::UploadMarker();
  const Case cases[] = {
      {"lower-case form, line break cut off",
       Gbk("说明<input type=file name=c2") + marker + "/home/a/b.txt\r\n", true, "/home/a/b.txt"},
      {"the path as chosen", "<input type=file" + marker + "/home/A/Report.TXT\r\n<P>page", true,
       "/home/A/Report.TXT"},
      {"path ends at ;;", "<INPUT TYPE=FILE" + marker + "c:\\x.doc;;rest\r\n", true, "c:\\x.doc"},
      {"path ends at >", "<input type=file" + marker + "/a/b>tail\r\n", true, "/a/b"},
      {"no marker: empty path", "<input type=file name=c2>\r\n", true, ""},
      {"form of a page whose file input was not its first tag",
       "\r\n<p" + marker + "/home/a/b.txt></p>\r\n<p>x<input\r\n", true, "/home/a/b.txt"},
      {"marker beyond 2000 bytes", Text(1990, 'x') + "<input type=file" + marker + "/a\r\n", false,
       ""},
      {"plain answer", "<P>text</P>\r\n", false, ""},
  };
  for (const Case& c : cases) {
    Text path = "junk";
    EXPECT_EQ(AttachmentOf(c.text, path), c.attachment) << c.name;
    EXPECT_EQ(path, c.path) << c.name;
  }
}

TEST(Records, AttachmentFoundWhateverItsCase) {
  TempFolder dir;
  const Text real = dir.write("Sub Dir/Report.Txt", "bytes");
  (void)real;
  const Text form = "<input type=file name=c2" + submit_texts::UploadMarker() +
                    AsciiLower(dir.text("Sub Dir/Report.Txt")) + "\r\n";
  const Text record = BuildRecord(kU01, 4, "/w/~tmpu014.itxt", form);
  EXPECT_EQ(record, "c1=u01;;c3=1203;;c6=3;;c2/file=" + dir.text("Sub Dir/Report.Txt") + ";;");
}

TEST(Records, MissingAttachmentGoesAsTheAnswerFileItself) {
  const Text form =
      "<input type=file name=c2" + submit_texts::UploadMarker() + "/NO/SUCH/FILE.TXT\r\n";
  EXPECT_EQ(BuildRecord(kU01, 4, "/w/~tmpu014.itxt", form),
            "c1=u01;;c3=1203;;c6=3;;c2/txt=/w/~tmpu014.itxt;;");
}

TEST(Records, QuestionsToProbe) {
  auto probe = [](const Text& paper) { return QuestionsToProbe(paper); };
  const std::vector<int> plain = probe("<!--NewQuestion ID=1 -->a<!--NewQuestion ID=7 -->b");
  ASSERT_EQ(plain.size(), 200u);
  EXPECT_EQ(plain.front(), 1);
  EXPECT_EQ(plain.back(), 200);

  // Pages above 200 are probed too, in order and once each; markers without their blank
  // open no page and are not probed.
  const std::vector<int> big = probe(
      "<!--NewQuestion ID=1 --><!--NewQuestion ID=350 --><!--NewQuestion ID=201 --><!--NewQuestion "
      "ID=350 -->"
      "<!--NewQuestion ID=999-->");
  ASSERT_EQ(big.size(), 202u);
  EXPECT_EQ(big[199], 200);
  EXPECT_EQ(big[200], 201);
  EXPECT_EQ(big[201], 350);
  EXPECT_EQ(probe("").size(), 200u);
}

TEST(Records, TerminatorRule) {
  const Text closed = "c1=a;;c2/txt=p;;next_record=true;;";
  const Text open = "c1=a;;c2/txt=q;;";
  EXPECT_EQ(ClosedBatch(closed + open), closed + open + "next_record=true;;");
  EXPECT_EQ(ClosedBatch(closed + closed), closed + closed + "next_record=true;;");
  EXPECT_EQ(ClosedBatch(open), open);
}

// Batches cut from real answer files in a temporary folder.
class BatchCutting : public ::testing::Test {
 protected:
  Text put(int n, const Text& text, bool textMode = false) {
    const Text path = AnswerFilePath(dir.text(), "u01", n, textMode);
    SaveTextFile(path, text);
    return path;
  }
  std::vector<Text> cut(bool textMode = false, std::vector<int> refuse = {},
                        const Text& paper = "") {
    BatchSource source;
    source.workDir = dir.text();
    source.fields = kU01;
    source.textPaperMode = textMode;
    source.questions = QuestionsToProbe(paper);
    std::vector<Text> sent;
    accepted = SendAnswerBatches(
        source,
        [&](const Text& batch) {
          sent.push_back(batch);
          return std::find(refuse.begin(), refuse.end(), static_cast<int>(sent.size())) ==
                 refuse.end();
        },
        [&](int n) { seen.push_back(n); });
    return sent;
  }
  TempFolder dir;
  bool accepted = false;
  std::vector<int> seen;
};

TEST_F(BatchCutting, SmallAnswersGoInOneClosedBatch) {
  const Text p1 = put(1, "a");
  const Text p5 = put(5, "b");
  const Text p200 = put(200, "c");
  put(201, "never");
  const std::vector<Text> sent = cut();
  EXPECT_TRUE(accepted);
  ASSERT_EQ(sent.size(), 1u);
  const Text close = "next_record=true;;";
  EXPECT_EQ(sent[0], "c1=u01;;c3=77;;c6=3;;c2/txt=" + p1 + ";;" + close +
                         "c1=u01;;c3=;;c6=3;;c2/txt=" + p5 + ";;" + close +
                         "c1=u01;;c3=;;c6=3;;c2/txt=" + p200 + ";;" + close);
  EXPECT_EQ(seen, (std::vector<int>{1, 5, 200}));
  // Sent as it is, its records were all closed: the terminator comes twice.
  EXPECT_EQ(ClosedBatch(sent[0]), sent[0] + close);
}

TEST_F(BatchCutting, TheRecordCrossingTheLimitClosesTheBatchUnclosed) {
  const Text p1 = put(1, AnswerOfSize(6000));
  const Text r1 = BuildRecord(kU01, 1, p1, "") + "next_record=true;;";
  // Question 2's answer is one byte too many once its record is in the batch.
  const Text p2 = AnswerFilePath(dir.text(), "u01", 2, false);
  const Text r2 = BuildRecord(kU01, 2, p2, "");
  put(2, AnswerOfSize(kBatchLimit - (r1 + r2).size() + 1));
  const Text p3 = put(3, "z");
  const std::vector<Text> sent = cut();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], r1 + r2);
  EXPECT_EQ(ClosedBatch(sent[0]), r1 + r2 + "next_record=true;;");
  EXPECT_EQ(sent[1], BuildRecord(kU01, 3, p3, "") + "next_record=true;;");
}

TEST_F(BatchCutting, ExactlyAtTheLimitStaysInTheBatch) {
  const Text p1 = AnswerFilePath(dir.text(), "u01", 1, false);
  const Text r1 = BuildRecord(kU01, 1, p1, "");
  put(1, AnswerOfSize(kBatchLimit - r1.size()));
  const std::vector<Text> sent = cut();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], r1 + "next_record=true;;");
}

TEST_F(BatchCutting, ALargeAnswerAloneGoesWithoutAnyTerminator) {
  const Text p1 = put(1, AnswerOfSize(20000));
  const Text p2 = put(2, "small");
  const std::vector<Text> sent = cut();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], BuildRecord(kU01, 1, p1, ""));
  EXPECT_EQ(TextPos("next_record", ClosedBatch(sent[0])), 0);
  EXPECT_EQ(sent[1], BuildRecord(kU01, 2, p2, "") + "next_record=true;;");
}

TEST_F(BatchCutting, ARefusedBatchStopsTheWalk) {
  put(1, AnswerOfSize(20000));
  put(2, AnswerOfSize(20000));
  put(3, "c");
  const std::vector<Text> sent = cut(false, {1});
  EXPECT_FALSE(accepted);
  EXPECT_EQ(sent.size(), 1u);
  EXPECT_EQ(seen, (std::vector<int>{1}));
}

TEST_F(BatchCutting, TextPaperModeProbesTheTextFilesOnly) {
  put(1, "<INPUT>", false);
  const Text t2 = put(2, "c2=C2A ", true);
  const std::vector<Text> sent = cut(true);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], BuildRecord(kU01, 2, t2, "") + "next_record=true;;");
}

TEST_F(BatchCutting, QuestionsAbove200GoWhenThePaperHasThem) {
  put(199, "a");
  const Text p201 = put(201, "b");
  put(202, "stale: no such page");
  const std::vector<Text> sent =
      cut(false, {}, "<!--NewQuestion ID=1 -->x<!--NewQuestion ID=201 -->y");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(seen, (std::vector<int>{199, 201}));
  EXPECT_NE(TextPos(p201, sent[0]), 0);
}

TEST_F(BatchCutting, AttachmentsAndTextsKeepEachBatchUnderThePostLimit) {
  const unsigned long long limit = 1 << 20;
  auto attach = [&](int n, size_t bytes) {
    const Text file = JoinPath(dir.text(), "att" + IntText(n) + ".bin");
    SaveTextFile(file, Text(bytes - 2, 'b'));
    return put(n, "<input type=file name=c2" + submit_texts::UploadMarker() + file + ">");
  };
  attach(1, 300000);
  attach(2, 300000);
  put(3, "three");
  attach(4, 500000);                          // too much on top of the first three
  attach(5, static_cast<size_t>(limit) * 2);  // larger than any request may be
  put(6, "six");
  BatchSource source;
  source.workDir = dir.text();
  source.fields = kU01;
  source.questions = QuestionsToProbe("");
  source.postLimit = limit;
  std::vector<OversizeAttachment> oversize;
  source.onOversize = [&](const OversizeAttachment& a) { oversize.push_back(a); };
  std::vector<Text> sent;
  ASSERT_TRUE(SendAnswerBatches(source, [&](const Text& batch) {
    sent.push_back(batch);
    return true;
  }));
  // Questions of each batch, and whether each goes as a file.
  ASSERT_EQ(sent.size(), 2u);
  auto count = [](const Text& batch, const Text& what) {
    int k = 0;
    for (size_t p = batch.find(what); p != Text::npos; p = batch.find(what, p + 1)) ++k;
    return k;
  };
  EXPECT_EQ(count(sent[0], "c1="), 3);
  EXPECT_EQ(count(sent[0], "c2/file="), 2);
  EXPECT_EQ(count(sent[1], "c1="), 3);
  EXPECT_EQ(count(sent[1], "c2/file="), 1);  // question 4; question 5 goes as its answer file
  EXPECT_NE(TextPos("c2/txt=" + AnswerFilePath(dir.text(), "u01", 5, false) + ";;", sent[1]), 0);
  ASSERT_EQ(oversize.size(), 1u);
  EXPECT_EQ(oversize[0].question, 5);
  EXPECT_EQ(oversize[0].bytes, limit * 2);
  // Only the last batch, once closed, ends in the doubled terminator that tells the server the
  // hand-in is complete; one cut for its bytes looks like one cut for its text.
  const Text close = "next_record=true;;";
  EXPECT_EQ(TextPos(close + close, ClosedBatch(sent[0])), 0);
  EXPECT_EQ(ClosedBatch(sent[0]).substr(ClosedBatch(sent[0]).size() - close.size()), close);
  EXPECT_NE(TextPos(close + close, ClosedBatch(sent[1])), 0);
  // Without a limit, all goes in one batch as before.
  source.postLimit = 0;
  sent.clear();
  oversize.clear();
  SendAnswerBatches(source, [&](const Text& batch) {
    sent.push_back(batch);
    return true;
  });
  EXPECT_EQ(sent.size(), 1u);
  EXPECT_TRUE(oversize.empty());
}

// The walk one batch at a time: each batch comes with the questions read on the way to it and
// the answer texts of its own records. A record the post limit kept out of a batch was read on
// the way to that batch, but its text goes with the next one, which it opens.
TEST_F(BatchCutting, CutOneAtATimeEachBatchCarriesTheTextsOfItsOwnRecords) {
  struct Case {
    const char* name;
    unsigned long long postLimit;
    std::vector<std::vector<int>> questions;  // per batch
    std::vector<std::vector<int>> texts;      // per batch: whose texts it carries
  };
  const Text big(13000, 'a');  // alone past the text limit
  const Text mid(1000, 'm');
  const std::vector<Case> cases = {
      {"cut for the text", 0, {{1}, {2, 3}, {5}}, {{1}, {2, 3}, {5}}},
      // 3 x 1000 bytes each (a form post may percent-encode them): no two fit in one, but the
      // last one's 3 x 1 byte fits beside any.
      {"cut for the post limit", kPostOverhead + 5000, {{1, 2}, {3}, {5}}, {{1}, {2}, {3, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<int, Text> paths;
    paths[1] = put(1, c.postLimit ? mid : big);
    paths[2] = put(2, c.postLimit ? mid : "b");
    paths[3] = put(3, c.postLimit ? mid : big);
    paths[5] = put(5, "e");
    BatchSource source;
    source.workDir = dir.text();
    source.fields = kU01;
    source.questions = QuestionsToProbe("");
    source.postLimit = c.postLimit;
    BatchCutter cutter(source);
    std::vector<std::vector<int>> questions, texts;
    std::vector<Text> batches;
    CutBatch cut;
    while (cutter.next(cut)) {
      EXPECT_FALSE(cut.error);
      questions.push_back(cut.questions);
      texts.emplace_back();
      for (const auto& [n, path] : paths) {
        const auto it = cut.texts.find(path);
        if (it == cut.texts.end()) continue;
        texts.back().push_back(n);
        EXPECT_EQ(it->second, LoadTextFile(path));
      }
      batches.push_back(cut.batch);
    }
    EXPECT_FALSE(cutter.next(cut));
    EXPECT_EQ(questions, c.questions);
    EXPECT_EQ(texts, c.texts);
    // The same batches as the walk that sends them as it goes.
    BatchSource again = source;
    std::vector<Text> sent;
    SendAnswerBatches(again, [&](const Text& batch) {
      sent.push_back(batch);
      return true;
    });
    EXPECT_EQ(batches, sent);
  }
}

TEST_F(BatchCutting, NoFilesSendNothing) {
  EXPECT_TRUE(cut().empty());
  EXPECT_TRUE(accepted);
}

TEST(Cleanup, RemovesEveryTmpFileAndNothingElse) {
  TempFolder dir;
  dir.write("~tmpu011.itxt", "a");
  dir.write("~tmpu011text.itxt", "b");
  dir.write("~tmp", "c");
  dir.write("~tmpx.eml", "d");
  dir.write("paper.htm", "keep");
  dir.write("a~tmp.itxt", "keep");
  dir.write("~tmpdir/inside.txt", "keep");
  EXPECT_EQ(DeleteLocalAnswerFiles(dir.text()), 4);
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"a~tmp.itxt", "paper.htm", "~tmpdir"}));
  // A name that a shell would treat specially is just a name here.
  TempFolder odd;
#ifdef _WIN32
  odd.write("~tmp & echo %x%.itxt", "a");  // a quote is no file-name character here
#else
  odd.write("~tmp\" & echo x.itxt", "a");
#endif
  EXPECT_EQ(DeleteLocalAnswerFiles(odd.text()), 1);
}

// The end's deletion runs beside the end box; once it is gone, so are the files, however
// many there are (a paper of thousands of pages).
TEST(Cleanup, TheDeletionBesideTheEndBoxIsOverWhenItGoes) {
  TempFolder dir;
  for (int n = 1; n <= 2000; ++n) dir.write("~tmpu01" + std::to_string(n) + ".itxt", "a");
  dir.write("1209/1209.htm", "p");
  dir.write("paper.htm", "keep");
  { const LocalAnswerFilesDeletion deletion(dir.text()); }
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"paper.htm"});
}

TEST(Cleanup, TheConvertersFoldersGoWithTheAnswerFiles) {
  TempFolder dir;
  dir.write("~tmpu011.itxt", "a");
  dir.write("1209/1209.eml", "m");
  dir.write("1209/1209.htm", "p");
  dir.write("1209/picture.png", "i");
  dir.write("1300/1300.htm", "p");    // converted, its message gone
  dir.write("77/notes.txt", "keep");  // a number, but not the converter's
  dir.write("12a/12a.htm", "keep");   // not a number
  dir.write("mine/1209.htm", "keep");
  EXPECT_EQ(DeleteLocalAnswerFiles(dir.text()), 1);
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
    left.push_back(std::filesystem::relative(e.path(), dir.path()).generic_string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"12a", "12a/12a.htm", "77", "77/notes.txt", "mine",
                                            "mine/1209.htm"}));
  EXPECT_EQ(DeleteConvertedPages(dir.text()), 0);
}

}  // namespace

}  // namespace exam
