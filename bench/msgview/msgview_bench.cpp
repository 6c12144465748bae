// Times the header search and the whole conversion of a question whose MIME header has
// many lines (80,000 nine-byte lines by default, 720 KB), and prints both.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "convert.h"
#include "header_start.h"

int main(int argc, char** argv) {
  const long lines = argc > 1 ? std::atol(argv[1]) : 80000;
  std::string question = "<!--NewQuestion ID=1 doc_no=1207-->\r\n";
  // Known fields and no Content-Type: every line starts a candidate block, and each block
  // runs to the end of the header.
  for (long i = 0; i < lines; ++i) question += "To: a@b\r\n";
  question += "\r\nbody\r\n";

  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  const auto start = msgview::FindHeaderStart(question);
  const auto t1 = Clock::now();
  const auto folder = std::filesystem::temp_directory_path() / "exam_msgview_bench";
  std::filesystem::create_directories(folder);
  std::ostringstream log;
  const msgview::Conversion c = msgview::ConvertMessage(question, folder, {}, log);
  const auto t2 = Clock::now();
  std::filesystem::remove_all(folder);
  const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
  std::printf("header lines: %ld (%zu bytes)\n", lines, question.size());
  std::printf("header search: %.1f ms (start %s)\n", ms(t1 - t0), start ? "found" : "none");
  std::printf("whole conversion: %.1f ms (%s)\n", ms(t2 - t1), c.ok ? "converted" : "failed");
  return 0;
}
