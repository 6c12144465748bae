// A single-view pad answer (its base64 GIF alone) as the export reads it: lines, fill and a text
// cut short, against what is no drawing at all.
#include "report/answer_reading.h"

#include <gtest/gtest.h>

#include <string>

#include "util/base64.h"

namespace {

const std::string kGif =
    std::string("GIF89a\x10\x00\x10\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00,", 20) +
    std::string(40, '\x55') + ";";

TEST(AnswerReadingDrawing, BytesComeOutAsTheClientWroteThem) {
  const std::string lines = exam::Base64Encode(kGif);
  const std::string one = exam::Base64Encode(kGif, exam::Base64Lines::OneLine);
  ASSERT_NE(lines.find("\r\n"), std::string::npos);
  std::string unfilled = one;
  while (unfilled.back() == '=') unfilled.pop_back();
  // Cut to a lone last character: the bytes before it still show.
  std::string cut = one.substr(0, one.size() - 4) + one.substr(one.size() - 4, 1);
  const std::string cutBytes = exam::Base64Decode(one.substr(0, one.size() - 4));
  struct Case {
    const char* what;
    std::string answer;
    std::string gif;  // empty: no drawing
  } cases[] = {
      {"lines of 76 with CR LF", lines, kGif},
      {"one line", one, kGif},
      {"blanks and line breaks around it", "\r\n  " + lines + "\r\n\r\n", kGif},
      {"without the fill", unfilled, kGif},
      {"cut to a lone character", cut, cutBytes},
      {"a blank inside", one.substr(0, 20) + " " + one.substr(20), ""},
      {"base64 of what is no GIF", exam::Base64Encode("these bytes are no picture"), ""},
      {"too short to be one", "R0lGOD", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(examserver::ReadAnswer(c.answer).drawingGif, c.gif);
  }
  EXPECT_EQ(cutBytes.substr(0, 6), "GIF89a");
}

}  // namespace
