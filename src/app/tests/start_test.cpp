// Creation and first showing of the main window: folders, default server, exam.ini.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "fake_services.h"
#include "form_state.h"
#include "qtkit/qtext.h"
#include "util/paths.h"
#include "util/process.h"

namespace exam {

namespace {

namespace fs = std::filesystem;

void WriteFile(const Text& path, const std::string& bytes) {
  std::ofstream(NativePath(path), std::ios::binary) << bytes;
}

Text Ini(const FakeForm& f) { return JoinPath(f.exeDir, "exam.ini"); }

TEST(FormCreate, PadFoldersDefaultsAndBlankViews) {
  FakeForm f;
  TForm1& form = *f.form;
  PageOf(form).CurrentQuestionId = "7";
  form.FormCreate();
  EXPECT_EQ(form.PanelDraw->geometry(), QRect(430, 368, 320, 200));
  EXPECT_EQ(form.ExeDir, f.exeDir);
  EXPECT_EQ(form.WorkDir, JoinPath(f.documents, "temp"));
  EXPECT_TRUE(fs::is_directory(NativePath(form.WorkDir)));
  EXPECT_EQ(EditText(form.EditServerIP), "192.168.1.200");
  EXPECT_EQ(EditText(form.EditDB), "zododi");
  EXPECT_TRUE(form.page().CurrentQuestionId.empty());
  for (const char* name : {"WB1", "WBAns", "wbhttp"}) {
    ASSERT_EQ(f.view(name).navigations.size(), 1u) << name;
    EXPECT_EQ(f.view(name).navigations[0], "about:blank") << name;
  }
  EXPECT_TRUE(f.view("WBUser").navigations.empty());
  EXPECT_TRUE(f.dialogs->errors.empty());
  // Without exam.ini the defaults stay and no file is made.
  EXPECT_FALSE(fs::exists(NativePath(Ini(f))));
  // A working folder that exists already is simply used.
  FakeForm again;
  QDir().mkpath(QStringFromGbk(JoinPath(again.documents, "temp")));
  again.form->FormCreate();
  EXPECT_TRUE(again.dialogs->errors.empty());
  EXPECT_EQ(EditText(again.form->EditDB), "zododi");
}

TEST(FormCreate, TemporariesOfSavesKilledBeforeRestartAreRemoved) {
  FakeForm f;
  const Text work = JoinPath(f.documents, "temp");
  fs::create_directories(NativePath(JoinPath(work, "1209")));
  // A save killed between writing its temporary and putting it in place, in an earlier run.
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  const std::string dead = std::to_string(child);
  const Text stale = JoinPath(work, "~tmpu011.itxt.~tmp" + dead + "-0-17");
  const Text staleEml = JoinPath(JoinPath(work, "1209"), "1209.eml.~tmp" + dead + "-1-3");
  const Text answer = JoinPath(work, "~tmpu011.itxt");
  for (const Text& p : {stale, staleEml, answer}) WriteFile(p, "x");
  f.form->FormCreate();
  EXPECT_FALSE(fs::exists(NativePath(stale)));
  EXPECT_FALSE(fs::exists(NativePath(staleEml)));
  EXPECT_TRUE(fs::exists(NativePath(answer)));  // the answers themselves stay
}

TEST(FormCreate, DefaultServerFromTheLocalAddress) {
  const struct {
    Text local, server;
  } cases[] = {
      {"192.168.1.23", "192.168.1.200"},
      {"10.0.7.1", "10.0.7.200"},
      {"", "...200"},
      {"172.16", "172.16..200"},
  };
  for (const auto& c : cases) {
    FakeForm f(FakeForm::Views::Fake, c.local);
    f.form->FormCreate();
    EXPECT_EQ(EditText(f.form->EditServerIP), c.server) << c.local;
  }
}

TEST(FormCreate, ExamIniValuesTakenOnlyWhenLongEnough) {
  const struct {
    std::string ini;
    Text server, db;
  } cases[] = {
      {"[server]\r\nip=1.2.3\r\ndb=x\r\n", "192.168.1.200", "zododi"},  // 5 and 1 bytes: ignored
      {"[server]\r\nip=1.2.3.4\r\ndb=ab\r\n", "1.2.3.4", "ab"},         // 7 and 2 bytes: taken
      {"[server]\r\nip=?\r\ndb=?\r\n", "192.168.1.200", "zododi"},      // "?" never
      {"[SERVER]\r\nIP=http://exam.local/\r\nDB=exams\r\n", "http://exam.local/", "exams"},
      {"[other]\r\nip=1.2.3.4\r\ndb=ab\r\n", "192.168.1.200", "zododi"},  // another section
      {"", "192.168.1.200", "zododi"},
      {"[server]\r\ndb=" + GbkFromUtf8("考试"), "192.168.1.200",
       GbkFromUtf8("考试")},  // GBK, 4 bytes
      // Lengths count bytes, not characters: three characters are six bytes, one is two.
      {"[server]\r\nip=" + GbkFromUtf8("服务器") + "\r\ndb=" + GbkFromUtf8("考") + "\r\n",
       GbkFromUtf8("服务器"), GbkFromUtf8("考")},
  };
  for (const auto& c : cases) {
    FakeForm f;
    WriteFile(Ini(f), c.ini);
    f.form->FormCreate();
    EXPECT_EQ(EditText(f.form->EditServerIP), c.server) << c.ini;
    EXPECT_EQ(EditText(f.form->EditDB), c.db) << c.ini;
    std::ifstream in(NativePath(Ini(f)), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.ini) << "left as it was";
  }
}

TEST(FormCreate, BlockedWorkingFolderShowsTheErrorAndSkipsTheRest) {
  FakeForm f;
  WriteFile(JoinPath(f.documents, "temp"), "not a folder");
  WriteFile(Ini(f), "[server]\r\nip=1.2.3.4\r\ndb=ab\r\n");
  f.form->FormCreate();
  ASSERT_EQ(f.dialogs->errors.size(), 1u);
  EXPECT_NE(f.dialogs->errors[0].find("temp"), Text::npos) << f.dialogs->errors[0];
  EXPECT_TRUE(EditText(f.form->EditServerIP).empty());
  EXPECT_TRUE(EditText(f.form->EditDB).empty());
  for (const char* name : {"WB1", "WBAns", "wbhttp"})
    EXPECT_TRUE(f.view(name).navigations.empty()) << name;
  // Steps before it have run.
  EXPECT_EQ(f.form->PanelDraw->x(), 430);
  EXPECT_EQ(f.form->ExeDir, f.exeDir);
  EXPECT_TRUE(fs::is_regular_file(NativePath(JoinPath(f.documents, "temp"))));
}

TEST(FormCreate, WithoutADocumentsFolderTheProgramFolderServes) {
  QTemporaryDir dir;
  const Text exeDir = GbkFromUtf8(dir.path().toStdString());
  std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
  FormServices s;
  s.makeView = [](const char*, QWidget* parent) {
    return std::unique_ptr<BrowserView>(new FakeBrowserView(parent));
  };
  s.dialogs = dialogs;
  s.clock = std::make_shared<FakeClock>();
  s.localAddress = [] { return Text("10.1.1.1"); };
  s.documentsFolder = [](Text&) { return false; };
  s.exeDir = exeDir;
  s.terminate = [] {};
  TForm1 form(std::move(s));
  const Text folder = form.GetSpecialFolder(5);
  EXPECT_EQ(folder, exeDir + kPathSep);
  form.FormCreate();
  EXPECT_TRUE(dialogs->errors.empty());
  EXPECT_EQ(form.WorkDir, exeDir + kPathSep + kPathSep + "temp");
  EXPECT_TRUE(fs::is_directory(NativePath(exeDir) / "temp"));
  EXPECT_EQ(EditText(form.EditServerIP), "10.1.1.200");
}

TEST(FormCreate, TheRealDocumentsFolderWhenNoneIsGiven) {
  QTemporaryDir home;
  QDir(home.path()).mkpath("Documents");
  const QByteArray oldHome = qgetenv("HOME");
  qputenv("HOME", home.path().toUtf8());
  FormServices s;
  s.makeView = [](const char*, QWidget* parent) {
    return std::unique_ptr<BrowserView>(new FakeBrowserView(parent));
  };
  s.dialogs = std::make_shared<FakeDialogs>();
  s.clock = std::make_shared<FakeClock>();
  TForm1 form(std::move(s));
  const Text folder = form.GetSpecialFolder(5);
  qputenv("HOME", oldHome);
  // QStandardPaths reads XDG_DOCUMENTS_DIR from the user's dirs file when there is one; the
  // temporary home has none, so the documents folder is HOME/Documents.
  EXPECT_EQ(folder, GbkFromUtf8((home.path() + "/Documents").toStdString()));
  EXPECT_EQ(folder.back() == kPathSep, false);
}

TEST(LocalAddress, EmptyOrDottedDecimal) {
  const Text address = LocalAddress();
  if (address.empty()) GTEST_SKIP() << "this host has no IPv4 address for its name";
  in_addr parsed{};
  EXPECT_EQ(inet_pton(AF_INET, address.c_str(), &parsed), 1) << address;
  char back[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &parsed, back, sizeof back);
  EXPECT_EQ(address, back);
}

TEST(FormShow, TheLoginScreenCoversTheWindowWithTheBoxCentred) {
  FakeForm f;
  TForm1& form = *f.form;
  form.FormCreate();
  form.resize(1024, 700);
  form.show();
  QApplication::processEvents();
  EXPECT_EQ(form.PanelLogin->geometry(), QRect(0, 0, form.width(), form.height()));
  const QRect outer = form.frameGeometry();
  const PanelPlace place = CenteredPlace(outer.width(), outer.height(), 401, 265);
  EXPECT_EQ(form.Panellogin2->pos(), QPoint(place.left, place.top));
  EXPECT_EQ(form.Panellogin2->size(), QSize(401, 265));
  EXPECT_EQ(form.focusWidget(), form.EditLogname);
  // Only the first showing lays the login screen out.
  form.PanelLogin->move(5, 5);
  form.hide();
  form.show();
  QApplication::processEvents();
  EXPECT_EQ(form.PanelLogin->pos(), QPoint(5, 5));
}

TEST(FormShow, TheMaximisedWindowIsCoveredWhenItsSizeComesAfterTheShowing) {
  FakeForm f;
  TForm1& form = *f.form;
  form.FormCreate();
  form.show();
  QApplication::processEvents();
  // A window manager maximises after the window is mapped: the size arrives later.
  form.resize(1200, 760);
  QApplication::processEvents();
  EXPECT_EQ(form.PanelLogin->geometry(), QRect(0, 0, 1200, 760));
  const QRect outer = form.frameGeometry();
  const PanelPlace place = CenteredPlace(outer.width(), outer.height(), 401, 265);
  EXPECT_EQ(form.Panellogin2->pos(), QPoint(place.left, place.top));
  // Once the login screen is gone (or moved), resizing leaves it alone.
  form.PanelLogin->hide();
  form.resize(900, 600);
  QApplication::processEvents();
  EXPECT_EQ(form.PanelLogin->geometry(), QRect(0, 0, 1200, 760));
}

TEST(CenterPanel, TenPixelsAboveTheMiddleOfTheOuterWindow) {
  FakeForm f;
  TForm1& form = *f.form;
  form.show();
  QApplication::processEvents();
  form.PanelWait->show();
  CenterPanel(form.PanelWait);
  const QRect outer = form.frameGeometry();
  EXPECT_EQ(form.PanelWait->pos(),
            QPoint(outer.width() / 2 - 449 / 2, outer.height() / 2 - 121 / 2 - 10));
  // Brought to the front of its siblings.
  EXPECT_EQ(form.children().back(), form.PanelWait);
}

TEST(RestoreRequest, ShowsRestoresAndRaises) {
  FakeForm f;
  TForm1& form = *f.form;
  form.FormCreate();
  form.show();
  QApplication::processEvents();
  form.PanelLogin->move(3, 3);
  form.showMinimized();
  QApplication::processEvents();
  ASSERT_TRUE(form.windowState() & Qt::WindowMinimized);
  form.RestoreRequest();
  QApplication::processEvents();
  EXPECT_FALSE(form.windowState() & Qt::WindowMinimized);
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.PanelLogin->pos(), QPoint(3, 3)) << "FormShow ran again";
  form.hide();
  form.RestoreRequest();
  EXPECT_TRUE(form.isVisible());
}

}  // namespace

}  // namespace exam
