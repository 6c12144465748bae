#include "request/hidden_request.h"

#include "qtkit/local_wait.h"

namespace exam {

namespace {

// The reply's visible text; a document without a readable body gives its root's text, or
// nothing, rather than an error in the middle of the wait.
Text ReplyText(BrowserView& view) {
  try {
    return view.bodyText();
  } catch (const BrowserError&) {
  }
  try {
    return view.rootText();
  } catch (const BrowserError&) {
    return Text();
  }
}

}  // namespace

HiddenRequest::Kind HiddenRequest::ReplyKindOf(const Text& url) {
  const Text lower = AsciiLower(url);
  if (TextPos("login?zephran", lower) > 0) return Kind::Login;
  if (TextPos("/input?", lower) > 0) return Kind::Answers;
  return Kind::None;
}

void HiddenRequest::start(Kind kind, const Text& page, const Text& target) {
  m_kind = kind;
  m_outstanding = true;
  m_answered = false;
  m_replied = false;
  m_last = RequestResult();
  try {
    if (target.empty()) {
      m_view->loadHtml(page);
    } else {
      m_view->loadHtmlOnSite(page, target);
    }
  } catch (...) {
    // A page that could not even be loaded leaves no request behind.
    m_outstanding = false;
    throw;
  }
}

RequestResult HiddenRequest::login(const Text& page, Waiting waiting) {
  start(Kind::Login, page);
  wait(waiting);
  return m_last;
}

RequestResult HiddenRequest::answers(const Text& page, const std::function<Text()>& sentDigest,
                                     Waiting waiting, const Text& target) {
  start(Kind::Answers, page, target);
  m_trace.mark("load");
  wait(waiting);
  m_trace.mark("wait's end");
  const Text body = m_view->bodyText();
  m_trace.mark("body read");
  const Text markup = m_view->rootMarkup();
  const bool replied = m_replied;
  m_last = AnswerPostResult(body, markup, sentDigest);
  if (!m_last.accepted() && !replied) m_last.outcome = ReplyOutcome::NoReply;
  return m_last;
}

bool HiddenRequest::prepare(const Text& target) {
  return m_view && !m_outstanding && m_view->prepareSite(target);
}

void HiddenRequest::unprepare() {
  if (m_view && !m_outstanding) m_view->releasePrepared();
}

RequestResult HiddenRequest::replyCame(Kind kind) {
  RequestResult result;
  if (kind == Kind::Login) {
    const Text markup = m_view->rootMarkup();
    result = LoginReplyResult(markup, IsLoginSuccess(markup) ? Text() : ReplyText(*m_view));
  } else if (kind == Kind::Answers) {
    m_trace.mark("submit and reply");
    result = AnswerReplyResult(ReplyText(*m_view));
    m_trace.mark("reply read");
  }
  if (!m_outstanding || kind != m_kind) return result;
  m_replied = true;
  m_last = result;
  if (result.accepted()) {
    m_answered = true;
    wakeWaits();
  }
  return result;
}

void HiddenRequest::wait(Waiting waiting) {
  int counter = 0;
  while (m_outstanding && !m_answered) {
    LocalWait pass;
    m_waits.push_back(&pass);
    struct Pop {
      std::vector<LocalWait*>& waits;
      ~Pop() { waits.pop_back(); }
    } pop{m_waits};
    pass.run(waiting.passMs);
    if (++counter >= waiting.passes) break;
  }
  // The request is over, and so is any wait it was nested in.
  m_outstanding = false;
  wakeWaits();
}

void HiddenRequest::end() {
  m_outstanding = false;
  wakeWaits();
}

void HiddenRequest::wakeWaits() {
  for (LocalWait* w : m_waits) w->finish();
}

}  // namespace exam
