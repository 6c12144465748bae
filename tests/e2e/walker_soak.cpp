// Long runs of the simulated candidate: many seeded walks over the papers, one after the
// other, with their figures (walks, steps, restarts, mismatches, time), how often each road
// was taken and each check made ("road N name", "check N name" lines), and every failing
// walk's report.
//
//   walker_soak [--walks N] [--steps S] [--seed FIRST] [--paper P]
//   (--paper all: the papers in turn, every sixth walk under a 1 MiB body limit on the
//   two-view paper with uploads, every fifth with a second examination after the first,
//   handed in or left behind; a given --seed with --walks 1 replays one walk as its report
//   says)
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>

#include "browser/browser_view.h"
#include "walker.h"

using namespace exam;

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  int walks = 200, steps = 60;
  uint64_t seed = 1000;
  QString paper = "all";
  for (int i = 1; i + 1 < argc; i += 2) {
    const QString a = argv[i];
    if (a == "--walks")
      walks = std::atoi(argv[i + 1]);
    else if (a == "--steps")
      steps = std::atoi(argv[i + 1]);
    else if (a == "--seed")
      seed = std::strtoull(argv[i + 1], nullptr, 10);
    else if (a == "--paper")
      paper = argv[i + 1];
  }
  const QStringList papers = walker::Papers();
  QElapsedTimer clock;
  clock.start();
  int totalSteps = 0, restarts = 0, mismatches = 0, failed = 0, errors = 0;
  std::map<std::string, int> roads, checks;
  for (int w = 0; w < walks; ++w) {
    walker::WalkOptions o;
    o.seed = seed + static_cast<uint64_t>(w);
    o.paper = paper == "all" ? papers[w % papers.size()] : paper;
    o.steps = steps;
    if (paper == "all" && w % 6 == 5) {
      o.paper = "901";
      o.bodyLimitMiB = 1;
    } else if (paper == "all" && w % 5 == 4) {
      o.secondPaper = papers[(w / 5 + 3) % papers.size()];
      o.firstLeftBehind = (w / 5) % 2 == 1;
    }
    const walker::WalkResult r = walker::Walk(o);
    for (const auto& [name, n] : r.roads) roads[name] += n;
    for (const auto& [name, n] : r.checks) checks[name] += n;
    totalSteps += r.steps;
    restarts += r.restarts;
    mismatches += static_cast<int>(r.mismatches.size());
    errors += !r.error.empty();
    std::printf("walk %d paper %s seed %llu: %d steps, %d restarts, %zu mismatches%s\n", w + 1,
                o.paper.toStdString().c_str(), static_cast<unsigned long long>(o.seed), r.steps,
                r.restarts, r.mismatches.size(),
                r.error.empty() ? "" : (", error: " + r.error).c_str());
    if (!r.ok()) {
      ++failed;
      std::cout << r.report(o);
    }
    std::fflush(stdout);
  }
  for (const auto& [name, n] : roads) std::printf("road %d %s\n", n, name.c_str());
  for (const auto& [name, n] : checks) std::printf("check %d %s\n", n, name.c_str());
  std::printf(
      "walks %d, steps %d, restarts %d, mismatches %d, failed walks %d, walks not carried out %d, "
      "time %.0f s\n",
      walks, totalSteps, restarts, mismatches, failed, errors, clock.elapsed() / 1000.0);
  return failed ? 1 : 0;
}
