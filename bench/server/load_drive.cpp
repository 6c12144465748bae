#include "load_drive.h"

#include <sys/epoll.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace exambench {
namespace {

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double ThreadCpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// libcurl walks every connection of a multi handle when a transfer is taken off it and when it
// looks for one to reuse: with thousands of candidates waiting on a slow server, one multi
// handle per thread made each request cost thousands of steps. A thread's candidates are
// therefore shared out over many small multi handles, all on the thread's one epoll.
struct Multi {
  CURLM* handle = nullptr;
  size_t index = 0;
  int epoll = -1;
  std::optional<Clock::time_point> deadline;  // libcurl's timer for this handle
  bool acted = false;                         // libcurl ran since its messages were read
};

class ShareLoop {
 public:
  ShareLoop(const LoadOptions& o, const std::vector<std::string>& bases, ShareResult& out);
  ~ShareLoop();
  ShareLoop(const ShareLoop&) = delete;
  ShareLoop& operator=(const ShareLoop&) = delete;
  void run(std::vector<Start> starts);

 private:
  static int OnSocket(CURL*, curl_socket_t s, int what, void* multi, void* known);
  static int OnTimer(CURLM*, long ms, void* multi);
  void startDue(const std::vector<Start>& starts);
  void waitAndAct(const std::vector<Start>& starts);
  void act(Multi& m, curl_socket_t s, int flags);
  void endTurn(Clock::time_point now);
  void readDone(Multi& m);
  void hand(size_t slot, Clock::time_point due);
  void finish(size_t slot);

  const LoadOptions& m_o;
  const std::vector<std::string>& m_bases;
  ShareResult& m_out;
  int m_epoll;
  std::vector<std::unique_ptr<Multi>> m_multis;
  std::optional<Clock::time_point> m_wokeAt;
  double m_wokeCpu = 0;
  SlowestTurn m_turn;                                  // the turn under way
  std::vector<std::unique_ptr<LoadCandidate>> m_live;  // by slot; null once through
  std::vector<Multi*> m_of;                            // each slot's multi handle
  size_t m_next = 0;
  int m_inFlight = 0;
};

ShareLoop::ShareLoop(const LoadOptions& o, const std::vector<std::string>& bases, ShareResult& out)
    : m_o(o), m_bases(bases), m_out(out), m_epoll(epoll_create1(0)) {
  for (int i = 0; i < std::max(1, o.multis); ++i) {
    auto m = std::make_unique<Multi>();
    m->handle = curl_multi_init();
    m->index = static_cast<size_t>(i);
    m->epoll = m_epoll;
    curl_multi_setopt(m->handle, CURLMOPT_SOCKETFUNCTION, &ShareLoop::OnSocket);
    curl_multi_setopt(m->handle, CURLMOPT_SOCKETDATA, m.get());
    curl_multi_setopt(m->handle, CURLMOPT_TIMERFUNCTION, &ShareLoop::OnTimer);
    curl_multi_setopt(m->handle, CURLMOPT_TIMERDATA, m.get());
    m_multis.push_back(std::move(m));
  }
}

ShareLoop::~ShareLoop() {
  for (size_t i = 0; i < m_live.size(); ++i)
    if (m_live[i]) finish(i);
  for (auto& m : m_multis) curl_multi_cleanup(m->handle);
  close(m_epoll);
}

// epoll's word for a socket: its multi handle's index above, the descriptor below.
uint64_t Tag(const Multi& m, curl_socket_t s) {
  return (static_cast<uint64_t>(m.index) << 32) | static_cast<uint32_t>(s);
}

int ShareLoop::OnSocket(CURL*, curl_socket_t s, int what, void* multi, void* known) {
  auto* m = static_cast<Multi*>(multi);
  if (what == CURL_POLL_REMOVE) {
    epoll_ctl(m->epoll, EPOLL_CTL_DEL, s, nullptr);
    return 0;
  }
  epoll_event ev{};
  ev.events = ((what & CURL_POLL_IN) ? EPOLLIN : 0u) | ((what & CURL_POLL_OUT) ? EPOLLOUT : 0u);
  ev.data.u64 = Tag(*m, s);
  if (known || epoll_ctl(m->epoll, EPOLL_CTL_ADD, s, &ev) != 0)
    epoll_ctl(m->epoll, EPOLL_CTL_MOD, s, &ev);
  if (!known) curl_multi_assign(m->handle, s, m);
  return 0;
}

int ShareLoop::OnTimer(CURLM*, long ms, void* multi) {
  auto* m = static_cast<Multi*>(multi);
  if (ms < 0)
    m->deadline.reset();
  else
    m->deadline = Clock::now() + std::chrono::milliseconds(ms);
  return 0;
}

void ShareLoop::run(std::vector<Start> starts) {
  // On Linux a nice value is a thread's own: the servers started before keep theirs.
  if (m_o.nice != 0 && setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), m_o.nice) != 0)
    m_out.niceRefused = true;
  std::sort(starts.begin(), starts.end(),
            [](const Start& a, const Start& b) { return a.at < b.at; });
  while (m_next < starts.size() || m_inFlight > 0) {
    startDue(starts);
    waitAndAct(starts);
    for (auto& m : m_multis)
      if (m->acted) readDone(*m);
  }
  rusage used{};
  getrusage(RUSAGE_THREAD, &used);
  m_out.cpuSeconds = static_cast<double>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
                     static_cast<double>(used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
}

void ShareLoop::startDue(const std::vector<Start>& starts) {
  auto now = Clock::now();
  for (; m_next < starts.size() && starts[m_next].at <= now; ++m_next) {
    int i = starts[m_next].index;
    m_live.push_back(std::make_unique<LoadCandidate>(
        m_o, i, m_bases[static_cast<size_t>(i / 2) % m_bases.size()], i % 2 == 1));
    m_of.push_back(m_multis[m_next % m_multis.size()].get());
    hand(m_live.size() - 1, starts[m_next].at);
    ++m_turn.starts;
  }
}

// Sleeps until a socket is ready, a timer of libcurl runs out or the next candidate is due,
// and lets libcurl act on what woke it.
void ShareLoop::waitAndAct(const std::vector<Start>& starts) {
  auto now = Clock::now();
  if (m_wokeAt) endTurn(now);
  auto until = now + std::chrono::seconds(1);
  for (auto& m : m_multis)
    if (m->deadline) until = std::min(until, *m->deadline);
  if (m_next < starts.size()) until = std::min(until, starts[m_next].at);
  auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(until - now);
  timespec timeout{0, 0};
  if (wait.count() > 0)
    timeout = {static_cast<time_t>(wait.count() / 1000000000),
               static_cast<long>(wait.count() % 1000000000)};
  epoll_event events[256];
  int n = epoll_pwait2(m_epoll, events, 256, &timeout, nullptr);
  m_wokeAt = Clock::now();
  m_wokeCpu = ThreadCpu();
  m_turn = SlowestTurn{0, 0, n, 0, 0, 0};
  for (int i = 0; i < n; ++i) {
    int flags = ((events[i].events & EPOLLIN) ? CURL_CSELECT_IN : 0) |
                ((events[i].events & EPOLLOUT) ? CURL_CSELECT_OUT : 0) |
                ((events[i].events & (EPOLLERR | EPOLLHUP)) ? CURL_CSELECT_ERR : 0);
    act(*m_multis[events[i].data.u64 >> 32], static_cast<curl_socket_t>(events[i].data.u64), flags);
  }
  now = Clock::now();
  for (auto& m : m_multis)
    if (m->deadline && *m->deadline <= now) {
      m->deadline.reset();  // libcurl sets the next one while it acts
      act(*m, CURL_SOCKET_TIMEOUT, 0);
      ++m_turn.timers;
    }
}

void ShareLoop::endTurn(Clock::time_point now) {
  m_turn.wall = Seconds(now - *m_wokeAt);
  m_turn.cpu = ThreadCpu() - m_wokeCpu;
  m_out.busy.push_back(static_cast<float>(m_turn.wall));
  if (m_turn.wall > m_out.slowest.wall) m_out.slowest = m_turn;
}

void ShareLoop::act(Multi& m, curl_socket_t s, int flags) {
  int running = 0;
  curl_multi_socket_action(m.handle, s, flags, &running);
  m.acted = true;
}

void ShareLoop::readDone(Multi& multi) {
  multi.acted = false;
  int left = 0;
  while (CURLMsg* m = curl_multi_info_read(multi.handle, &left)) {
    if (m->msg != CURLMSG_DONE) continue;
    auto read = Clock::now();
    ++m_turn.replies;
    CURL* easy = m->easy_handle;
    CURLcode result = m->data.result;
    void* slot = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &slot);
    curl_multi_remove_handle(multi.handle, easy);
    --m_inFlight;
    size_t i = reinterpret_cast<size_t>(slot);
    LoadCandidate& c = *m_live[i];
    double curlSeconds = 0;
    curl_easy_getinfo(easy, CURLINFO_TOTAL_TIME, &curlSeconds);
    c.done(result, read);
    const LoadSample& s = c.samples().back();
    if (!s.reconnected)
      m_out.readLag.push_back(std::max(0.0, s.seconds - s.startLag - curlSeconds));
    hand(i, read);
  }
}

void ShareLoop::hand(size_t slot, Clock::time_point due) {
  LoadCandidate& c = *m_live[slot];
  if (!c.next(due)) return finish(slot);
  curl_easy_setopt(c.handle(), CURLOPT_PRIVATE, reinterpret_cast<void*>(slot));
  c.handedOver(Clock::now());
  curl_multi_add_handle(m_of[slot]->handle, c.handle());
  ++m_inFlight;
}

// A candidate through: its figures kept, its handle gone.
void ShareLoop::finish(size_t slot) {
  LoadCandidate& c = *m_live[slot];
  m_out.samples.insert(m_out.samples.end(), c.samples().begin(), c.samples().end());
  m_out.sent += c.answersSent();
  m_out.accepted += c.answersAccepted();
  m_out.reconnects += c.reconnects();
  m_live[slot].reset();
}

}  // namespace

void DriveShare(const LoadOptions& o, const std::vector<std::string>& bases,
                std::vector<Start> starts, ShareResult& out) {
  ShareLoop(o, bases, out).run(std::move(starts));
}

}  // namespace exambench
