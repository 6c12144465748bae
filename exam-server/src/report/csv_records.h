#pragma once
// Reading the CSV files a teacher brings back from a spreadsheet: records that may hold quoted
// line breaks, each with the line it starts on; UTF-8 (with or without a byte-order mark) or,
// as a spreadsheet on a Chinese Windows saves it, GBK.
#include <filesystem>
#include <string>
#include <vector>

namespace examserver {

struct CsvRecord {
  int line = 0;  // where the record starts, from 1
  std::vector<std::string> cells;
};

// The whole file's records; throws ImportError naming the file (and line) when it cannot be
// read, is neither UTF-8 nor GBK, or has a quote left open.
std::vector<CsvRecord> ReadCsvRecords(const std::filesystem::path& file);

// Same, from text already in UTF-8; where names the source in messages.
std::vector<CsvRecord> SplitCsvRecords(const std::string& utf8, const std::string& where);

// The file's text in UTF-8 (a byte-order mark dropped; GBK converted).
std::string ReadUtf8OrGbkFile(const std::filesystem::path& file);

}  // namespace examserver
