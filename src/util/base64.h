#pragma once
// Base64 of the pad's GIF bytes and of the export's inline pictures: standard alphabet, "="
// fill.
#include <stdexcept>
#include <string>

namespace exam {

class Base64Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Crlf76: CR LF after every 76th character written (the pad's text form, as mail writes it);
// OneLine: no line break at all (a data: address in a page).
enum class Base64Lines { Crlf76, OneLine };

std::string Base64Encode(const std::string& bytes, Base64Lines lines = Base64Lines::Crlf76);

// What a text ending in a lone character (which cannot stand for a byte) gives: Refuse throws
// Base64Error; Drop leaves it out and keeps the bytes before it (the export shows a drawing
// cut short as far as it goes).
enum class Base64Tail { Refuse, Drop };

// Characters outside the alphabet (line breaks, blanks, "=") are skipped.
std::string Base64Decode(const std::string& text, Base64Tail tail = Base64Tail::Refuse);

}  // namespace exam
