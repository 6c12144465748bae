#pragma once
// A request through the hidden view wbhttp: a generated page posts its form at once, the
// server's reply page takes its place in the view, and the reply's text says what the server
// made of it. This class loads the page, waits for the reply (keeping the window's events
// flowing), classifies the replies that come and gives the request's result; the window
// shows its captions from that result.
#include <functional>
#include <vector>

#include "browser/browser_view.h"
#include "request/post_trace.h"
#include "request/results.h"
#include "util/text.h"

namespace exam {

class LocalWait;

class HiddenRequest {
 public:
  // Which request a completed document answers, told by its address.
  enum class Kind { None, Login, Answers };
  static Kind ReplyKindOf(const Text& url);

  // The passes of a wait: one ends early once the request is over; after the last the
  // request has had no reply.
  struct Waiting {
    int passMs = 500;
    int passes = 21;
  };

  void setView(BrowserView* view) { m_view = view; }
  BrowserView* wbhttp() const { return m_view; }

  // From the page's load until its wait is over (or the request is ended).
  bool requestOutstanding() const { return m_outstanding; }

  // Posts a generated login page and waits: accepted once a reply with the banner came,
  // refused with the text of the last other reply, or no reply in all the passes.
  RequestResult login(const Text& page, Waiting waiting);
  // Posts a generated answer page and waits: accepted once a reply accepted it and its digest
  // (if it carries one) is sentDigest's; its result is read from the view when the wait is
  // over. The view's reads may raise BrowserError. With the address the page posts to, the
  // view may put the page into the server's reply it holds from the batch before.
  RequestResult answers(const Text& page, const std::function<Text()>& sentDigest, Waiting waiting,
                        const Text& target = Text());

  // An answer post to target is likely to come (the candidate is asked to confirm the hand-in):
  // the view gets ready for it meanwhile. True when that started something, which unprepare()
  // gives back should no post come.
  bool prepare(const Text& target);
  void unprepare();

  // The view completed a document that is a reply of that kind (not None): what it says. A
  // reply of the outstanding request's kind is its reply; one that accepts ends its wait.
  RequestResult replyCame(Kind kind);

  // Ends the outstanding request at once (its page was refused before anything went out):
  // its wait, and any wait it is nested in, return.
  void end();
  // The last request's result so far; forget() clears it for a request that never went out.
  const RequestResult& last() const { return m_last; }
  void forget() { m_last = RequestResult(); }

  // The steps of the answer post under way, for its log line and the hand-in bench.
  PostTrace& trace() { return m_trace; }

 private:
  void start(Kind kind, const Text& page, const Text& target = Text());
  void wait(Waiting waiting);
  void wakeWaits();

  BrowserView* m_view = nullptr;
  Kind m_kind = Kind::None;
  bool m_outstanding = false;
  bool m_answered = false;  // a reply accepted the outstanding request
  bool m_replied = false;   // some reply of its kind came
  RequestResult m_last;
  // The passes running now, innermost last: a nested request's end ends them all.
  std::vector<LocalWait*> m_waits;
  PostTrace m_trace;
};

}  // namespace exam
