#include "server/login_banner.h"

bool IsLoginSuccess(const Text& markup) {
  return TextPos(kLoginBanner, SubText(markup, 1, 1024)) > 0;
}

LoginFields ReadLoginFields(const Text& markup) {
  const Text banner = SubText(markup, 1, 200);
  LoginFields f;
  f.name = ValueAfter(banner, "uname=", "+");
  // Counted from the start of the markup, so a "+" or "," in the head already counts.
  const int plus = TextPos("+", banner);
  const int comma = TextPos(",", banner);
  if (plus > 0 && comma > plus) {
    f.hasPassword = true;
    f.password = SubText(banner, plus + 1, comma - plus - 1);
  }
  f.dept = ValueAfter(banner, ",dept=", ",");
  f.time = ValueAfter(banner, ",time=", ",");
  return f;
}
