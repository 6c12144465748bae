#include "util/base64.h"

#include <array>
#include <cstdint>

namespace exam {

namespace {

constexpr const char* kAlphabet = kBase64Alphabet;

constexpr std::array<int8_t, 256> MakeValues() {
  std::array<int8_t, 256> v{};
  for (auto& x : v) x = -1;
  for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return v;
}
constexpr std::array<int8_t, 256> kValues = MakeValues();

}  // namespace

std::string Base64Encode(const std::string& bytes, Base64Lines lines) {
  std::string out;
  const size_t chars = (bytes.size() + 2) / 3 * 4;
  out.reserve(chars + chars / 76 * 2);
  size_t column = 0;
  auto put = [&](char c) {
    out += c;
    if (lines == Base64Lines::Crlf76 && ++column == 76) {
      out += "\r\n";
      column = 0;
    }
  };
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                       static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    put(kAlphabet[n >> 18 & 63]);
    put(kAlphabet[n >> 12 & 63]);
    put(kAlphabet[n >> 6 & 63]);
    put(kAlphabet[n & 63]);
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) n |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    put(kAlphabet[n >> 18 & 63]);
    put(kAlphabet[n >> 12 & 63]);
    put(rest == 2 ? kAlphabet[n >> 6 & 63] : '=');
    put('=');
  }
  return out;
}

std::string Base64Decode(const std::string& text, Base64Tail tail) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  uint32_t acc = 0;
  int held = 0;  // characters in acc
  for (const char c : text) {
    const int v = kValues[static_cast<unsigned char>(c)];
    if (v < 0) continue;
    acc = acc << 6 | static_cast<uint32_t>(v);
    if (++held == 4) {
      out += static_cast<char>(acc >> 16 & 0xFF);
      out += static_cast<char>(acc >> 8 & 0xFF);
      out += static_cast<char>(acc & 0xFF);
      acc = 0;
      held = 0;
    }
  }
  if (held == 1 && tail == Base64Tail::Refuse)
    throw Base64Error("base64 text ends in a lone character");
  if (held == 2) {
    out += static_cast<char>(acc >> 4 & 0xFF);
  } else if (held == 3) {
    out += static_cast<char>(acc >> 10 & 0xFF);
    out += static_cast<char>(acc >> 2 & 0xFF);
  }
  return out;
}

}  // namespace exam
