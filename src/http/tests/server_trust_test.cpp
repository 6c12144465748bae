// Reading exam.ini's trust settings.
#include "http/server_trust.h"

#include <gtest/gtest.h>

namespace exam {
namespace {

TEST(ServerTrust, AFingerprintIsReadInTheFormsAnAdministratorTypesIt) {
  const std::string digest = std::string("\x1e\x7b\xe4\x2c", 4) + std::string(28, '\xab');
  const Text colons = "1E:7B:E4:2C" + [] {
    Text t;
    for (int i = 0; i < 28; ++i) t += ":AB";
    return t;
  }();
  const struct {
    Text text;
    bool read;
  } cases[] = {
      {"sha256:" + colons, true},
      {"SHA256:" + AsciiLower(colons), true},
      {"1e7be42c" + Text(56, 'g'), false},
      {"1e7be42c" +
           [] {
             Text t;
             for (int i = 0; i < 28; ++i) t += "ab";
             return t;
           }(),
       true},
      {"sha256:" + colons.substr(0, colons.size() - 3), false},  // 31 bytes
      {"sha256:" + colons + ":AB", false},                       // 33 bytes
      {"sha256:" + colons.substr(0, colons.size() - 1), false},  // half a byte
      {"sha256:" + colons.substr(0, colons.size() - 1) + "G", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string got;
    EXPECT_EQ(ParseFingerprint(c.text, got), c.read);
    if (c.read) {
      EXPECT_EQ(got, digest);
    }
  }
}

TEST(ServerTrust, SettingsGiveThePinTheFileAndNothingElse) {
  const ServerTrust none = TrustFromSettings("", "", "/opt/exam");
  EXPECT_FALSE(none.custom());
  // A fingerprint that cannot be read still pins: nothing matches it, nothing falls back.
  const ServerTrust mistyped = TrustFromSettings("sha256:12:34", "", "/opt/exam");
  EXPECT_TRUE(mistyped.pinned);
  EXPECT_TRUE(mistyped.sha256.empty());
  std::string why;
  EXPECT_FALSE(TrustsChain(mistyped, {"not a certificate"}, "127.0.0.1", why));
  EXPECT_EQ(TrustFromSettings("", "room-ca.pem", "/opt/exam").caFile, "/opt/exam/room-ca.pem");
  EXPECT_EQ(TrustFromSettings("", "/etc/exam/ca.pem", "/opt/exam").caFile, "/etc/exam/ca.pem");
  EXPECT_EQ(TrustFromSettings("", "C:\\exam\\ca.pem", "/opt/exam").caFile, "C:\\exam\\ca.pem");
  EXPECT_FALSE(TrustsChain(none, {}, "127.0.0.1", why));
}

}  // namespace
}  // namespace exam
