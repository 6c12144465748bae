#pragma once
// SHA-256, in pieces, without a crypto library: the client builds for Windows on its own, and
// only the stored-answer digest needs it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace exam {

class Sha256 {
 public:
  Sha256();
  void update(std::string_view bytes);
  // The digest; the object is spent afterwards.
  std::array<uint8_t, 32> finish();

 private:
  void block(const uint8_t* p);
  std::array<uint32_t, 8> m_h;
  std::array<uint8_t, 64> m_buf{};
  size_t m_used = 0;
  uint64_t m_total = 0;
};

// Lower-case hexadecimal of bytes.
std::string HexText(const uint8_t* bytes, size_t count);

}  // namespace exam
