#pragma once
// The main window. It holds every component by its given name and the shared state of
// the whole run; its methods carry the program's logic and are defined in the room they
// belong to (login in server/, pages in paper/, answer files in answers/, submission in
// submit/, start-up and the close guard here).
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "app/components.h"
#include "app/countdown.h"
#include "app/hand_in_state.h"
#include "app/pad_state.h"
#include "app/page_state.h"
#include "app/services.h"
#include "app/session.h"
#include "browser/browser_view.h"
#include "http/http_client.h"
#include "paper/paper.h"
#include "request/hidden_request.h"
#include "util/text.h"

class QLocalServer;

namespace exam {

class OverviewCell;
class ProgressPoster;
class RoomNotesPanel;
struct RoomNotes;
struct BatchSource;
struct FormStateAccess;

class TForm1 : public QWidget {
  Q_OBJECT
 public:
  explicit TForm1(FormServices services, QWidget* parent = nullptr);
  ~TForm1() override;

  // ---- components (owned by the window; views owned through their interface) ----
  Panel* Panelmain;
  Panel* PanelTop;
  Panel* PanelLogin;
  Panel* PanelWait;
  Panel* PanelDraw;
  // inside Panelmain, top to bottom
  BrowserView* WB1;
  Splitter* Splitter1;
  Panel* Panel1;
  BrowserView* WBAns;
  // inside Panel1
  QPushButton* BitBtn1;
  QLineEdit* EditNo;
  QPushButton* BitBtn2;
  QPushButton* BitSubmit;
  Panel* Panel2;
  // inside PanelTop
  BrowserView* WBUser;
  // inside PanelLogin
  Image* Image1;
  Panel* Panellogin2;
  QLabel* LabelLogname;
  QLineEdit* EditLogname;
  QLabel* LabelPwd;
  QLineEdit* EditPwd;
  QPushButton* ButtonLogin;
  QLabel* LabelServer;
  QLineEdit* EditServerIP;
  QLineEdit* EditDB;
  Panel* Panelloginmsg;
  // inside PanelWait; the requests through it are request()'s (it holds the same view)
  BrowserView* wbhttp;
  // inside PanelDraw
  Panel* PanelDrawtitle;
  Image* Imagedraw;
  // the candidate's aids (form1_aids_build.cpp): under WBUser in PanelTop the time left and
  // the question overview; over PanelWait after a failed hand-in its reason in Chinese
  Panel* PanelTimeLeft;
  QWidget* PanelOverview;
  Panel* PanelOverviewSum;
  Panel* PanelFailure;
  // without a place on screen
  HttpClient IdHTTP1;
  QTimer* Timer1;
  QTimer* Timer2;

  // ---- shared state ----
  // Grouped by who writes it; the groups are the window's, the rest reads them through these
  // views. Their members keep the state's names, the design's among them:
  //   session():   LoginDept, LoginTime, ExamRunning,
  //                LoginStatusBefore                          (the login; app/session.h)
  //   page():      CurrentQuestionId, DocNo, DocNoList,
  //                OverviewQuestions, AnsweredQuestions       (the page changes; app/page_state.h)
  //   countdown(): MinutesLeft, EndAt, ExtendedEnd            (app/countdown.h)
  //   handIn():    SubmitPending, Submitting,
  //                SubmitFailureDetail, SubmitFailureShown    (the hand-in; app/hand_in_state.h)
  //   pad():       PenDown, EraserDown, PadDragging, PadDragX, PadDragY,
  //                PadPlaced                                  (the pad's handlers; app/pad_state.h)
  // Members below as before: ExeDir and WorkDir (FormCreate sets them once), the paper's
  // EndTime, PaperHtml, TextPaperMode and NoPaste, and the close guard's AllowClose and
  // CloseAttempts (every phase change of the examination sets it).
  const Session& session() const { return m_session; }
  const PageState& page() const { return m_page; }
  const Countdown& countdown() const { return m_countdown; }
  const HandInState& handIn() const { return m_handIn; }
  const PadState& pad() const { return m_pad; }
  // What the widgets stand for: the paper's two-view layout (the splitter shown between the
  // question and the answer view), and a drawing pad on the page shown.
  bool twoViews() const { return Shown(Splitter1); }
  bool padOnPage() const { return Shown(PanelDraw); }
  Text ExeDir;
  Text WorkDir;
  Text EndTime;
  // The paper, read once when it is given (paper/paper.h): its text, flags, end time and
  // page index.
  Paper PaperHtml;
  bool AllowClose = true;
  int CloseAttempts = 0;
  bool TextPaperMode = false;
  bool NoPaste = false;
  // The largest request body the server accepts (exam.ini [server] bodylimit); batches with
  // attachments are cut to stay below it.
  long long PostLimit = kDefaultPostLimit;
  static constexpr long long kDefaultPostLimit = 64ll * 1024 * 1024;

  // ---- waiting: passes of WaitPassMs, WaitPasses at most; tests shorten them ----
  int WaitPassMs = 500;
  int WaitPasses = 21;
  int RetryPauseMs = 200;
  int BatchPauseMs = 10;
  // Processes the window's events for ms milliseconds, ending early once until() holds
  // (checked whenever wakeWaits() is called and at the end). Returns whether it ended early.
  bool pause(int ms, const std::function<bool()>& until = {});
  // Lets every running pause re-check its condition now.
  void wakeWaits();
  // Handles the pending events once.
  void processMessages();

  // ---- app/: start-up, close guard, environment ----
  void FormCreate();
  // The limits of exam.ini's [server] section: deadline, maxreply, bodylimit.
  void readLimits(const Text& iniPath);
  void FormShow();
  void FormCloseQuery(bool& canClose);
  void RestoreRequest();
  Text GetSpecialFolder(int folderId);
  // Listens for the restore request of a second start; false when another instance runs.
  static bool claimSingleInstance(QObject* owner, const std::function<void()>& onRestore);
  static bool signalRunningInstance();

  // ---- server/: hidden-browser requests, login, paper download ----
  // Why the last login did not lead to a paper ("Error: " and the paper's address); empty
  // otherwise. weblogin gives it to the login screen.
  Text LoginFailure;
  // The login and the answer posts through wbhttp: the page, the reply wait, what the reply
  // said. A request is outstanding from its page's load to the end of its wait.
  HiddenRequest& request() { return m_request; }
  bool requestOutstanding() const { return m_request.requestOutstanding(); }
  HiddenRequest::Waiting replyWaiting() const { return {WaitPassMs, WaitPasses}; }
  Text weblogin();
  void wbhttpDocumentComplete(const Text& url);
  void ButtonLoginClick();
  void EditLognameKeyDown(int key);
  void EditPwdKeyDown(int key);
  void loginSuccess();
  // Which certificates an https:// server may show, for the HTTP client and every view.
  void useServerTrust(const ServerTrust& trust);
  // Whether an https:// server's certificate is refused by exam.ini's trust (checked before
  // the login form, with the password, goes out); with such a trust a plain address is too.
  bool serverCertificateRefused(const Text& server);
  // The hidden view refused the server's certificate: the login or the post it carried ends.
  void wbhttpCertificateRefused(const Text& url);

  // ---- paper/: question pages, navigation, the one-second tick ----
  void gotoPage();
  void EditNoKeyDown(int key);
  void BitBtn1Click();
  void BitBtn2Click();
  void WB1DocumentComplete(const Text& url);
  // The answer view's renderer died: shows the page again from its answer file.
  void reshowPage();
  void Timer1Timer();

  // ---- answers/: local answer files, handwriting pad ----
  void saveAns();
  bool loadAns(const Text& answerPart, Text& savedText);
  void ImagedrawMouseDown(Qt::MouseButton button, int x, int y);
  void ImagedrawMouseMove(Qt::MouseButton button, int x, int y);
  void ImagedrawMouseUp(Qt::MouseButton button, int x, int y);
  void PanelDrawMouseDown(Qt::MouseButton button, int x, int y);
  void PanelDrawMouseMove(Qt::MouseButton button, int x, int y);
  void PanelDrawMouseUp(Qt::MouseButton button, int x, int y);

  // ---- submit/: submission, countdown, upload transports ----
  void BitSubmitClick();
  void submitpaper();
  void Timer2Timer();
  bool submitanswers(Text batch);
  // The source's batches through submitanswers until one is refused, each cut while the one
  // before is on its way; batches counts those sent, onQuestion as SendAnswerBatches's.
  bool sendBatchesAhead(const BatchSource& source, int& batches,
                        const std::function<void(int n)>& onQuestion);
  void wbipost(const Text& url, const Text& batch, Text& result);
  void inputpost(const Text& url, const Text& batch, Text& result);
  // The receipt the server gave for this attempt's hand-in ("XXXX-XXXX"; empty: none) and the
  // number of answers it said it holds.
  Text HandInReceipt;
  long long HandInReceiptAnswers = 0;
  void acceptReply(const Text& reply, const Text& sentDigest, Text& result);
  // Whole minutes from now to the countdown's end, -1 once it is reached.
  int minutesToEnd() const;
  // Times Timer2's next tick to EndAt (a running Timer2 only).
  void armCountdown();
  // ---- submit/: the room around the workstation (progress posts, extra time, messages) ----
  // exam.ini [server] progress: seconds between progress posts; 0: none (the seed's wire).
  int ProgressSeconds = 0;
  // Inside PanelTop, below WBUser: the invigilator's messages.
  RoomNotesPanel* PanelRoomNotes = nullptr;
  // After the login's paper: the extra time kept in the answer folder, the paper's notes,
  // and the progress posts when they are on.
  void startRoom(const RoomNotes& fromPaper);
  // A new end time and the messages not shown yet, from a reply of the server.
  void applyRoomNotes(const RoomNotes& notes);
  void applyExtendedEnd(const Text& end);
  ProgressPoster* progressPosts() { return m_progress.get(); }
  // A page change: a progress post unless the last is less than an interval ago.
  void progressPageChanged();
  // Leaves a failed attempt's caption in sight without covering the answer view.
  void showSubmitFailure();
  // The wait panel's design size, to which each attempt returns it before covering the window.
  static constexpr int kWaitPanelWidth = 449;
  static constexpr int kWaitPanelHeight = 121;

  // ---- the candidate's aids ----
  // The overview's buttons and count from the paper's questions and their answer files.
  void refreshOverview();
  // The left column's time left, from MinutesLeft.
  void showTimeLeft();
  // The hand-in confirmation: the unanswered questions named, then the question.
  Text submitConfirmation();
  // Whether the last answer post through the hidden view got a page back from the server.
  bool InputReplyCame = true;
  void refreshSubmitFailure();
  // The pad kept wholly inside the window; placed the first time it shows where it covers
  // neither the status line nor the top of the answer view.
  void keepPadInside();
  void placePad();

  FormServices& services() { return m_services; }
  Dialogs& dialogs() { return *m_services.dialogs; }
  Clock& clock() const { return *m_services.clock; }
  void terminate();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The shared state's groups (see session() and the others above); tests reach them
  // through FormStateAccess.
  friend struct FormStateAccess;
  Session m_session;
  PageState m_page;
  Countdown m_countdown;
  HandInState m_handIn;
  PadState m_pad;
  // form1_build.cpp: the components, area by area, in their stacking order.
  void buildComponents();
  void buildAreas();
  void buildMainArea();
  void buildLogin();
  void buildPadAndWait();
  void buildCandidateAids();
  void buildTimeLeft();
  void buildOverview();
  void buildSubmitFailure();
  std::vector<OverviewCell*> m_overviewButtons;
  // The answer parts of the paper's questions, read once per paper.
  std::map<int, Text> m_answerParts;
  size_t m_answerPartsOf = 0;
  BrowserView* makeView(int slot, const char* name, QWidget* parent);
  void buildRoomNotes();
  std::shared_ptr<ProgressPoster> m_progress;
  std::set<long long> m_shownMessages;
  // form1.cpp: components to handlers.
  void wireHandlers();
  FormServices m_services;
  HiddenRequest m_request;
  std::unique_ptr<BrowserView> m_views[4];
  // paper/: a page change in progress, and the one asked for while it waits.
  struct PageChange {
    bool busy = false;
    bool pending = false;
    Text pendingNo;
  };
  PageChange m_pageChange;
  // Shows the page of that number (saving the page left first, or not), one change at a time.
  void runPageChange(const Text& number, bool saveFirst);
  // paper/: pages whose conversion ran out of time in this run, shown at once as not
  // showable, so that the candidate does not wait for them again at every visit (a restart
  // tries again).
  std::set<Text> m_timedOutPages;
  bool m_shownOnce = false;
 signals:
  void wake();
};

// The pad's drawing as text and back (answers/).
void GraphicToText(QImage& bitmap, int bitsPerPixel, Text& text);
void TextToImage(const Text& text, Image* image);

// The local host's IPv4 address (the last one of its list), or empty text.
Text LocalAddress();
// The top-left corner that centres the panel on its window (outer size), and bring it to the front.
void CenterPanel(QWidget* panel);

}  // namespace exam
