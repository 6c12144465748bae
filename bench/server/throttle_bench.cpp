// The password throttle's cost per check when a whole room sits behind one address: every
// candidate of the room logs in from it, then checks go on from it (logins, wrong passwords).
// Prints the time per call; it must not grow with the room.
#include <chrono>
#include <cstdio>
#include <string>

#include "routes/login_throttle.h"

int main() {
  using Clock = std::chrono::steady_clock;
  for (int room : {300, 3000, 30000}) {
    examserver::ThrottleOptions o;
    examserver::LoginThrottle t(o);
    const std::string address = "10.0.0.1";
    for (int i = 0; i < room; ++i) {
      std::string account = "db/u" + std::to_string(i);
      t.beginAccountCheck(account, address);
      t.succeeded(account, address);
    }
    const int calls = 20000;
    auto t0 = Clock::now();
    for (int i = 0; i < calls; ++i) {
      std::string account = "db/u" + std::to_string(i % room);
      t.addressWait(address);
      t.noteAddressCheck(address);
      if (t.beginAccountCheck(account, address).count() == 0) {
        if (i % 10 == 0)
          t.failed(account, address);
        else
          t.succeeded(account, address);
      }
    }
    double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / calls;
    std::printf("room of %5d behind one address: %.2f us per check\n", room, us);
  }
  return 0;
}
