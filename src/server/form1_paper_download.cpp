// What follows an accepted login: settings kept, the paper downloaded and read, the first page.
#include "app/exam_log.h"
#include "app/form1.h"
#include "paper/paper_markers.h"
#include "qtkit/profile.h"
#include "qtkit/qtext.h"
#include "qtkit/settings_path.h"
#include "request/room_notes.h"
#include "server/certificate_refused.h"
#include "server/paper_download.h"
#include "util/paths.h"
#include "util/textfile.h"

namespace exam {

namespace {

int QuestionMarkers(const Text& paper) {
  int n = 0;
  for (size_t at = paper.find(kAnyQuestionMarker); at != Text::npos;
       at = paper.find(kAnyQuestionMarker, at + 1))
    ++n;
  return n;
}

struct DisconnectOnExit {
  HttpClient& http;
  ~DisconnectOnExit() { http.disconnect(); }
};

// Only changed keys are written, so the rest of the file stays as it is. The settings only
// fill the login boxes next time: a program folder that cannot be written to must not keep
// the candidate from the paper.
void KeepServerSettings(const Text& exeDir, const Text& server, const Text& database) {
  const Text ini = SettingsFilePath(exeDir);
  try {
    if (ReadProfileString(ini, "server", "ip", "?") != server)
      WriteProfileString(ini, "server", "ip", server);
    if (ReadProfileString(ini, "server", "db", "?") != database)
      WriteProfileString(ini, "server", "db", database);
  } catch (const ProfileError&) {
  }
}

// The paper's end time: shown in the status line, and the minutes and the moment the
// countdown keeps to.
void ReadPaperEnd(TForm1& f, Countdown& countdown) {
  f.EndTime = f.PaperHtml.endTime();
  if (TextPos(":", f.EndTime) > 0)
    f.Panel2->setCaption(f.Panel2->caption() + Gbk("  结束时间：") + f.EndTime);
  if (const auto minutes = MinutesBetween(f.EndTime, f.session().LoginTime))
    countdown.MinutesLeft = *minutes;
  // The countdown keeps to the end time by the window's clock from here on.
  if (const auto seconds = SecondsBetween(f.EndTime, f.session().LoginTime))
    countdown.EndAt = f.clock().now().addSecs(*seconds);
  else
    countdown.EndAt = QDateTime();
}

// Without a paper there is nothing to answer or lose: back to the login screen, so the
// candidate can log in again once the server is back. The status line loses the name the
// login put in front.
void BackToLogin(TForm1& f, Session& session, const Text& failure) {
  f.PaperHtml.clear();
  session.ExamRunning = false;
  f.AllowClose = true;
  f.Panel1->hide();
  if (!session.LoginStatusBefore.empty()) f.Panel2->setCaption(session.LoginStatusBefore);
  f.PanelLogin->show();
  f.EditPwd->setFocus();
  f.LoginFailure = failure;
  // The login's wait is over already (its reply was accepted): its panel goes now.
  if (Shown(f.PanelWait)) f.PanelWait->hide();
}

}  // namespace

void TForm1::loginSuccess() {
  const Text server = EditText(EditServerIP);
  const Text database = EditText(EditDB);
  const Text user = EditText(EditLogname);
  const Text password = EditText(EditPwd);

  KeepServerSettings(ExeDir, server, database);

  PaperHtml.clear();
  Panel1->show();
  PanelWait->setCaption(Gbk("加载试卷"));
  WBUser->navigate(CandidateInfoUrl(server, database, user, password));

  const Text normalised = NormaliseServer(server);
  SetEditText(EditServerIP, normalised);
  const Text baseUrl = PaperBaseUrl(normalised, database, user, password);

  DisconnectOnExit disconnect{IdHTTP1};
  try {
    Text downloaded = IdHTTP1.get(PaperUrl(baseUrl, session().LoginDept));
    // The room's notes at the paper's head are the server's, not the paper's.
    const RoomNotes notes = TakeRoomNotes(downloaded);
    // A short reply is an error page: the paper kept beside the program stands in.
    if (downloaded.size() < kShortestPaper)
      downloaded = LoadTextFile(JoinPath(ExeDir, Gbk("试卷格式.txt")));
    // Read once: the end time and the text-paper marker as the paper came, its pages with
    // their sources pointing at the server.
    PaperHtml = Paper(std::move(downloaded), normalised);
    if (PaperHtml.textPaper()) TextPaperMode = true;

    ReadPaperEnd(*this, m_countdown);

    qCInfo(lcExamLogin).noquote() << "paper:" << PaperHtml.size() << "bytes,"
                                  << QuestionMarkers(PaperHtml) << "questions, end time"
                                  << QStringFromGbk(EndTime);
    if (PaperHtml.hasQuestions()) {
      NoPaste = PaperHtml.noPaste();
      if (!PaperHtml.twoViews()) {
        WB1->widget()->setFixedHeight(0);
        Splitter1->hide();
      }
      m_page.CurrentQuestionId.clear();
      gotoPage();
      armCountdown();
      startRoom(notes);
    } else {
      dialogs().message(this, Gbk("试卷格式错误！"));
      terminate();
    }
  } catch (const CertificateError& e) {
    // The view took the server's certificate, the HTTP client did not: nothing more is sent.
    qCWarning(lcExamLogin).noquote() << "paper download refused:" << QStringFromGbk(e.what());
    dialogs().message(this, CertificateRefusedText());
    BackToLogin(*this, m_session, CertificateRefusedText());
  } catch (const std::exception& e) {
    qCWarning(lcExamLogin).noquote() << "paper download failed:" << QStringFromGbk(e.what());
    // The address names the paper; the password in it is not shown.
    const Text error = "Error: " + PaperBaseUrl(normalised, database, user, kPasswordMask);
    dialogs().message(this, error);
    BackToLogin(*this, m_session, error + " (" + Text(e.what()) + ")");
  }
}

}  // namespace exam
