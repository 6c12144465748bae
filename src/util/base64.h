#pragma once
// Base64 of the pad's GIF bytes: standard alphabet, "=" fill, CR LF after every 76th
// character written.
#include <stdexcept>
#include <string>

namespace exam {

class Base64Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string Base64Encode(const std::string& bytes);

// Characters outside the alphabet (line breaks, blanks, "=") are skipped. Throws Base64Error
// when the characters left end in a lone one, which cannot stand for a byte.
std::string Base64Decode(const std::string& text);

}  // namespace exam
