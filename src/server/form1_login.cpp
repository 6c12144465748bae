// The login through the hidden view: the generated page, the reply wait and the reply handler.
#include "app/exam_log.h"
#include "app/form1.h"
#include "qtkit/qtext.h"
#include "server/certificate_refused.h"
#include "server/login_banner.h"
#include "server/login_page.h"
#include "server/still_reply.h"

namespace exam {

namespace {

// The reply's visible text; a document without a readable body gives its root's text, or
// nothing, rather than an error box in the middle of the wait.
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

// No reply at all: the candidate is told what it means and what to do.
Text NoReplyText() { return Gbk("无法连接考试服务器，请检查网络或举手示意监考老师。"); }
// A refusal whose page shows no text.
Text SilentRefusalText() { return Gbk("登录未成功，服务器没有说明原因，请举手示意监考老师。"); }

// Lets the waits look at their condition again however the handler is left.
struct WakeOnExit {
  TForm1* form;
  ~WakeOnExit() { form->wakeWaits(); }
};

}  // namespace

bool TForm1::replyWait(const std::function<bool()>& answered) {
  int counter = 0;
  bool ranOut = false;
  const auto over = [&] { return !Shown(PanelWait) || (answered && answered()); };
  while (Shown(PanelWait)) {
    // The pass keeps the window's events flowing and ends early once the reply is in;
    // what ended it counts, even if a later event (a tick's dot) changed the caption since.
    const bool ended = pause(WaitPassMs, over);
    ++counter;
    if (counter >= WaitPasses) {
      ranOut = true;
      break;
    }
    if (ended) break;
  }
  if (Shown(PanelWait)) PanelWait->hide();
  // A wait this one is nested in ends as well, as its panel is gone.
  wakeWaits();
  return ranOut;
}

Text TForm1::weblogin() {
  PanelWait->show();
  CenterPanel(PanelWait);
  PanelWait->setCaption(Gbk("正在登录"));
  LoginFailure.clear();
  LoginRefusal.clear();
  processMessages();
  if (serverCertificateRefused(EditText(EditServerIP))) {
    PanelWait->hide();
    return CertificateRefusedText();
  }

  wbhttp->loadHtml(LoginPage(EditText(EditServerIP), EditText(EditLogname), EditText(EditPwd),
                             EditText(EditDB)));
  const bool ranOut = replyWait([this] { return session().ExamRunning; });

  if (session().ExamRunning) {
    // The login reply has been read: until the hand-in the hidden view needs no renderer,
    // unless the server's page goes on doing something (refreshes itself, runs a script).
    if (IsStillPage(wbhttp->rootMarkup())) wbhttp->releaseRenderer();
    return "loginsuccess";
  }
  // The server let the candidate in but the paper did not come: say so on the login screen.
  if (!LoginFailure.empty()) return LoginFailure;
  // A refusal keeps the server's reason in sight; a reply that never came says so.
  if (ranOut) return LoginRefusal.empty() ? NoReplyText() : LoginRefusal;
  // Another wait hid the panel early: what the hidden view holds now.
  return wbhttp->rootText();
}

void TForm1::wbhttpDocumentComplete(const Text& url) {
  const Text lower = AsciiLower(url);
  if (TextPos("login?zephran", lower) > 0) {
    // Once the examination runs, a further login reply (one that refreshes itself, a late
    // one) must not load the paper again over the candidate's unsaved page.
    if (session().ExamRunning) return;
    const Text markup = wbhttp->rootMarkup();
    if (!IsLoginSuccess(markup)) {
      PanelWait->setCaption(ReplyText(*wbhttp));
      LoginRefusal = PanelWait->caption().empty() ? SilentRefusalText() : PanelWait->caption();
      qCInfo(lcExamLogin).noquote() << "login refused:" << QStringFromGbk(PanelWait->caption());
      return;
    }
    WakeOnExit wake{this};
    const LoginFields fields = ReadLoginFields(markup);
    if (fields.hasPassword) SetEditText(EditPwd, fields.password);
    m_session.LoginDept = fields.dept;
    m_session.LoginTime = fields.time;
    examlog::AddSecret(EditPwd->text());
    qCInfo(lcExamLogin).noquote() << "login accepted: name" << QStringFromGbk(fields.name)
                                  << "department" << QStringFromGbk(m_session.LoginDept) << "time"
                                  << QStringFromGbk(m_session.LoginTime);
    PanelLogin->hide();
    m_session.ExamRunning = true;
    AllowClose = false;
    PanelWait->setCaption(Text());
    m_session.LoginStatusBefore = Panel2->caption();
    Panel2->setCaption("  " + fields.name + "! " + Panel2->caption());
    loginSuccess();
  } else if (TextPos("/input?", lower) > 0) {
    WakeOnExit wake{this};
    InputReplyCame = true;
    HiddenPostTrace.mark("submit and reply");
    const Text body = ReplyText(*wbhttp);
    HiddenPostTrace.mark("reply read");
    PanelWait->setCaption(TextPos(Gbk("完成！"), body) > 0 ? Text("ok") : body);
  }
}

void TForm1::ButtonLoginClick() {
  // Who tries where; the password never reaches the log, nor its replacement from the banner.
  examlog::AddSecret(EditPwd->text());
  qCInfo(lcExamLogin).noquote() << "login attempt: user" << EditLogname->text() << "server"
                                << EditServerIP->text() << "database" << EditDB->text();
  const Text result = weblogin();
  examlog::AddSecret(EditPwd->text());
  qCInfo(lcExamLogin).noquote() << "login result:" << QStringFromGbk(result);
  Panelloginmsg->setCaption(result);
  // A refused password is typed afresh, not corrected in a field that hides it.
  if (!session().ExamRunning && !LoginRefusal.empty()) EditPwd->clear();
}

void TForm1::EditLognameKeyDown(int key) {
  if (key == 13) EditPwd->setFocus();
}

void TForm1::EditPwdKeyDown(int key) {
  if (key == 13) ButtonLoginClick();
}

}  // namespace exam
