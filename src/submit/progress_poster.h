#pragma once
// Progress posts: while the examination runs, the answers saved since the last post go to the
// server every interval (exam.ini [server] progress=SECONDS) and at a page change, at most
// once per interval. They never hold the window: the post runs on an asynchronous libcurl
// handle of its own, moved on by a short timer of the event loop, with no wait panel and no
// message box; what happens goes to the log. The hand-in stays the one road that ends the
// examination: it waits for a post under way to finish (or drops it) before its first batch,
// so that no older answer can land after a newer one of the hand-in.
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

#include "http/async_post.h"
#include "submit/progress_batch.h"

namespace exam {

class TForm1;

class ProgressPoster {
 public:
  ProgressPoster(TForm1& form, int seconds);

  // A page was changed (its answer saved): posts unless the last post is less than an
  // interval ago.
  void pageChanged();
  // Posts what changed now, unless a post is under way or the hand-in runs; with keepAlive
  // also when nothing changed (the interval's post).
  void post(bool keepAlive = false);
  // Before the hand-in's first batch: lets a post under way end (for at most waitMs, the
  // window's events running, as in the hand-in's own waits), then drops it.
  void settleBeforeHandIn();
  // How long the hand-in waits for a post under way; tests shorten it.
  int settleMs = 3000;
  bool running() const { return m_post.running(); }
  int posts() const { return m_posts; }  // accepted so far
  // The longest time one of its calls took on the window's thread (the bench reads it).
  qint64 longestHoldNs() const { return m_longestHoldNs; }

 private:
  struct HoldTimer {
    explicit HoldTimer(qint64& longest) : m_longest(longest) { m_time.start(); }
    ~HoldTimer() { m_longest = std::max(m_longest, m_time.nsecsElapsed()); }
    qint64& m_longest;
    QElapsedTimer m_time;
  };
  void pump();
  void finished();
  TForm1& m_form;
  int m_seconds;
  QTimer m_interval;
  QTimer m_pump;
  QElapsedTimer m_sinceLast;
  AsyncPost m_post;
  SentAnswers m_sent;
  SentAnswers m_inFlight;
  bool m_more = false;
  int m_posts = 0;
  qint64 m_longestHoldNs = 0;
};

}  // namespace exam
