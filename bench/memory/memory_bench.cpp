// Memory of the client and all its engine processes, in a real window: Xvfb with a window
// manager (openbox), exam-server on 127.0.0.1 with the demo candidates and papers, and
// memory_client (the real window, started the way exam starts) logging in and paging on.
//
// Each physical page of the process tree is counted once (from /proc/PID/pagemap: this needs
// root, which can read page frame numbers); the sums of RSS and PSS are printed beside it.
// Checkpoints: the login screen; the main paper (101) shown; 50 pages of the 210-question paper
// (105) later, and that paper's first page for comparison ("long-shown"). Login and page change
// times come from the same runs. Median of the runs. Beside them, in each run, the floor:
// memory_floor, one view with the client's engine settings showing a short page.
//
//   memory_bench [--runs N] [--pages N] [--rest SECONDS] [--detail] [--screenshots DIR]
//   [--smaps DIR] [--malloc DIR] [--ini-extra TEXT]
//
// --rest SECONDS: how long the client rests after each step before it is measured (1.5 s;
// the engines give back garbage of the pages left on a timer of their own).
// --detail prints, per checkpoint, every process (a renderer with the views whose pages it draws,
// as the client names them) and the mappings that hold the most pages.
// --screenshots DIR keeps a picture of the screen at each checkpoint (ImageMagick's import).
// --smaps DIR keeps each process's /proc/PID/smaps at each checkpoint, named for the checkpoint,
// the process and its views (to compare mappings of the client and the floor afterwards).
// --malloc DIR has the client and the floor write glibc's malloc_info of their own process (the
// browser process) at each checkpoint into DIR.
// --ini-extra appends TEXT (a section with its keys, "\n" for line ends) to the client's exam.ini.
// QTWEBENGINE_CHROMIUM_FLAGS from the environment reaches the client as it would reach exam.
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#ifndef EXAM_SOURCE_DIR
#define EXAM_SOURCE_DIR "."
#endif

namespace {

bool g_detail = false;
// The view whose page each renderer draws, as the client names them before a checkpoint.
std::map<int, std::string> g_viewOf;
QString g_screenshots;  // folder for a picture of the screen at each checkpoint
QString g_smaps;        // folder for each process's smaps at each checkpoint
QString g_display;

// ---- the process tree and its pages ----

std::vector<int> ProcessTree(int root) {
  std::map<int, int> parent;
  for (const QString& name : QDir("/proc").entryList(QDir::Dirs)) {
    bool ok = false;
    const int pid = name.toInt(&ok);
    if (!ok) continue;
    std::ifstream stat("/proc/" + name.toStdString() + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    int ppid = 0;
    rest >> state >> ppid;
    parent[pid] = ppid;
  }
  std::vector<int> tree{root};
  for (size_t i = 0; i < tree.size(); ++i)
    for (const auto& [pid, ppid] : parent)
      if (ppid == tree[i]) tree.push_back(pid);
  return tree;
}

std::string ProcessName(int pid) {
  const auto view = g_viewOf.find(pid);
  std::ifstream cmd("/proc/" + std::to_string(pid) + "/cmdline");
  std::string text((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
  std::string name = text.substr(0, text.find('\0'));
  name = name.substr(name.rfind('/') + 1);
  const size_t type = text.find("--type=");
  if (type != std::string::npos) name += " " + text.substr(type, text.find('\0', type) - type);
  if (view != g_viewOf.end()) name += " (" + view->second + ")";
  return name;
}

// A copy of the process's smaps, named for the checkpoint, the process and the views it draws.
void KeepSmaps(int pid, const char* checkpoint) {
  std::string name = ProcessName(pid);
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
  std::ofstream out((g_smaps + QString::asprintf("/%s-%d-%s.smaps", checkpoint, pid, name.c_str()))
                        .toStdString());
  out << in.rdbuf();
}

struct Figures {
  double uniqueMb = 0;
  double rssMb = 0;
  double pssMb = 0;
  double swapMb = 0;
  int processes = 0;
};

struct Mapping {
  uint64_t start = 0;
  uint64_t end = 0;
  std::string label;
  long rssKb = 0;
};

std::vector<Mapping> Mappings(int pid, long& rssKb, long& pssKb, long& swapKb) {
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  std::vector<Mapping> list;
  std::string line;
  while (std::getline(smaps, line)) {
    const size_t dash = line.find('-');
    const size_t blank = line.find(' ');
    if (dash != std::string::npos && blank != std::string::npos && dash < blank &&
        line.find(':') > blank) {
      Mapping m;
      m.start = std::stoull(line.substr(0, dash), nullptr, 16);
      m.end = std::stoull(line.substr(dash + 1, blank - dash - 1), nullptr, 16);
      std::istringstream fields(line);
      std::string range, perms, offset, dev, inode, path;
      fields >> range >> perms >> offset >> dev >> inode;
      std::getline(fields, path);
      path.erase(0, path.find_first_not_of(' '));
      m.label = path.empty() ? "[anonymous]" : path;
      list.push_back(m);
    } else if (!list.empty()) {
      long kb = 0;
      if (std::sscanf(line.c_str(), "Rss: %ld kB", &kb) == 1) {
        list.back().rssKb = kb;
        rssKb += kb;
      } else if (std::sscanf(line.c_str(), "Pss: %ld kB", &kb) == 1) {
        pssKb += kb;
      } else if (std::sscanf(line.c_str(), "Swap: %ld kB", &kb) == 1) {
        swapKb += kb;
      }
    }
  }
  return list;
}

Figures Measure(int root, const char* checkpoint) {
  Figures f;
  std::unordered_set<uint64_t> frames;
  std::map<std::string, long> pagesByLabel;
  long rssKb = 0, pssKb = 0, swapKb = 0;
  bool sawFrame = false;
  for (const int pid : ProcessTree(root)) {
    long rss = 0, pss = 0, swap = 0;
    const std::vector<Mapping> maps = Mappings(pid, rss, pss, swap);
    const int fd = open(("/proc/" + std::to_string(pid) + "/pagemap").c_str(), O_RDONLY);
    if (fd < 0) continue;
    if (!g_smaps.isEmpty()) KeepSmaps(pid, checkpoint);
    ++f.processes;
    rssKb += rss;
    pssKb += pss;
    swapKb += swap;
    const size_t before = frames.size();
    std::map<std::string, long> own;
    std::vector<uint64_t> entries;
    for (const Mapping& m : maps) {
      if (m.rssKb == 0) continue;
      const uint64_t first = m.start / 4096, count = (m.end - m.start) / 4096;
      entries.resize(count);
      const ssize_t got = pread(fd, entries.data(), count * 8, static_cast<off_t>(first * 8));
      if (got <= 0) continue;
      for (size_t i = 0; i < static_cast<size_t>(got) / 8; ++i) {
        const uint64_t e = entries[i];
        if (!(e >> 63 & 1)) continue;  // not present (swapped pages are in the swap sum)
        const uint64_t pfn = e & ((uint64_t{1} << 55) - 1);
        if (pfn != 0) sawFrame = true;
        if (frames.insert(pfn).second) {
          ++pagesByLabel[m.label];
          ++own[m.label];
        }
      }
    }
    close(fd);
    if (g_detail)
      std::printf("    %-7d %-40s rss %7.1f MB  pss %7.1f MB  own pages %7.1f MB\n", pid,
                  ProcessName(pid).c_str(), rss / 1024.0, pss / 1024.0,
                  static_cast<double>(frames.size() - before) * 4096 / 1048576.0);
    if (g_detail) {
      std::vector<std::pair<long, std::string>> top;
      for (const auto& [label, pages] : own) top.emplace_back(pages, label);
      std::sort(top.rbegin(), top.rend());
      for (size_t i = 0; i < top.size() && i < 4; ++i)
        std::printf("              %6.1f MB  %s\n", top[i].first * 4096 / 1048576.0,
                    top[i].second.c_str());
    }
  }
  if (!sawFrame) {
    std::fprintf(stderr, "memory_bench: page frame numbers read as 0; run as root\n");
    std::exit(1);
  }
  f.uniqueMb = static_cast<double>(frames.size()) * 4096 / 1048576.0;
  f.rssMb = rssKb / 1024.0;
  f.pssMb = pssKb / 1024.0;
  f.swapMb = swapKb / 1024.0;
  if (g_detail) {
    std::vector<std::pair<long, std::string>> top;
    for (const auto& [label, pages] : pagesByLabel) top.emplace_back(pages, label);
    std::sort(top.rbegin(), top.rend());
    for (size_t i = 0; i < top.size() && i < 15; ++i)
      std::printf("    %8.1f MB  %s\n", top[i].first * 4096 / 1048576.0, top[i].second.c_str());
  }
  std::printf(
      "  %-13s pages once %6.1f MB   RSS sum %6.1f MB   PSS sum %6.1f MB   swap %4.1f MB"
      "   (%d processes)\n",
      checkpoint, f.uniqueMb, f.rssMb, f.pssMb, f.swapMb, f.processes);
  std::fflush(stdout);
  return f;
}

// ---- the programs around the client ----

bool Run(const QString& exe, const QStringList& args) {
  QProcess p;
  p.start(exe, args);
  if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    std::fprintf(stderr, "memory_bench: %s %s failed: %s\n", qPrintable(exe),
                 qPrintable(args.join(' ')), p.readAllStandardError().constData());
    return false;
  }
  return true;
}

QByteArray ReadLine(QProcess& p, int timeoutMs) {
  QByteArray line;
  while (!p.canReadLine()) {
    if (p.state() == QProcess::NotRunning || !p.waitForReadyRead(timeoutMs)) return line;
  }
  return p.readLine().trimmed();
}

void Stop(QProcess& p) {
  if (p.state() == QProcess::NotRunning) return;
  p.terminate();
  if (!p.waitForFinished(5000)) {
    p.kill();
    p.waitForFinished(5000);
  }
}

// The papers end two hours from now (23:59 at the latest), so that no hand-in falls due.
QByteArray PaperEndingLater(const QString& path) {
  QFile file(path);
  file.open(QIODevice::ReadOnly);
  QByteArray bytes = file.readAll();
  QDateTime end = QDateTime::currentDateTime().addSecs(7200);
  if (end.date() != QDate::currentDate()) end.setTime(QTime(23, 59));
  const QRegularExpression marker("<!--endtime [0-9]{1,2}:[0-9]{2}-->");
  const QString latin = QString::fromLatin1(bytes);
  const QRegularExpressionMatch m = marker.match(latin);
  if (m.hasMatch())
    bytes.replace(m.capturedStart(), m.capturedLength(),
                  ("<!--endtime " + end.toString("HH:mm") + "-->").toLatin1());
  return bytes;
}

struct ClientRun {
  bool ok = false;
  std::map<std::string, Figures> figures;
  double loginMs = 0;
  double pageMedianMs = 0;
  double pageP95Ms = 0;
};

ClientRun RunClient(const QString& bin, const QString& work, const QProcessEnvironment& env,
                    const QString& server, const QString& user, const QString& password, int pages,
                    const std::map<std::string, std::string>& measured,
                    const QString& program = QStringLiteral("memory_client")) {
  ClientRun run;
  QProcess client;
  client.setProcessEnvironment(env);
  client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  client.start(bin + "/" + program, {work, server, user, password, QString::number(pages)});
  if (!client.waitForStarted(10000)) {
    std::fprintf(stderr, "memory_bench: %s did not start\n", qPrintable(program));
    return run;
  }
  for (;;) {
    const QByteArray line = ReadLine(client, 120000);
    if (line.isEmpty()) break;
    const QList<QByteArray> words = line.split(' ');
    if (words[0] == "view") {
      const int pid = words.value(2).toInt();
      if (pid == 0) continue;
      std::string& names = g_viewOf[pid];
      names += (names.empty() ? "" : " ") + words.value(1).toStdString();
    } else if (words[0] == "checkpoint") {
      const std::string name = words.value(1).toStdString();
      if (!g_screenshots.isEmpty()) {
        QProcess shot;
        QProcessEnvironment shotEnv = env;
        shotEnv.insert("DISPLAY", g_display);
        shot.setProcessEnvironment(shotEnv);
        shot.start("import",
                   {"-window", "root",
                    g_screenshots + "/" + user + "-" + QString::fromStdString(name) + ".png"});
        shot.waitForFinished(20000);
      }
      const auto label = measured.find(name);
      if (label != measured.end())
        run.figures[label->second] =
            Measure(static_cast<int>(client.processId()), label->second.c_str());
      g_viewOf.clear();
      client.write("go\n");
      client.waitForBytesWritten(5000);
    } else if (words[0] == "login") {
      run.loginMs = words.value(1).toDouble();
    } else if (words[0] == "pages") {
      run.pageMedianMs = words.value(1).toDouble();
      run.pageP95Ms = words.value(2).toDouble();
    } else {
      std::printf("  client: %s\n", line.constData());
    }
  }
  client.waitForFinished(30000);
  Stop(client);
  run.ok = client.exitStatus() == QProcess::NormalExit && client.exitCode() == 0 &&
           run.figures.size() == measured.size();
  if (!run.ok) std::fprintf(stderr, "memory_bench: %s's run did not finish\n", qPrintable(user));
  return run;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int runs = 3;
  int pages = 50;
  QString iniExtra;
  const QStringList args = app.arguments();
  for (int i = 1; i < args.size(); ++i) {
    if (args[i] == "--runs" && i + 1 < args.size()) {
      runs = std::max(1, args[++i].toInt());
    } else if (args[i] == "--pages" && i + 1 < args.size()) {
      pages = std::max(1, args[++i].toInt());
    } else if (args[i] == "--rest" && i + 1 < args.size()) {
      qputenv("MEMORY_SETTLE_MS", QByteArray::number(args[++i].toInt() * 1000));
    } else if (args[i] == "--detail") {
      g_detail = true;
    } else if (args[i] == "--screenshots" && i + 1 < args.size()) {
      g_screenshots = args[++i];
      QDir().mkpath(g_screenshots);
    } else if (args[i] == "--malloc" && i + 1 < args.size()) {
      QDir().mkpath(args[i + 1]);
      qputenv("MEMORY_MALLOC_DIR", QFileInfo(args[++i]).absoluteFilePath().toLocal8Bit());
    } else if (args[i] == "--smaps" && i + 1 < args.size()) {
      g_smaps = args[++i];
      QDir().mkpath(g_smaps);
    } else if (args[i] == "--ini-extra" && i + 1 < args.size()) {
      iniExtra = args[++i];
      iniExtra.replace("\\n", "\r\n");
    } else {
      std::fprintf(stderr,
                   "usage: memory_bench [--runs N] [--pages N] [--rest SECONDS] [--detail] "
                   "[--screenshots DIR] [--smaps DIR] [--malloc DIR] [--ini-extra TEXT]\n");
      return 2;
    }
  }
  if (geteuid() != 0) {
    std::fprintf(stderr, "memory_bench: counting physical pages needs root (/proc/PID/pagemap)\n");
    return 1;
  }
  const QString bin = QCoreApplication::applicationDirPath();
  const QString demo = QStringLiteral(EXAM_SOURCE_DIR "/demo");
  QTemporaryDir dir;

  // exam-server with the demo candidates, the main paper and the long paper.
  const QString data = dir.filePath("exam.db");
  if (!Run(bin + "/exam-server",
           {"import-candidates", "--data", data, "--encoding", "gbk", demo + "/candidates.csv"}))
    return 1;
  for (const auto& [exam, name] : {std::pair{"101", "101-main.htm"}, {"105", "105-long.htm"}}) {
    const QString copy = dir.filePath(name);
    QFile out(copy);
    out.open(QIODevice::WriteOnly);
    out.write(PaperEndingLater(demo + "/papers/" + name));
    out.close();
    if (!Run(bin + "/exam-server",
             {"import-paper", "--data", data, "--database", "zododi", "--exam", exam, copy}))
      return 1;
  }
  QProcess server;
  server.start(bin + "/exam-server", {"serve", "--data", data, "--listen", "127.0.0.1", "--port",
                                      "0", "--quiet", "--static", demo + "/static"});
  const QByteArray first = ReadLine(server, 20000);  // listening on 127.0.0.1:PORT
  const QString address = QString::fromLatin1(first.mid(first.lastIndexOf(' ') + 1));
  if (!address.startsWith("127.0.0.1:")) {
    std::fprintf(stderr, "memory_bench: exam-server did not start\n");
    return 1;
  }

  // A display of its own, and a window manager on it, as on a desktop.
  QProcess xvfb;
  xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
  const QByteArray display = ReadLine(xvfb, 20000);
  if (display.isEmpty()) {
    std::fprintf(stderr, "memory_bench: Xvfb did not start\n");
    return 1;
  }
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  g_display = ":" + QString::fromLatin1(display);
  env.insert("DISPLAY", g_display);
  env.insert("QT_QPA_PLATFORM", "xcb");
  QProcess wm;
  wm.setProcessEnvironment(env);
  wm.start("openbox", {"--sm-disable"});
  if (!wm.waitForStarted(10000)) {
    std::fprintf(stderr, "memory_bench: openbox did not start\n");
    return 1;
  }
  QThread::msleep(1000);

  std::printf("memory_bench: display :%s with openbox, exam-server on %s, %d runs\n",
              display.constData(), qPrintable(address), runs);
  if (env.contains("QTWEBENGINE_CHROMIUM_FLAGS"))
    std::printf("  QTWEBENGINE_CHROMIUM_FLAGS=%s\n",
                qPrintable(env.value("QTWEBENGINE_CHROMIUM_FLAGS")));
  if (!iniExtra.isEmpty()) std::printf("  exam.ini adds: %s\n", qPrintable(iniExtra.simplified()));

  std::map<std::string, std::vector<double>> once, rss, pss;
  std::vector<double> loginMain, loginLong, pageMedian, pageP95;
  int failed = 0;
  for (int r = 1; r <= runs; ++r) {
    std::printf("run %d\n", r);
    const QString work = dir.filePath("run" + QString::number(r));
    QDir().mkpath(work + "/Documents");
    {
      QFile ini(work + "/exam.ini");
      ini.open(QIODevice::WriteOnly);
      ini.write(("[server]\r\nip=" + address + "\r\ndb=zododi\r\n" + iniExtra + "\r\n").toLatin1());
    }
    QProcessEnvironment runEnv = env;
    runEnv.insert("HOME", work);
    const ClientRun main =
        RunClient(bin, work, runEnv, address, "demo01", "pass01", 0,
                  {{"login-screen", "login-screen"}, {"paper-shown", "paper-shown"}});
    const ClientRun longPaper =
        RunClient(bin, work, runEnv, address, "demo05", "pass05", pages,
                  {{"paper-shown", "long-shown"}, {"after-pages", "after-pages"}});
    const ClientRun floor = RunClient(bin, work, runEnv, address, "", "", 0, {{"floor", "floor"}},
                                      QStringLiteral("memory_floor"));
    if (!main.ok || !longPaper.ok || !floor.ok) {
      ++failed;
      continue;
    }
    std::printf(
        "  login (main paper) %.0f ms, login (long paper) %.0f ms, page change median %.1f ms"
        " (p95 %.1f ms)\n",
        main.loginMs, longPaper.loginMs, longPaper.pageMedianMs, longPaper.pageP95Ms);
    std::printf("  after-pages %.2f x the floor of this run\n",
                longPaper.figures.at("after-pages").uniqueMb / floor.figures.at("floor").uniqueMb);
    for (const ClientRun* c : {&main, &longPaper, &floor})
      for (const auto& [name, f] : c->figures) {
        once[name].push_back(f.uniqueMb);
        rss[name].push_back(f.rssMb);
        pss[name].push_back(f.pssMb);
      }
    loginMain.push_back(main.loginMs);
    loginLong.push_back(longPaper.loginMs);
    pageMedian.push_back(longPaper.pageMedianMs);
    pageP95.push_back(longPaper.pageP95Ms);
  }
  Stop(wm);
  Stop(xvfb);
  Stop(server);

  std::printf("median of %zu runs\n", loginMain.size());
  for (const char* name : {"login-screen", "paper-shown", "long-shown", "after-pages", "floor"})
    std::printf("  %-13s pages once %6.1f MB   RSS sum %6.1f MB   PSS sum %6.1f MB\n", name,
                Median(once[name]), Median(rss[name]), Median(pss[name]));
  std::printf("  after-pages %.2f x the floor (one view, the client's engine settings)\n",
              Median(once["after-pages"]) / Median(once["floor"]));
  std::printf("  login (main paper) %.0f ms, login (long paper) %.0f ms\n", Median(loginMain),
              Median(loginLong));
  std::printf("  page change (%d pages of the long paper) median %.1f ms, p95 %.1f ms\n", pages,
              Median(pageMedian), Median(pageP95));
  return failed ? 1 : 0;
}
