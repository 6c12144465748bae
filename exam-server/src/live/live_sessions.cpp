// The invigilator's sessions kept in the data file, so that a server restarted during the
// examination keeps the invigilator on the live page. Only a digest of the cookie is stored:
// someone who reads the data file cannot take over a session.
#include <openssl/evp.h>

#include <ctime>

#include "live/live.h"

namespace examserver {

namespace {

std::string SessionKey(const std::string& token) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(token.data(), token.size(), digest, &size, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out = "invigilator_session:";
  for (unsigned int i = 0; i < size; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

}  // namespace

void Invigilator::keepSession(const std::string& token, const std::string& csrf,
                              std::chrono::seconds life) {
  const long long until = static_cast<long long>(std::time(nullptr)) + life.count();
  m_store.setSetting(SessionKey(token), csrf + " " + std::to_string(until));
}

std::string Invigilator::storedSession(const std::string& token, std::chrono::seconds* left) {
  const std::string value = m_store.setting(SessionKey(token));
  const size_t blank = value.find(' ');
  if (blank == std::string::npos) return "";
  long long until = 0;
  try {
    until = std::stoll(value.substr(blank + 1));
  } catch (const std::exception&) {
    return "";
  }
  const long long now = static_cast<long long>(std::time(nullptr));
  if (until <= now) return "";
  *left = std::chrono::seconds(until - now);
  return value.substr(0, blank);
}

void Invigilator::forgetSession(const std::string& token) {
  m_store.setSetting(SessionKey(token), "");
}

}  // namespace examserver
