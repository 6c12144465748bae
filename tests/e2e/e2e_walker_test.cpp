// The simulated candidate in CI: roads through the papers that have lost or changed answers
// before, and a few short seeded random walks over every paper. A failing walk prints its
// seed, how to replay it (WALK_PAPER, WALK_SEED, WALK_STEPS, or build/bin/walker_soak
// --paper --seed --steps --walks 1), every mismatch and every step. Long walks: scripts/soak.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <vector>

#include "walker.h"

namespace exam {

namespace {

struct Road {
  const char* name;
  const char* paper;
  QStringList steps;
  QString trouble;  // what goes wrong at the hand-in ("server", "folder", "store")
  // Still losing answers on this branch: runs only with WALKER_OPEN=1 in the environment.
  bool open = false;
  int bodyLimitMiB = 0;     // the server's and the client's body limit
  const char* second = "";  // a second examination's paper: its road begins at "second"
  bool leftBehind = false;  // the first is left behind unhanded, not handed in
};

void PrintTo(const Road& r, std::ostream* os) { *os << r.name; }

// Roads that once lost, doubled or altered an answer, each ending in a hand-in.
const Road kRoads[] = {
    // Revisits of a single-view page: its options and fields, once each, not doubled.
    {"SingleViewRevisits",
     "103",
     {"tick 1", "next", "fill 0 east", "prev", "next", "prev", "next", "prev"},
     ""},
    {"SingleViewEditRevisits",
     "103",
     {"goto 3", "append 很好", "prev", "next", "prev", "next"},
     ""},
    // Answer elements that are themselves fields keep what was typed.
    {"AnswerElementIsAField",
     "902",
     {"next", "area 0 我的作文", "next", "fill 0 8", "prev", "prev", "next", "next"},
     ""},
    // An upload page revisited keeps its attachment, or takes a new one.
    {"UploadRevisited", "101", {"goto 7", "choose data.bin", "next", "prev", "next"}, ""},
    {"UploadRevisitedChosenAgainMain",
     "101",
     {"goto 7", "choose data.bin", "next", "prev", "choose 作业.txt", "next", "prev", "prev",
      "next", "next"},
     ""},
    {"UploadRevisitedChosenAgain",
     "901",
     {"goto 5", "choose data.bin", "fill 0 说明", "next", "prev", "choose 作业.txt", "next", "prev",
      "next"},
     ""},
    // Upload pages whose file input stands first, or that are long.
    {"UploadInputFirst", "901", {"goto 3", "choose 作业.txt", "next"}, ""},
    {"UploadLongPage", "901", {"goto 4", "choose Report.txt", "next"}, ""},
    // Two files whose names differ in case only.
    {"UploadUpperCaseName", "101", {"goto 7", "choose Report.txt", "next"}, ""},
    {"UploadLowerCaseName", "101", {"goto 7", "choose report.txt", "next"}, ""},
    // Hours on the answer files: a long examination, and a restart late in it.
    {"LongExaminationRevisit", "102", {"area 0 床前明月光", "next", "age", "prev", "next"}, ""},
    {"LongExaminationRestart",
     "105",
     {"tick 0", "next", "tick 2", "next", "age", "kill", "next"},
     ""},
    // 0 and negative numbers in single-view mode.
    {"SingleViewZero", "103", {"tick 1", "next", "goto 0", "next", "prev"}, ""},
    {"SingleViewNegative",
     "902",
     {"tick 2", "goto -3", "goto 3", "fill 0 x1", "goto 0", "goto 1"},
     ""},
    // A two-view answer part that starts with its own style.
    {"LeadingStyleKept", "901", {"goto 6", "append 好书", "next", "prev", "next"}, ""},
    // Option markers among Chinese characters; option texts with quotes.
    {"MarkersInChineseText", "901", {"tick 1", "next"}, ""},
    {"MarkersInChineseTextSingleView", "902", {"goto 5", "tick 0", "tick 2", "next"}, ""},
    {"OptionValuesWithQuotes", "901", {"goto 2", "tick 0", "next", "prev", "next"}, ""},
    // A text paper: what was typed into a field reaches the server.
    {"TextPaperField", "104", {"goto 3", "fill 0 8", "next"}, ""},
    {"TextPaperFieldKeepsItsLetters",
     "104",
     {"goto 3", "fill 0 Eight", "next", "prev", "kill", "next"},
     ""},
    // Every kind of page of the main paper, with a kill on the way.
    {"MainPaperEveryPage",
     "101",
     {"tick 2",
      "next",
      "tick 0",
      "tick 3",
      "next",
      "tick 1",
      "next",
      "fill 0 Changjiang",
      "fill 1 珠穆朗玛",
      "next",
      "area 0 节约用水",
      "next",
      "append 我喜欢",
      "save",
      "kill",
      "goto 8",
      "stroke",
      "next",
      "tick 1",
      "next",
      "tick 2",
      "prev",
      "prev",
      "goto 201"},
     ""},
    {"PadSingleViewRestart",
     "902",
     {"goto 4", "stroke", "stroke", "next", "kill", "goto 4", "stroke", "next"},
     ""},
    // Hand-in while the server is away, or the answer folder has gone: nothing ends until
    // every answer is in.
    {"HandInServerAway",
     "101",
     {"tick 1", "next", "tick 0", "goto 7", "choose data.bin", "next"},
     "server"},
    {"HandInFolderGone", "103", {"tick 1", "next", "fill 0 east", "next", "append 好"}, "folder"},
    {"TwoHundredAndOne",
     "105",
     {"goto 200", "tick 1", "next", "tick 2", "next", "tick 0", "goto 211"},
     ""},
    // Characters GBK lacks become one "?" each, on the page, at the server and in the export.
    {"CharactersGbkLacks",
     "101",
     {"goto 4", "fill 0 한글", "fill 1 x😀y", "next", "prev", "next", "next", "append 한", "next"},
     ""},
    {"CharactersGbkLacksSingleView", "902", {"goto 2", "area 0 작문😀", "next", "prev", "next"}, ""},
    {"CharactersGbkLacksTextPaper", "104", {"goto 3", "fill 0 값", "kill", "goto 3", "next"}, ""},
    // Document numbers written with blanks inside.
    {"DocNoWithBlanks",
     "903",
     {"tick 2", "next", "tick 0", "next", "next", "fill 0 east", "next", "area 0 好", "goto 7",
      "choose data.bin", "next"},
     ""},
    // Under a body limit of 1 MiB, attachments that pass it together: batches cut by bytes.
    {"SmallBodyLimitAttachments",
     "901",
     {"tick 1", "goto 3", "choose photo.jpg", "next", "choose scan.pdf", "next",
      "choose drawing.png", "fill 0 说明", "next", "append 好"},
     "",
     false,
     1},
    // The storage fails half-way through a batch, once: the client's retry stores it whole,
    // once, by the hidden view and by the multipart body.
    {"StorageFailsHalfWay",
     "101",
     {"tick 1", "next", "tick 0", "next", "tick 2", "next", "fill 0 x1", "next"},
     "store"},
    {"StorageFailsHalfWayMultipart",
     "101",
     {"tick 1", "goto 7", "choose data.bin", "next", "stroke"},
     "store"},
    // The answer folder's record gone with a failing workstation, hours of work in the files.
    {"StartAgainWithoutTheRecord",
     "101",
     {"tick 1", "next", "tick 3", "norecord", "next", "prev", "goto 5", "area 0 江河", "norecord",
      "goto 5"},
     ""},
    // A second examination with the same login on the workstation, after the first was
    // handed in, or after it was left behind with its files.
    {"SecondExaminationAfterHandIn",
     "101",
     {"tick 1", "next", "tick 2", "goto 4", "fill 0 east", "second", "tick 0", "next", "fill 0 x1"},
     "",
     false,
     0,
     "103"},
    {"SecondExaminationAfterOneLeftBehind",
     "101",
     {"tick 1", "next", "tick 2", "goto 4", "fill 0 east", "save", "second", "tick 0", "next",
      "next", "kill", "goto 1"},
     "",
     false,
     0,
     "103",
     true},
};

class WalkerRoad : public ::testing::TestWithParam<Road> {};

TEST_P(WalkerRoad, ServerStoresWhatTheCandidateLeft) {
  walker::WalkOptions o;
  o.paper = GetParam().paper;
  o.road = GetParam().steps;
  o.handInTrouble = GetParam().trouble;
  o.bodyLimitMiB = GetParam().bodyLimitMiB;
  o.secondPaper = GetParam().second;
  o.firstLeftBehind = GetParam().leftBehind;
  const walker::WalkResult r = walker::Walk(o);
  EXPECT_TRUE(r.ok()) << GetParam().name << ": " << r.report(o);
}

// Seeded random walks, two a paper, with kills and aged files in them.
struct Seeded {
  const char* paper;
  uint64_t seed;
  bool open = false;  // as for roads
  int bodyLimitMiB = 0;
  const char* second = "";  // a second examination, taken half-way
  bool leftBehind = false;
};
void PrintTo(const Seeded& s, std::ostream* os) { *os << s.paper << "/" << s.seed; }

const Seeded kWalks[] = {{"101", 11},
                         {"101", 12},
                         {"102", 21},
                         {"102", 22},
                         {"103", 31},
                         {"103", 32},
                         {"104", 41},
                         {"104", 42},
                         {"105", 51},
                         {"105", 52},
                         {"901", 91},
                         {"901", 92},
                         {"902", 93},
                         {"902", 94},
                         {"903", 95},
                         {"901", 96, false, 1},
                         {"101", 97, false, 0, "102"},
                         {"105", 100, false, 0, "901", true}};

class WalkerWalk : public ::testing::TestWithParam<Seeded> {};

TEST_P(WalkerWalk, ServerStoresWhatTheCandidateLeft) {
  walker::WalkOptions o;
  o.paper = GetParam().paper;
  o.seed = GetParam().seed;
  o.steps = 30;
  o.killPercent = 6;
  o.agePercent = 4;
  o.storeFaultPercent = 0;
  o.bodyLimitMiB = GetParam().bodyLimitMiB;
  o.secondPaper = GetParam().second;
  o.firstLeftBehind = GetParam().leftBehind;
  const walker::WalkResult r = walker::Walk(o);
  EXPECT_TRUE(r.ok()) << r.report(o);
}

std::string RoadName(const ::testing::TestParamInfo<Road>& i) { return i.param.name; }
std::string WalkName(const ::testing::TestParamInfo<Seeded>& i) {
  return std::string("paper") + i.param.paper + "_seed" + std::to_string(i.param.seed) +
         (i.param.bodyLimitMiB ? "_limit" : "") + (*i.param.second ? "_second" : "");
}

// The closed ones always; the open ones with WALKER_OPEN=1.
template <typename T, size_t N>
std::vector<T> Select(const T (&all)[N], bool open) {
  std::vector<T> out;
  if (open && !std::getenv("WALKER_OPEN")) return out;
  for (const T& t : all)
    if (t.open == open) out.push_back(t);
  return out;
}

INSTANTIATE_TEST_SUITE_P(Candidate, WalkerRoad, ::testing::ValuesIn(Select(kRoads, false)),
                         RoadName);
INSTANTIATE_TEST_SUITE_P(Open, WalkerRoad, ::testing::ValuesIn(Select(kRoads, true)), RoadName);
INSTANTIATE_TEST_SUITE_P(Candidate, WalkerWalk, ::testing::ValuesIn(Select(kWalks, false)),
                         WalkName);
INSTANTIATE_TEST_SUITE_P(Open, WalkerWalk, ::testing::ValuesIn(Select(kWalks, true)), WalkName);

// WALK_PAPER=101 WALK_SEED=5 [WALK_STEPS=30 WALK_LIMIT=1 WALK_SECOND=102 WALK_LEFT_BEHIND=1
// WALK_TROUBLE=store]: the one walk again; WALK_ROAD="tick 1;next" walks that road instead.
TEST(WalkerReplay, FromTheEnvironment) {
  const char* seed = std::getenv("WALK_SEED");
  const char* road = std::getenv("WALK_ROAD");
  if (!seed && !road)
    GTEST_SKIP() << "set WALK_SEED or WALK_ROAD (and WALK_PAPER, WALK_STEPS) to replay a walk";
  walker::WalkOptions o;
  if (seed) o.seed = std::strtoull(seed, nullptr, 10);
  if (road) o.road = QString::fromUtf8(road).split(';', Qt::SkipEmptyParts);
  if (const char* p = std::getenv("WALK_PAPER")) o.paper = p;
  if (const char* s = std::getenv("WALK_STEPS")) o.steps = std::atoi(s);
  if (const char* l = std::getenv("WALK_LIMIT")) o.bodyLimitMiB = std::atoi(l);
  if (const char* e = std::getenv("WALK_SECOND")) o.secondPaper = e;
  o.firstLeftBehind = std::getenv("WALK_LEFT_BEHIND") != nullptr;
  if (const char* t = std::getenv("WALK_TROUBLE")) o.handInTrouble = t;
  const walker::WalkResult r = walker::Walk(o);
  EXPECT_TRUE(r.ok()) << r.report(o);
  std::cout << r.report(o);
}

}  // namespace

}  // namespace exam
