// The login through the hidden view: the generated page, its result, and the reply handler.
#include "app/exam_log.h"
#include "app/form1.h"
#include "app/virtual_key.h"
#include "qtkit/qtext.h"
#include "server/certificate_refused.h"
#include "server/login_banner.h"
#include "server/login_page.h"
#include "server/still_reply.h"

namespace exam {

namespace {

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

Text TForm1::weblogin() {
  PanelWait->show();
  CenterPanel(PanelWait);
  PanelWait->setCaption(Gbk("正在登录"));
  LoginFailure.clear();
  request().forget();
  processMessages();
  if (serverCertificateRefused(EditText(EditServerIP))) {
    PanelWait->hide();
    return CertificateRefusedText();
  }

  const RequestResult result = request().login(
      LoginPage(EditText(EditServerIP), EditText(EditLogname), EditText(EditPwd), EditText(EditDB)),
      replyWaiting());
  if (Shown(PanelWait)) PanelWait->hide();
  // Waits of the window that look at the request look again.
  wakeWaits();

  if (session().ExamRunning) {
    // The login reply has been read: until the hand-in the hidden view needs no renderer,
    // unless the server's page goes on doing something (refreshes itself, runs a script).
    if (IsStillPage(wbhttp->rootMarkup())) wbhttp->releaseRenderer();
    return "loginsuccess";
  }
  // The server let the candidate in but the paper did not come: say so on the login screen.
  if (!LoginFailure.empty()) return LoginFailure;
  // A refusal keeps the server's reason in sight; a reply that never came says so.
  if (result.refused()) return result.text.empty() ? SilentRefusalText() : result.text;
  return NoReplyText();
}

void TForm1::wbhttpDocumentComplete(const Text& url) {
  const HiddenRequest::Kind kind = HiddenRequest::ReplyKindOf(url);
  // Once the examination runs, a further login reply (one that refreshes itself, a late
  // one) must not load the paper again over the candidate's unsaved page.
  if (kind == HiddenRequest::Kind::None ||
      (kind == HiddenRequest::Kind::Login && session().ExamRunning))
    return;
  const RequestResult reply = request().replyCame(kind);
  if (kind == HiddenRequest::Kind::Answers) {
    WakeOnExit wake{this};
    PanelWait->setCaption(reply.accepted() ? Text("ok") : reply.text);
    return;
  }
  if (!reply.accepted()) {
    // The reason stays on the panel for the rest of the wait.
    PanelWait->setCaption(reply.text);
    qCInfo(lcExamLogin).noquote() << "login refused:" << QStringFromGbk(reply.text);
    return;
  }
  WakeOnExit wake{this};
  const LoginFields fields = ReadLoginFields(reply.markup);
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
  if (!session().ExamRunning && request().last().refused()) EditPwd->clear();
}

void TForm1::EditLognameKeyDown(int key) {
  if (key == kVkReturn) EditPwd->setFocus();
}

void TForm1::EditPwdKeyDown(int key) {
  if (key == kVkReturn) ButtonLoginClick();
}

}  // namespace exam
