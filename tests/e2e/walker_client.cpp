// The simulated candidate's hands: the real window with its real views in a process of its
// own, so that the walk can kill it (SIGKILL) and start it again on the same folders, as a
// workstation that fails. It reads one JSON command a line on stdin and answers each with
// one JSON line on stdout; everything it does goes through the window's own handlers and
// real mouse and key input on the answer view.
//
//   walker_client --documents DIR --exe DIR [--minutes-ahead N]
#include <unistd.h>

#include <QApplication>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/form1.h"
#include "app/room_notes_panel.h"
#include "browser/browser_view.h"
#include "browser/webengine_view.h"
#include "chosen_files.h"
#include "engine_environment.h"
#include "fake_services.h"
#include "qtkit/qtext.h"
#include "util/gbk.h"
#include "view_input.h"

using namespace exam;

namespace {

// Keys as a candidate gives them: ASCII with the keyboard, Chinese through the input
// method, which commits whole characters.
void TypeText(BrowserView* v, const QString& text) {
  QWidget* w = view_input::Input(v);
  // The input method speaks to the widget with the focus only.
  w->setFocus();
  QString chinese;
  auto commit = [&] {
    if (chinese.isEmpty()) return;
    QInputMethodEvent e;
    e.setCommitString(chinese);
    QCoreApplication::sendEvent(w, &e);
    chinese.clear();
  };
  for (const QChar c : text) {
    if (c.unicode() < 128) {
      commit();
      QTest::keyClick(w, c.toLatin1());
    } else {
      chinese += c;
    }
  }
  commit();
  QTest::qWait(50);
}

QString U(const Text& gbk) { return QString::fromStdString(Utf8FromGbk(gbk)); }
Text G(const QString& s) { return GbkFromUtf8(s.toStdString()); }

// The real clock, or hours ahead of it, as a long examination (or a clock stepped forward)
// finds it.
class WalkClock : public Clock {
 public:
  QDateTime now() const override { return QDateTime::currentDateTime().addSecs(minutes * 60); }
  qint64 minutes = 0;
};

struct Client {
  std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
  std::shared_ptr<WalkClock> clock = std::make_shared<WalkClock>();
  std::unique_ptr<TForm1> form;
  size_t reported = 0;  // messages already handed back
  int terminated = 0;

  Client(const Text& documents, const Text& exeDir, qint64 minutesAhead) {
    clock->minutes = minutesAhead;
    FormServices s;
    s.makeView = [](const char*, QWidget* parent) {
      return MakeWebEngineView(parent, TestFileChooser());
    };
    s.dialogs = dialogs;
    s.clock = clock;
    s.localAddress = [] { return Text("127.0.0.1"); };
    s.documentsFolder = [documents](Text& folder) {
      folder = documents;
      return true;
    };
    s.exeDir = exeDir;
    s.terminate = [this] { ++terminated; };
    form = std::make_unique<TForm1>(std::move(s));
    TForm1& f = *form;
    // The minute's save comes when the walk says so.
    if (!ShowTheWindow(f, [&f] { f.Timer2->stop(); })) {
      // The walk goes on all the same, and says what it finds.
      std::fputs("the window was not exposed\n", stderr);
      f.FormShow();
    }
  }

  // What the candidate sees of the page now shown.
  QJsonObject state() {
    TForm1& f = *form;
    QJsonObject o;
    o["q"] = U(f.page().CurrentQuestionId);
    o["editNo"] = U(EditText(f.EditNo));
    o["twoView"] = Shown(f.Splitter1);
    o["pad"] = Shown(f.PanelDraw);
    o["design"] = f.WBAns->designMode();
    o["running"] = f.session().ExamRunning;
    const QString fields = view_input::Js(
        f.WBAns,
        "JSON.stringify(Array.prototype.map.call(document.querySelectorAll('input,textarea'),"
        "function(e){return {tag:e.tagName,type:e.type||'',name:e.name||'',id:e.id||'',"
        "value:e.type=='file'?'':e.value,checked:!!e.checked,ro:!!e.readOnly};}))");
    o["fields"] = QJsonDocument::fromJson(fields.toUtf8()).array();
    o["text"] = view_input::Js(f.WBAns, "document.body?document.body.innerText:''");
    o["hasAnswer"] = view_input::Js(f.WBAns, "!!document.getElementById('answer')") == "true";
    QJsonArray messages;
    for (size_t i = reported; i < dialogs->messages.size(); ++i)
      messages.append(U(dialogs->messages[i]));
    reported = dialogs->messages.size();
    o["messages"] = messages;
    // The room: the end in force, the countdown, the invigilator's messages.
    o["extendedEnd"] = U(f.countdown().ExtendedEnd);
    o["minutesLeft"] = f.countdown().MinutesLeft;
    o["endAt"] =
        f.countdown().EndAt.isValid() ? f.countdown().EndAt.toString(Qt::ISODate) : QString();
    o["status"] = U(f.Panel2->caption());
    o["notes"] = f.PanelRoomNotes->isVisible() ? f.PanelRoomNotes->shownText() : QString();
    o["submitPending"] = f.handIn().SubmitPending;
    return o;
  }

  // The n-th element of the selector, as a script expression.
  static QString nth(const QString& selector, int n) {
    return QStringLiteral("document.querySelectorAll(\"%1\")[%2]").arg(selector).arg(n);
  }

  // A real click on the element (a script expression), scrolled into view first; false
  // when there is none.
  bool clickOn(const QString& e) {
    TForm1& f = *form;
    if (view_input::Js(f.WBAns, "!!" + e) != "true") return false;
    view_input::Js(f.WBAns, e + ".scrollIntoView({block:'center'});''");
    view_input::ClickElement(f.WBAns, e);
    return true;
  }

  // Types at the end of the last visible text of the editable page (or of the element with
  // the id scope): the caret goes there, the keys are real. False when there is no text.
  bool typeAtTheEnd(const QString& scope, const QString& text) {
    TForm1& f = *form;
    const QString placed = view_input::Js(
        f.WBAns,
        QStringLiteral(
            "(function(){var root=%1;if(!root)return 'none';"
            "var w=document.createTreeWalker(root,NodeFilter.SHOW_TEXT,null),n,last=null;"
            "while((n=w.nextNode()))if(n.data.trim().length)last=n;"
            "if(!last)return 'none';root.focus&&root.focus();"
            "var s=window.getSelection(),r=document.createRange();"
            "var end=last.data.replace(/\\s+$/,'').length;r.setStart(last,end);"
            "r.collapse(true);s.removeAllRanges();s.addRange(r);return 'ok';})()")
            .arg(scope.isEmpty() ? QStringLiteral("document.body")
                                 : QStringLiteral("document.getElementById('%1')").arg(scope)));
    if (placed != "ok") return false;
    // A candidate clicks into the page before typing: the view takes keys only with the
    // focus. The click goes where the text ends; the caret is put back there after it.
    const QString caret =
        view_input::Js(f.WBAns,
                       "(function(){var s=window.getSelection();var r=s.getRangeAt(0).cloneRange();"
                       "window.__walkerCaret=r;var b=r.getBoundingClientRect();"
                       "return [Math.round(b.left),Math.round(b.top+b.height/2)].join();})()");
    const QStringList xy = caret.split(',');
    if (xy.size() == 2)
      QTest::mouseClick(view_input::Input(f.WBAns), Qt::LeftButton, Qt::NoModifier,
                        QPoint(xy[0].toInt(), xy[1].toInt()));
    QTest::qWait(50);
    view_input::Js(f.WBAns,
                   "(function(){var s=window.getSelection();s.removeAllRanges();"
                   "s.addRange(window.__walkerCaret);})();''");
    TypeText(f.WBAns, text);
    return true;
  }

  QJsonObject run(const QJsonObject& c) {
    TForm1& f = *form;
    const QString cmd = c["cmd"].toString();
    QJsonObject r;
    if (cmd == "login") {
      SetEditText(f.EditServerIP, G(c["host"].toString()));
      SetEditText(f.EditLogname, G(c["user"].toString()));
      SetEditText(f.EditPwd, G(c["password"].toString()));
      SetEditText(f.EditDB, c.contains("database") ? G(c["database"].toString()) : Text("zododi"));
      f.ButtonLoginClick();
      if (!f.session().ExamRunning) r["error"] = "login failed: " + U(f.Panelloginmsg->caption());
    } else if (cmd == "next") {
      f.BitBtn2Click();
    } else if (cmd == "prev") {
      f.BitBtn1Click();
    } else if (cmd == "goto") {
      // Typed into the box, then Enter.
      f.EditNo->setFocus();
      f.EditNo->selectAll();
      QTest::keyClicks(f.EditNo, c["n"].toString());
      f.EditNoKeyDown(13);
    } else if (cmd == "click") {
      // A real click on the n-th element of the selector (a radio button, a check box).
      if (!clickOn(nth(c["selector"].toString(), c["n"].toInt()))) r["error"] = "no such element";
    } else if (cmd == "fill") {
      // Replaces a field's text with keys: click into it, select all, type.
      const QString e = nth(c["selector"].toString(), c["n"].toInt());
      if (!clickOn(e)) {
        r["error"] = "no such element";
      } else {
        view_input::Js(f.WBAns, e + ".focus();" + e + ".select();''");
        QTest::keyClick(view_input::Input(f.WBAns), Qt::Key_Delete);
        TypeText(f.WBAns, c["text"].toString());
      }
    } else if (cmd == "append") {
      if (!typeAtTheEnd(c["scope"].toString(), c["text"].toString()))
        r["error"] = "no text to type after";
    } else if (cmd == "choose") {
      // The file chooser answers with the path; the click on the file input is real.
      const QString path = c["path"].toString();
      const ChosenFiles chosen({path});
      if (!clickOn(nth("input[type=file]", 0)))
        r["error"] = "no file input";
      else
        QTest::qWait(300);
    } else if (cmd == "stroke") {
      const QJsonArray p = c["points"].toArray();
      if (!Shown(f.PanelDraw) || p.size() < 2) {
        r["error"] = "no pad";
      } else {
        const Qt::MouseButton b = c["erase"].toBool() ? Qt::RightButton : Qt::LeftButton;
        f.ImagedrawMouseDown(b, p[0].toArray()[0].toInt(), p[0].toArray()[1].toInt());
        for (qsizetype i = 1; i < p.size(); ++i)
          f.ImagedrawMouseMove(b, p[i].toArray()[0].toInt(), p[i].toArray()[1].toInt());
        const QJsonArray last = p[p.size() - 1].toArray();
        f.ImagedrawMouseUp(b, last[0].toInt(), last[1].toInt());
      }
    } else if (cmd == "tick") {
      f.Timer2Timer();
    } else if (cmd == "submit") {
      dialogs->answers.push_back(true);
      f.BitSubmitClick();
      r["terminated"] = terminated;
    } else if (cmd == "clock") {
      clock->minutes = c["minutes"].toInteger();
    } else if (cmd == "shot") {
      // The window as the candidate sees it (under a real X server).
      if (!f.grab().save(c["path"].toString())) r["error"] = "cannot save " + c["path"].toString();
    } else if (cmd == "state") {
    } else {
      r["error"] = "unknown command " + cmd;
    }
    const QJsonObject s = state();
    for (auto it = s.begin(); it != s.end(); ++it) r[it.key()] = it.value();
    return r;
  }
};

}  // namespace

int main(int argc, char** argv) {
  SetTestEngineEnvironment();
  RegisterBrowserSchemes();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QString documents, exe;
  qint64 ahead = 0;
  for (int i = 1; i + 1 < argc; ++i) {
    if (QString(argv[i]) == "--documents")
      documents = argv[++i];
    else if (QString(argv[i]) == "--exe")
      exe = argv[++i];
    else if (QString(argv[i]) == "--minutes-ahead")
      ahead = QString(argv[++i]).toLongLong();
  }
  if (documents.isEmpty() || exe.isEmpty()) {
    std::fprintf(stderr, "usage: walker_client --documents DIR --exe DIR\n");
    return 2;
  }
  Client client(G(documents), G(exe), ahead);
  std::fputs("{\"ready\":true}\n", stdout);
  std::fflush(stdout);

  QByteArray pending;
  QSocketNotifier notifier(STDIN_FILENO, QSocketNotifier::Read);
  bool busy = false;
  QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
    if (busy) return;
    char buf[65536];
    const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) {
      app.quit();
      return;
    }
    pending.append(buf, n);
    busy = true;
    notifier.setEnabled(false);
    int nl;
    while ((nl = pending.indexOf('\n')) >= 0) {
      const QByteArray line = pending.left(nl);
      pending.remove(0, nl + 1);
      const QJsonObject reply = client.run(QJsonDocument::fromJson(line).object());
      std::fputs(QJsonDocument(reply).toJson(QJsonDocument::Compact).constData(), stdout);
      std::fputs("\n", stdout);
      std::fflush(stdout);
    }
    notifier.setEnabled(true);
    busy = false;
  });
  return app.exec();
}
