#pragma once
// Reads a paper the way the client cuts it into question pages, so that the server can list its
// questions, refuse a paper the client would stumble on, and put each question's text beside
// the candidate's answer in the reports.
#include <string>
#include <vector>

namespace examserver {

struct PaperQuestion {
  int number = 0;
  std::string docNo;               // as the client reads it (blanks removed); empty when absent
  bool docNoValid = false;         // a whole number the client can read
  std::string questionPart;        // GBK: what the question view shows (two-view), or the page head
  std::string answerPart;          // GBK: what the answer view shows before any answer
  std::vector<std::string> kinds;  // English, for the command line
  bool singleChoice = false, multipleChoice = false, fields = false, editable = false,
       upload = false, pad = false, mime = false, pictures = false;
};

struct PaperReport {
  bool twoView = false, noPaste = false, textPaper = false;
  std::string endTime;  // as written after "<!--endtime" (UTF-8), empty when absent
  std::vector<PaperQuestion> questions;  // in paper order
  std::vector<std::string> faults;       // English; the client stumbles on each
  std::vector<std::string> warnings;     // English; worth knowing, not refused
};

// content is the paper in GBK.
PaperReport CheckPaper(const std::string& content);

// "HH:MM" when an end-time marker's text parses the way the client parses it; empty otherwise.
std::string ReadableEndTime(const std::string& markerText);

}  // namespace examserver
