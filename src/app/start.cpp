// Start-up of the main window, its first showing, the close guard and the restore request.
#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/exam_log.h"
#include "app/form1.h"
#include "app/form1_timers.h"
#include "browser/file_chooser.h"
#include "qtkit/profile.h"
#include "qtkit/qtext.h"
#include "qtkit/settings_path.h"
#include "util/gbk.h"
#include "util/paths.h"
#include "util/process.h"
#include "util/stale_temporaries.h"
#include "util/textfile.h"

namespace exam {

namespace {

constexpr int kPersonalFolder = 5;

Text ExecutablePath() {
  return GbkPath(std::filesystem::path(
      QDir::toNativeSeparators(QCoreApplication::applicationFilePath()).toStdU16String()));
}

// One level only: the parent must exist. A name taken by a file is an error too.
void MakeFolder(const Text& folder) {
  const std::filesystem::path path = NativePath(folder);
  std::error_code ec;
  std::filesystem::create_directory(path, ec);
  if (!ec && !std::filesystem::is_directory(path, ec) && !ec)
    ec = std::make_error_code(std::errc::file_exists);
  if (ec) throw FileError(folder + ": " + ec.message());
}

}  // namespace

Text TForm1::GetSpecialFolder(int folderId) {
  Text result;
  bool found = false;
  if (folderId == kPersonalFolder) {
    if (m_services.documentsFolder) {
      found = m_services.documentsFolder(result) && !result.empty();
    } else {
      const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
      if (!docs.isEmpty() && QDir(docs).exists()) {
        result = GbkPath(std::filesystem::path(QDir::toNativeSeparators(docs).toStdU16String()));
        found = true;
      }
    }
  }
  if (found) return result;
  // No such folder: the program's folder, with its trailing separator.
  if (!m_services.exeDir.empty()) return FolderPathOf(JoinPath(m_services.exeDir, "exam"));
  return FolderPathOf(ExecutablePath());
}

void TForm1::FormCreate() {
  // No exam.ini: the system's authorities alone.
  useServerTrust(ServerTrust());
  // 1. The pad's place, from the window's width at creation.
  PanelDraw->setGeometry(width() - 320 - 50, PanelDraw->y(), 320, 200);
  // 2.
  ExeDir = m_services.exeDir.empty() ? FolderOf(ExecutablePath()) : m_services.exeDir;
  // 3.
  const Text local = m_services.localAddress ? m_services.localAddress() : LocalAddress();
  // 4. A failure here shows the error and leaves the remaining steps undone.
  try {
    WorkDir = JoinPath(GetSpecialFolder(kPersonalFolder), "temp");
    if (!FolderExists(WorkDir)) MakeFolder(WorkDir);
  } catch (const std::exception& e) {
    dialogs().error(this, e.what());
    return;
  }
  // The upload chooser lists neither the answer folder nor the log.
  SetUploadHiddenPaths(
      {QString::fromStdU16String(NativePath(WorkDir).u16string()), examlog::Path()});
  // Saves cut short by a kill leave their temporaries; their process is gone, so are they.
  if (const int stale = RemoveStaleTemporaries(WorkDir))
    qCInfo(lcExamApp) << "removed" << stale << "temporaries of interrupted saves";
  // 5. The default server: the local network's host 200.
  Text rest = local;
  const Text a = CutToken(rest, ".");
  const Text b = CutToken(rest, ".");
  const Text c = CutToken(rest, ".");
  SetEditText(EditServerIP, a + "." + b + "." + c + ".200");
  // 6. - 8.
  SetEditText(EditDB, "zododi");
  m_page.CurrentQuestionId.clear();
  WB1->navigate("about:blank");
  WBAns->navigate("about:blank");
  wbhttp->navigate("about:blank");
  // 9. Settings, only when long enough to be real ones; the file is never created here.
  const Text ini = SettingsFilePath(ExeDir);
  if (FileExists(ini)) {
    const Text ip = ReadProfileString(ini, "server", "ip", "?");
    if (ip.size() > 5) SetEditText(EditServerIP, ip);
    const Text db = ReadProfileString(ini, "server", "db", "?");
    if (db.size() > 1) SetEditText(EditDB, db);
    readLimits(ini);
    // An https:// server: its pinned certificate, or the authorities it must chain to.
    useServerTrust(TrustFromSettings(ReadProfileString(ini, "server", "fingerprint", ""),
                                     ReadProfileString(ini, "server", "ca", ""), FolderOf(ini)));
  }
}

namespace {

// A whole positive number of the settings, or nothing (missing, mistyped, zero, negative).
bool PositiveSetting(const Text& ini, const char* key, long long& value) {
  const Text text = ReadProfileString(ini, "server", key, "");
  if (text.empty() || text.size() > 15) return false;
  long long v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v <= 0) return false;
  value = v;
  return true;
}

// The longest deadline taken for a request, in seconds: a day.
constexpr long long kLongestDeadlineSeconds = 24 * 3600;

}  // namespace

void TForm1::readLimits(const Text& ini) {
  long long v = 0;
  // Seconds a request to the server may take in all.
  if (PositiveSetting(ini, "deadline", v))
    IdHTTP1.deadlineMs = static_cast<int>(std::min(v, kLongestDeadlineSeconds) * kSecondMs);
  // Bytes of the largest reply taken (the paper).
  if (PositiveSetting(ini, "maxreply", v)) IdHTTP1.maxReplyBytes = v;
  // Bytes of the largest request the server accepts; answer batches stay below it.
  if (PositiveSetting(ini, "bodylimit", v)) PostLimit = v;
  // Seconds between progress posts during the examination; off unless given.
  if (PositiveSetting(ini, "progress", v)) ProgressSeconds = static_cast<int>(std::min(v, 3600ll));
}

void TForm1::FormShow() {
  PanelLogin->setGeometry(0, 0, width(), height());
  EditLogname->setFocus();
  CenterPanel(Panellogin2);
}

void TForm1::FormCloseQuery(bool& canClose) {
  if (CloseAttempts > 10) {
    CloseAttempts = 0;
    if (dialogs().confirm(this, Gbk("考试中，您确定要退出考试？"))) AllowClose = true;
  }
  ++CloseAttempts;
  canClose = AllowClose;
}

void TForm1::RestoreRequest() {
  if (isHidden()) show();
  if (windowState() & Qt::WindowMinimized) {
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  } else {
    raise();
  }
  activateWindow();
}

void CenterPanel(QWidget* panel) {
  const QWidget* window = panel->window();
  const QRect outer = window->frameGeometry();
  const PanelPlace place =
      CenteredPlace(outer.width(), outer.height(), panel->width(), panel->height());
  panel->move(place.left, place.top);
  panel->raise();
}

}  // namespace exam
