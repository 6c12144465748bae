// Progress posts and the window: how long the window's event loop is held while progress posts
// go to a server that answers at once, one that trickles its reply a byte at a time, and one
// that never answers; and what the posts cost in CPU time and memory against the same run with
// progress off. A 1 ms probe timer measures the loop: the longest gap between two of its ticks,
// less its interval, is the longest time the window could not answer the candidate.
//
//   progress_bench [seconds per run, default 20] [answers, default 60] [interval s, default 1]
//                  [bytes per answer, default 3000]
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/form1.h"
#include "fake_services.h"
#include "form_state.h"
#include "request/room_notes.h"
#include "submit/progress_poster.h"
#include "submit/records.h"
#include "threaded_http_server.h"
#include "util/gbk.h"
#include "util/textfile.h"

using namespace exam;

namespace {

size_t g_bytes = 3000;  // per answer
const std::string kDone =
    GbkFromUtf8("<html><body><p>完成！已保存 1 道题的答卷。</p></body></html>");

double CpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
         (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

long RssKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

struct Result {
  double maxHoldMs = 0, p999HoldMs = 0, cpuMs = 0, postCallMs = 0;
  long rssKb = 0;
  int posts = 0;
};

Result RunPhase(const char* name, ThreadedHttpServer* server, int seconds, int answers,
                int interval) {
  FakeForm f;
  f.form->FormCreate();
  TForm1& w = *f.form;
  SetEditText(w.EditLogname, "u01");
  SetEditText(w.EditPwd, "pw");
  SetEditText(w.EditDB, "zododi");
  SetEditText(w.EditServerIP, server ? server->host() : "127.0.0.1:9");
  SessionOf(w).LoginDept = "3";
  SessionOf(w).ExamRunning = true;
  w.AllowClose = false;
  w.Timer2->stop();
  for (int n = 1; n <= answers; ++n) {
    PageOf(w).DocNoList += "docno" + std::to_string(n) + "=" + std::to_string(1000 + n) + ",";
    SaveTextFile(AnswerFilePath(w.WorkDir, "u01", n, false), Text(g_bytes, 'a' + n % 26));
  }
  w.ProgressSeconds = server ? interval : 0;
  w.startRoom(RoomNotes());

  // The candidate: one answer changes every half second, a page change every two.
  int edits = 0;
  QTimer candidate;
  QObject::connect(&candidate, &QTimer::timeout, [&] {
    ++edits;
    const int n = 1 + edits % answers;
    SaveTextFile(AnswerFilePath(w.WorkDir, "u01", n, false),
                 Text(g_bytes, 'a' + edits % 26) + std::to_string(edits));
    if (edits % 4 == 0) w.progressPageChanged();
  });
  candidate.start(500);

  std::vector<double> gaps;
  QElapsedTimer since;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    if (since.isValid()) gaps.push_back(since.nsecsElapsed() / 1e6 - 1.0);
    since.start();
  });
  const long rss0 = RssKb();
  const double cpu0 = CpuMs();
  probe.start(1);
  // The window's own loop: it sleeps until the next event, as the program's does.
  QEventLoop loop;
  QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
  loop.exec();
  probe.stop();
  candidate.stop();
  Result r;
  r.cpuMs = CpuMs() - cpu0;
  r.rssKb = RssKb() - rss0;
  r.posts = w.progressPosts() ? w.progressPosts()->posts() : 0;
  r.postCallMs = w.progressPosts() ? w.progressPosts()->longestHoldNs() / 1e6 : 0;
  std::sort(gaps.begin(), gaps.end());
  if (!gaps.empty()) {
    r.maxHoldMs = std::max(0.0, gaps.back());
    r.p999HoldMs = std::max(0.0, gaps[gaps.size() * 999 / 1000]);
  }
  std::printf(
      "%-34s longest progress call %6.2f ms; loop gap at most %7.2f ms (99.9%%: %6.2f "
      "ms); CPU %7.1f ms/min; RSS %+6ld KB; accepted posts %d\n",
      name, r.postCallMs, r.maxHoldMs, r.p999HoldMs, r.cpuMs * 60.0 / seconds, r.rssKb, r.posts);
  std::fflush(stdout);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
  const int answers = argc > 2 ? std::atoi(argv[2]) : 60;
  const int interval = argc > 3 ? std::atoi(argv[3]) : 1;
  if (argc > 4) g_bytes = static_cast<size_t>(std::atol(argv[4]));
  std::printf("progress posts every %d s, %d answers of %zu bytes, %d s per run\n", interval,
              answers, g_bytes, seconds);

  ThreadedHttpServer prompt;
  prompt.setFallback({200, kDone});
  // Headers at once, then the body one byte every 100 ms: a slow or overloaded server.
  ThreadedHttpServer trickle([](const HttpRequest&, HttpConnection& c) {
    c.send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
           std::to_string(kDone.size()) + "\r\n\r\n");
    for (char ch : kDone) {
      c.send(std::string(1, ch));
      c.wait(100);
    }
  });
  ThreadedHttpServer silent([](const HttpRequest&, HttpConnection& c) { c.wait(120000); });

  RunPhase("progress off", nullptr, seconds, answers, interval);
  RunPhase("progress on, server answers", &prompt, seconds, answers, interval);
  RunPhase("progress on, server trickles", &trickle, seconds, answers, interval);
  RunPhase("progress on, server never answers", &silent, seconds, answers, interval);
  return 0;
}
