#pragma once
// The simulated candidate: a seeded random walk over one paper on the real window (in a
// child process, walker_client, so that it can be killed and started again) against the
// real exam-server. It moves with the two buttons and the number box, answers with real
// input, sometimes kills the client and starts it again, sometimes lets hours pass over the
// answer files, and hands in; then it compares what the server stored, question by
// question, with its own model of what it left on each page.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace exam {

namespace walker {

struct WalkOptions {
  uint64_t seed = 1;
  QString paper = "101";  // a demo examination (101 to 105) or one of the walker's (901, 902)
  int steps = 30;
  int killPercent = 5;  // per step, a SIGKILL of the client and a new start
  int agePercent = 3;   // per step, 210 minutes pass on the client's clock
  int tickPercent = 5;  // per step, the minute's save
  // A road instead of a random walk: its steps, one a string ("next", "prev", "goto 0",
  // "tick 1", "fill 0 east", "area 0 text", "append text", "choose Report.txt", "stroke",
  // "save" for the minute's save, "kill", "age").
  QStringList road;
  // What goes wrong at the first hand-in: "" (nothing), "server" or "folder" (away: the
  // server, the answer folder) or "store" (the server's storage fails half-way through a
  // batch, once). Random walks choose for themselves.
  QString handInTrouble;
  // How often a random walk meets the storage failure at its hand-in, in percent (a refused
  // try through the hidden view waits its full time: CI's short walks leave it to the roads).
  int storeFaultPercent = 6;
  // The server's --body-limit in MiB, and the client's bodylimit to match; 0: the defaults.
  // Walks under a limit have large attachments to choose from.
  int bodyLimitMiB = 0;
  // A second examination on the same workstation with the same login after the first: its
  // paper ("" for none), and whether the first is left behind unhanded (the workstation
  // failed; its files stay in the answer folder) instead of handed in.
  QString secondPaper;
  bool firstLeftBehind = false;
};

struct WalkResult {
  int steps = 0;
  int restarts = 0;
  std::vector<std::string> mismatches;  // "question N (doc D): what — expected …, stored …"
  std::vector<std::string> log;         // every step, for the replay
  std::string error;                    // the walk could not be carried out
  // How often each road (move, trouble, kind of walk) was taken and each check made.
  std::map<std::string, int> roads, checks;
  bool ok() const { return error.empty() && mismatches.empty(); }
  // The seed, how to replay, the mismatches and the walk.
  std::string report(const WalkOptions& o) const;
};

// Every paper the walker knows: the demo's, the walker's own two, and the demo's main paper
// with blanks inside its doc_no values (903).
QStringList Papers();

// One walk, on a server of its own in folders of its own.
WalkResult Walk(const WalkOptions& options);

}  // namespace walker

}  // namespace exam
