// The simulated candidate in CI: a few short seeded walks over every paper. A failing walk
// prints its seed, how to replay it (WALK_PAPER, WALK_SEED, WALK_STEPS, or scripts/soak
// --paper --seed --steps), every mismatch and every step. Long walks: scripts/soak.
#include <gtest/gtest.h>

#include <cstdlib>

#include "walker.h"

namespace {

struct Road {
  const char* paper;
  uint64_t seed;
  int steps;
};

// Two short walks a paper, with kills and aged files in them.
const Road kRoads[] = {
    {"101", 11, 30}, {"101", 12, 30}, {"102", 21, 20}, {"103", 31, 25}, {"103", 32, 25},
    {"104", 41, 20}, {"105", 51, 25}, {"901", 91, 30}, {"901", 92, 30}, {"902", 93, 30},
};

class Walk : public ::testing::TestWithParam<Road> {};

TEST_P(Walk, ServerStoresWhatTheCandidateLeft) {
  walker::WalkOptions o;
  o.paper = GetParam().paper;
  o.seed = GetParam().seed;
  o.steps = GetParam().steps;
  o.killPercent = 6;
  o.agePercent = 4;
  const walker::WalkResult r = walker::Walk(o);
  EXPECT_TRUE(r.ok()) << r.report(o);
}

INSTANTIATE_TEST_SUITE_P(Roads, Walk, ::testing::ValuesIn(kRoads),
                         [](const ::testing::TestParamInfo<Road>& i) {
                           return std::string("paper") + i.param.paper + "_seed" +
                                  std::to_string(i.param.seed);
                         });

// WALK_PAPER=101 WALK_SEED=5 [WALK_STEPS=30]: the one walk again.
TEST(WalkReplay, FromTheEnvironment) {
  const char* seed = std::getenv("WALK_SEED");
  if (!seed) GTEST_SKIP() << "set WALK_SEED (and WALK_PAPER, WALK_STEPS) to replay a walk";
  walker::WalkOptions o;
  o.seed = std::strtoull(seed, nullptr, 10);
  if (const char* p = std::getenv("WALK_PAPER")) o.paper = p;
  if (const char* s = std::getenv("WALK_STEPS")) o.steps = std::atoi(s);
  const walker::WalkResult r = walker::Walk(o);
  EXPECT_TRUE(r.ok()) << r.report(o);
  std::cout << r.report(o);
}

}  // namespace
