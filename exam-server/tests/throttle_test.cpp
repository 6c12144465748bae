// The password throttle on its own: who waits after wrong passwords, and who never does.
#include <gtest/gtest.h>

#include <thread>

#include "routes/login_throttle.h"

using examserver::LoginThrottle;
using examserver::ThrottleOptions;
using std::chrono::milliseconds;

namespace {

ThrottleOptions Small() {
  ThrottleOptions o;
  o.freeFailures = 3;
  o.backoff = milliseconds(200);
  o.accountInterval = milliseconds(400);
  o.accountFreshChecks = 8;
  o.accountLightChecks = 4;
  o.accountLightInterval = milliseconds(10000);
  o.addressFailures = 1000;  // the address rule is tested apart
  return o;
}

// One check from address with a wrong password; true when it was checked at all.
bool Guess(LoginThrottle& t, const std::string& account, const std::string& address) {
  if (t.beginAccountCheck(account, address).count() > 0) return false;
  t.failed(account, address);
  return true;
}

}  // namespace

// Wrong passwords slow down the address that sent them, for that account; the candidate at
// another workstation, and the same address for another account, are checked at once.
TEST(LoginThrottle, AGuesserSlowsOnlyItsOwnPair) {
  LoginThrottle t(Small());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Guess(t, "db/u1", "10.0.0.66")) << i;
  struct Case {
    const char* what;
    std::string account, address;
    bool waits;
  } cases[] = {
      {"the guesser, same account", "db/u1", "10.0.0.66", true},
      {"the candidate's own workstation", "db/u1", "10.0.0.7", false},
      {"the guesser, another account", "db/u2", "10.0.0.66", false},
  };
  for (const Case& c : cases) {
    auto wait = t.beginAccountCheck(c.account, c.address);
    EXPECT_EQ(wait.count() > 0, c.waits) << c.what;
    if (wait.count() == 0) t.succeeded(c.account, c.address);
  }
}

// However many machines guess one account, its checks keep one pace once the fresh and light
// checks are used up; nothing is ever locked, and a workstation that logged in goes on at once.
TEST(LoginThrottle, ManyAddressesShareTheAccountsPace) {
  ThrottleOptions o = Small();
  LoginThrottle t(o);
  const std::string account("db/u1", 5), home = "db/u1/10.0.0.7";
  ASSERT_EQ(t.beginAccountCheck(account, "10.0.0.7").count(), 0);
  t.succeeded(account, "10.0.0.7", home);
  int checked = 0;
  auto t0 = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - t0 < milliseconds(2000)) {
    for (int a = 0; a < 40; ++a) checked += Guess(t, account, "10.0.1." + std::to_string(a));
    std::this_thread::sleep_for(milliseconds(5));
  }
  // 8 fresh and 4 light checks, then one per 400 ms: at most 6 more in 2 s.
  EXPECT_GE(checked, 8 + 4);
  EXPECT_LE(checked, 8 + 4 + 6);
  EXPECT_TRUE(t.isHome(home));
  EXPECT_EQ(t.beginAccountCheck(account, "10.0.0.7", true).count(), 0);
  t.succeeded(account, "10.0.0.7", home);
  // A fresh workstation now waits for the pace: the fresh checks went to the guessers, and the
  // pace to the guess just before.
  for (int a = 0; a < 40; ++a) Guess(t, account, "10.0.1." + std::to_string(a));
  EXPECT_GT(t.beginAccountCheck(account, "10.0.0.8").count(), 0);
}

// Fewer guessing machines than the fresh allowance, hammering: the light checks and the pace
// are theirs, yet a candidate's first try at his own workstation is checked at once.
TEST(LoginThrottle, AFirstTryGetsInWhileFewMachinesHammer) {
  LoginThrottle t(Small());
  const std::string account = "db/u1";
  int checked = 0;
  auto t0 = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - t0 < milliseconds(1000)) {
    for (int a = 0; a < 5; ++a) checked += Guess(t, account, "10.0.1." + std::to_string(a));
    std::this_thread::sleep_for(milliseconds(2));
  }
  EXPECT_LE(checked, 5 + 4 + 3);
  for (const char* workstation : {"10.0.0.7", "10.0.0.8", "10.0.0.9"}) {
    for (int a = 0; a < 5; ++a) Guess(t, account, "10.0.1." + std::to_string(a));
    EXPECT_EQ(t.beginAccountCheck(account, workstation).count(), 0) << workstation;
    t.succeeded(account, workstation);
  }
}

// The workstation stops being trusted once it guesses itself; one right password makes it the
// workstation again.
TEST(LoginThrottle, AHomeThatGuessesIsNoLongerHome) {
  LoginThrottle t(Small());
  const std::string account("db/u1", 5), home = "db/u1/10.0.0.7";
  ASSERT_EQ(t.beginAccountCheck(account, "10.0.0.7").count(), 0);
  t.succeeded(account, "10.0.0.7", home);
  EXPECT_TRUE(t.isHome(home));
  EXPECT_FALSE(t.isHome("db/u1/10.0.0.8"));
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(t.beginAccountCheck(account, "10.0.0.7", true).count(), 0) << i;
    t.failed(account, "10.0.0.7", home);
  }
  EXPECT_FALSE(t.isHome(home));
  EXPECT_GT(t.beginAccountCheck(account, "10.0.0.7", false).count(), 0);
}

// The live page's view: accounts with recent wrong passwords, most first, with the addresses
// they came from (the most frequent first).
TEST(LoginThrottle, GuessedAccountsNameTheirAddresses) {
  ThrottleOptions o = Small();
  o.freeFailures = 100;
  o.accountFreshChecks = 1000;
  o.accountLightChecks = 1000;
  LoginThrottle t(o);
  for (int i = 0; i < 4; ++i) Guess(t, "u1", "10.0.0.5");
  for (int i = 0; i < 2; ++i) Guess(t, "u1", "10.0.0.6");
  for (int a = 0; a < 6; ++a) Guess(t, "u1", "10.0.2." + std::to_string(a));
  Guess(t, "u2", "10.0.0.5");
  Guess(t, "u2", "10.0.0.5");
  Guess(t, "u3", "10.0.0.5");
  auto seen = t.guessedAccounts(2);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].account, "u1");
  EXPECT_EQ(seen[0].failures, 12);
  ASSERT_EQ(seen[0].addresses.size(), 5u);
  EXPECT_EQ(seen[0].addresses[0], (std::pair<std::string, int>("10.0.0.5", 4)));
  EXPECT_EQ(seen[0].addresses[1], (std::pair<std::string, int>("10.0.0.6", 2)));
  EXPECT_EQ(seen[0].otherAddresses, 3);
  EXPECT_EQ(seen[1].account, "u2");
  EXPECT_EQ(seen[1].failures, 2);
}

// The address rule: past its allowance an address gets one check per interval; each account
// that logged in from it raises the allowance, and logins that have left the window no longer
// count.
TEST(LoginThrottle, AnAddressAllowanceGrowsWithItsLoginsAndShrinksWithTime) {
  ThrottleOptions o = Small();
  o.addressFailures = 4;
  o.addressWindow = milliseconds(600);
  o.addressInterval = milliseconds(300);
  LoginThrottle t(o);
  for (int i = 0; i < 3; ++i) {
    std::string account = "ok" + std::to_string(i);
    ASSERT_EQ(t.beginAccountCheck(account, "10.0.0.9").count(), 0);
    t.succeeded(account, "10.0.0.9");
  }
  for (int i = 0; i < 9; ++i) t.failedUnknown("10.0.0.9");
  EXPECT_EQ(t.addressWait("10.0.0.9").count(), 0);  // 4 + 2 x 3 = 10 allowed
  t.failedUnknown("10.0.0.9");
  EXPECT_GT(t.addressWait("10.0.0.9").count(), 0);
  std::this_thread::sleep_for(milliseconds(700));  // the logins and failures leave the window
  EXPECT_EQ(t.addressWait("10.0.0.9").count(), 0);
  for (int i = 0; i < 4; ++i) t.failedUnknown("10.0.0.9");
  EXPECT_GT(t.addressWait("10.0.0.9").count(), 0);
}
