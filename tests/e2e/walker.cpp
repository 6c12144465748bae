#include "walker.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QVector>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "e2e_support.h"
#include "util/gbk.h"
#include "walker_oracle.h"

namespace exam {

namespace walker {
namespace {

QString U(const Text& gbk) { return QString::fromStdString(Utf8FromGbk(gbk)); }
Text G(const QString& s) { return GbkFromUtf8(s.toStdString()); }
std::string S(const QString& s) { return s.toStdString(); }

// ---------------------------------------------------------------------------------------
// The papers.

// Lines ended by CR LF, as the papers are written.
QString Crlf(QString s) { return s.replace("\r\n", "\n").replace("\n", "\r\n"); }

// The walker's own two-view paper: pages the demo does not have.
QString TwoViewPaper() {
  QString long_text;
  for (int i = 0; i < 60; ++i) long_text += "请把你的作品作为附件上传，文件名可以有大写字母。";
  return Crlf(
      "<html><head><meta charset=gbk><title>walker two-view</title></head><body>\n"
      "<!--endtime 11:30-->\n"
      "<!--NewQuestion ID=1 doc_no=9011-->\n<h3>第1题</h3><p>哪一种是酯？</p>\n※※※※※※\n"
      "◎A 乙酸乙酯<br>\n◎B 乙酸丁酯<br>\n◎C 乙醇<br>\n"
      "<!--NewQuestion ID=2 doc_no=9012-->\n<h3>第2题</h3><p>他说了什么？</p>\n※※※※※※\n"
      "◎He said \"yes\"<br>\n◎He said \"no\"<br>\n◎A & B<br>\n"
      "<!--NewQuestion ID=3 doc_no=9013-->\n<h3>第3题</h3><p>上传附件（文件框在最前面）。</p>\n"
      "※※※※※※<input type=file name=c2 id=upfile><br>\n<p>请选择文件。</p>\n"
      "<!--NewQuestion ID=4 doc_no=9014-->\n<h3>第4题</h3><p>上传附件（长页）。</p>\n※※※※※※\n"
      "<p>" +
      long_text +
      "</p>\n"
      "选择文件：<input type=file name=c2 id=upfile onchange=\"copyPath()\"><br>\n"
      "<p>附件：<input type=text name=c2path id=c2path size=50 readonly></p>\n"
      "<script>\nfunction copyPath() {\n"
      "  document.getElementById('c2path').value = document.getElementById('upfile').value;\n"
      "}\n</script>\n"
      "<!--NewQuestion ID=5 doc_no=9015-->\n<h3>第5题</h3><p>上传附件，并写一句说明。</p>\n"
      "※※※※※※<script>\nfunction copyPath() {\n"
      "  document.getElementById('c2path').value = document.getElementById('upfile').value;\n"
      "}\n</script>\n"
      "选择文件：<input type=file name=c2 id=upfile onchange=\"copyPath()\"><br>\n"
      "<p>附件：<input type=text name=c2path id=c2path size=50 readonly></p>\n"
      "<p>说明：<input type=text name=c2note size=30></p>\n"
      "<!--NewQuestion ID=6 doc_no=9016-->\n<h3>第6题</h3><p>自由作答。</p>\n"
      "※※※※※※<style>.walkerkeep { color: #036; }</style>\n"
      "<p class=walkerkeep>（请在此作答）</p>\n"
      "<!--NewQuestion ID=7 doc_no=9017-->\n<h3>第7题</h3><p>选出所有的酯。</p>\n※※※※※※\n"
      "□A 乙酸丁酯<br>\n□B 甲醇<br>\n□C 丁酯类<br>\n"
      "</body></html>\n");
}

// The walker's own single-view paper: answer elements that are fields, a pad, Chinese
// option texts.
QString SingleViewPaper() {
  return Crlf(
      "<html><head><meta charset=gbk><title>walker single-view</title></head><body>\n"
      "<!--endtime 11:30-->\n"
      "<div class=notice><p>单视图试卷：答案写在 id=answer 的元素里。</p>\n"
      "<p>请用“上一题”“下一题”或题号框切换题目，切换时答案自动保存。</p>\n"
      "<p>每分钟自动保存一次答案；时间到时系统自动交卷。</p></div>\n"
      "<!--NewQuestion ID=1 doc_no=9021-->\n<h3>第1题</h3><p>太阳从哪边升起？</p>\n"
      "<div class=ans id=answer>◎A 东边<br>\n◎B 西边<br>\n◎C 南边<br></div>\n"
      "<!--NewQuestion ID=2 doc_no=9022-->\n<h3>第2题</h3><p>写一段话。</p>\n"
      "<input type=hidden name=kind value=essay>"
      "<textarea name=c2 rows=5 cols=60 id=answer>（请在此作答）</textarea>\n"
      "<!--NewQuestion ID=3 doc_no=9023-->\n<h3>第3题</h3><p>三加五等于几？</p>\n"
      "<p>答：<input type=text name=c2 size=20 id=answer></p>\n"
      "<!--NewQuestion ID=4 doc_no=9024-->\n<h3>第4题</h3><p>请手写。</p>\n"
      "<!--DrawPad--><div id=answer></div>\n"
      "<!--NewQuestion ID=5 doc_no=9025-->\n<h3>第5题</h3><p>选出所有的酯。</p>\n"
      "<div class=ans id=answer>□A 乙酸丁酯<br>\n□B 乙醇<br>\n□C 丁酯类<br></div>\n"
      "</body></html>\n");
}

// The paper of an examination, ending nine hours from now (past midnight, if so), so that
// the countdown does not hand in during a walk: hours that pass stop short of the end.
constexpr int kHoursToEnd = 9;
QString PaperOf(const QString& exam) {
  QString paper;
  if (exam == "901") {
    paper = TwoViewPaper();
  } else if (exam == "902") {
    paper = SingleViewPaper();
  } else {
    // 903: the main paper with blanks inside its document numbers, as hand-written papers
    // have them ("doc_no= 12 01 ").
    const QString demo = exam == "903" ? "101" : exam;
    const QDir papers(ExamServer::demoFolder() + "/papers");
    const QStringList files = papers.entryList({demo + "-*.htm"}, QDir::Files);
    if (files.isEmpty()) return QString();
    QFile f(papers.filePath(files.first()));
    if (!f.open(QIODevice::ReadOnly)) return QString();
    const QByteArray b = f.readAll();
    paper = U(Text(b.constData(), static_cast<size_t>(b.size())));
    if (exam == "903") {
      paper.replace(QRegularExpression("doc_no=(\\d\\d)(\\d+)"), "doc_no= \\1 \\2 ");
      paper.replace("<title>", "<title>903 ");
    }
  }
  const QString end = QDateTime::currentDateTime().addSecs(kHoursToEnd * 3600).toString("hh:mm");
  paper.replace(QRegularExpression("<!--endtime \\d+:\\d+-->"), "<!--endtime " + end + "-->");
  return paper;
}

// ---------------------------------------------------------------------------------------
// The model of a page: what a candidate can do on it, worked out from the paper text
// character by character (never from the client's cutting).

struct Page {
  int n = 0;
  QString doc;
  QStringList options;  // option texts, in order
  bool checkbox = false;
  int fields = 0;  // text fields the candidate can type into
  int areas = 0;   // textareas
  bool editable = false;
  QString editDefault;  // the visible text of an editable page
  QString editScope;    // the element typed into ("" for the body)
  bool upload = false;
  bool pad = false;
  QStringList keep;  // the page's own style and script texts, which the answer must keep
};

struct Paper {
  QString exam;
  bool twoView = true;
  bool textMode = false;
  QVector<Page> pages;  // pages[i].n == i + 1
  Page preamble;        // single-view: what 0 and negative numbers show
};

QString Decode(QString s) {
  s.replace("&nbsp;", QString(QChar(0xa0)));
  s.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&#39;", "'");
  static const QRegularExpression num("&#(\\d+);");
  QRegularExpressionMatch m;
  while ((m = num.match(s)).hasMatch())
    s.replace(m.capturedStart(), m.capturedLength(), QChar(m.captured(1).toInt()));
  return s.replace("&amp;", "&");
}

// The visible text of markup: no comments, scripts, styles or tags; blanks collapsed.
QString Plain(QString html) {
  html.remove(QRegularExpression("<!--.*?-->", QRegularExpression::DotMatchesEverythingOption));
  html.remove(QRegularExpression(
      "<(script|style)\\b.*?</\\1>",
      QRegularExpression::DotMatchesEverythingOption | QRegularExpression::CaseInsensitiveOption));
  html.remove(QRegularExpression("<[^>]*>"));
  html = Decode(html);
  html.replace(QChar(0xa0), ' ');
  return html.simplified();
}

// The bytes of a text in GBK.
int GbkLength(const QString& s) { return static_cast<int>(G(s).size()); }

void ReadAnswerPart(Page& p, const QString& part, bool twoView) {
  // Option markers, by characters.
  const QString box = QStringLiteral("□"), ring = QStringLiteral("◎");
  const QString marker = part.contains(box) ? box : part.contains(ring) ? ring : QString();
  if (!marker.isEmpty()) {
    p.checkbox = marker == box;
    const QStringList segments = part.split(marker);
    for (int i = 1; i < segments.size(); ++i) {
      QString value = segments[i];
      if (i == segments.size() - 1 && GbkLength(value) <= 1) break;
      const int cr = value.indexOf('\r');
      if (cr >= 0 && GbkLength(value.left(cr)) >= 2) value = value.left(cr);
      const int lt = value.indexOf('<');
      if (lt >= 0 && GbkLength(value.left(lt)) >= 2) value = value.left(lt);
      p.options << value;
    }
  }
  static const QRegularExpression input("<input\\b([^>]*)>",
                                        QRegularExpression::CaseInsensitiveOption);
  for (auto it = input.globalMatch(part); it.hasNext();) {
    const QString attrs = it.next().captured(1).toLower();
    const QRegularExpressionMatch type = QRegularExpression("type=(\\w+)").match(attrs);
    const QString t = type.hasMatch() ? type.captured(1) : "text";
    if (t == "file") p.upload = true;
    if (t == "text" && !attrs.contains("readonly")) ++p.fields;
  }
  p.areas = static_cast<int>(
      part.count(QRegularExpression("<textarea\\b", QRegularExpression::CaseInsensitiveOption)));
  p.pad = part.contains("<!--DrawPad-->");
  p.editable = !part.contains("<script") && !part.contains("<input ") && marker.isEmpty();
  if (p.editable) {
    if (twoView) {
      p.editDefault = Plain(part);
    } else {
      const int at = part.indexOf("id=answer>");
      const int start = at < 0 ? -1 : at + 10;
      const int close = start < 0 ? -1 : part.indexOf("</div>", start);
      p.editDefault = start < 0 ? QString() : Plain(part.mid(start, close - start));
      p.editScope = "answer";
    }
  }
  if (twoView) {
    // What stands first in the answer part, before any visible text.
    static const QRegularExpression lead("^\\s*<(style|script)\\b[^>]*>(.*?)</\\1>",
                                         QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = lead.match(part);
    if (m.hasMatch()) p.keep << m.captured(2).trimmed();
  }
}

Paper ReadPaper(const QString& exam, const QString& text) {
  Paper paper;
  paper.exam = exam;
  const QString sep = QStringLiteral("※※※※※※");
  paper.twoView = text.contains(sep);
  paper.textMode = text.contains("<!--submit text paper-->");
  const QString mark = "<!--NewQuestion ID=";
  for (int n = 1;; ++n) {
    const int start = text.indexOf(mark + QString::number(n) + " ");
    if (start < 0) break;
    int end = text.indexOf(mark, start + 1);
    if (end < 0) end = text.size();
    const QString page = text.mid(start, end - start);
    Page p;
    p.n = n;
    // The number up to the comment's "-", blanks anywhere in it left out.
    const QRegularExpressionMatch doc = QRegularExpression("doc_no=([^->]*)").match(page);
    bool isNumber = false;
    const int docNo = doc.hasMatch() ? doc.captured(1).remove(' ').toInt(&isNumber) : 0;
    p.doc = isNumber ? QString::number(docNo) : QString();
    QString answer;
    if (paper.twoView) {
      const int s = page.indexOf(sep);
      answer = s < 0 ? QString() : page.mid(s + sep.size());
    } else {
      const int c = page.indexOf("-->");
      answer = c < 0 ? QString() : page.mid(c + 3);
    }
    ReadAnswerPart(p, answer, paper.twoView);
    paper.pages << p;
  }
  paper.preamble.n = 0;
  return paper;
}

// ---------------------------------------------------------------------------------------
// What the candidate left on a page.

struct Stroke {
  QVector<QPoint> points;
};

struct State {
  QSet<int> checked;
  QMap<int, QString> fields, areas;
  QString appended;
  QString file;      // the chosen file's path
  QByteArray bytes;  // and its content
  QVector<Stroke> strokes;
};

QString Join(const QStringList& l) { return "[" + l.join(" | ") + "]"; }
QString Quote(const QString& s) { return "\"" + s + "\""; }

// ---------------------------------------------------------------------------------------
// Reading stored markup.

struct Tag {
  QMap<QString, QString> attrs;  // lower-case names, decoded values
  bool has(const QString& a) const { return attrs.contains(a); }
  QString get(const QString& a) const { return attrs.value(a); }
};

QVector<Tag> Inputs(const QString& html) {
  QVector<Tag> out;
  static const QRegularExpression tag("<input\\b((?:[^>\"']|\"[^\"]*\"|'[^']*')*)>",
                                      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression attr("([^\\s=>]+)(?:=(\"[^\"]*\"|'[^']*'|[^\\s>]+))?");
  for (auto it = tag.globalMatch(html); it.hasNext();) {
    const QString body = it.next().captured(1);
    Tag t;
    for (auto a = attr.globalMatch(body); a.hasNext();) {
      const QRegularExpressionMatch m = a.next();
      QString v = m.captured(2);
      if (v.size() >= 2 && (v.startsWith('"') || v.startsWith('\''))) v = v.mid(1, v.size() - 2);
      t.attrs[m.captured(1).toLower()] = Decode(v);
    }
    if (!t.has("type")) t.attrs["type"] = "text";
    t.attrs["type"] = t.get("type").toLower();
    out << t;
  }
  return out;
}

QStringList Textareas(const QString& html) {
  QStringList out;
  static const QRegularExpression ta(
      "<textarea\\b[^>]*>(.*?)</textarea>",
      QRegularExpression::DotMatchesEverythingOption | QRegularExpression::CaseInsensitiveOption);
  for (auto it = ta.globalMatch(html); it.hasNext();) out << Decode(it.next().captured(1));
  return out;
}

QString Lines(QString s) { return s.replace("\r\n", "\n").replace('\r', '\n'); }

// The drawing held by a stored answer, or a null image.
QImage Drawing(const QString& stored, bool twoView) {
  QString b64 = stored;
  if (twoView) {
    const int at = stored.lastIndexOf("<!--DrawPadImage");
    if (at < 0) return QImage();
    const int end = stored.indexOf("-->", at);
    b64 = stored.mid(at + 16, end - at - 16);
  }
  b64.remove(QRegularExpression("[^A-Za-z0-9+/=]"));
  return QImage::fromData(QByteArray::fromBase64(b64.toLatin1()), "GIF");
}

bool Dark(const QImage& img, int x, int y) {
  return x >= 0 && y >= 0 && x < img.width() && y < img.height() && qGray(img.pixel(x, y)) < 128;
}

// Whether the drawing shows the strokes: every stroke's points dark near by, and nothing
// dark far from every stroke.
QString CompareDrawing(const QImage& img, const QVector<Stroke>& strokes) {
  if (strokes.isEmpty()) {
    if (img.isNull()) return QString();
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if (Dark(img, x, y)) return "a drawing on a pad never drawn on";
    return QString();
  }
  if (img.isNull()) return "no drawing";
  auto nearDark = [&](QPoint p) {
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx)
        if (Dark(img, p.x() + dx, p.y() + dy)) return true;
    return false;
  };
  int missing = 0, total = 0;
  for (const Stroke& s : strokes)
    for (const QPoint& p : s.points) {
      ++total;
      missing += !nearDark(p);
    }
  if (missing > 0) return QString("%1 of %2 stroke points not drawn").arg(missing).arg(total);
  auto distance = [](QPoint p, QPoint a, QPoint b) {
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const double len = dx * dx + dy * dy;
    double t = len == 0 ? 0 : ((p.x() - a.x()) * dx + (p.y() - a.y()) * dy) / len;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = a.x() + t * dx - p.x(), ey = a.y() + t * dy - p.y();
    return std::sqrt(ex * ex + ey * ey);
  };
  int stray = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      if (!Dark(img, x, y)) continue;
      double best = 1e9;
      for (const Stroke& s : strokes)
        for (int i = 0; i + 1 < s.points.size(); ++i)
          best = std::min(best, distance(QPoint(x, y), s.points[i], s.points[i + 1]));
      stray += best > 6;
    }
  if (stray > 0) return QString("%1 dark pixels away from every stroke").arg(stray);
  return QString();
}

// ---------------------------------------------------------------------------------------
// The client in its own process.

class Client {
 public:
  QString error;

  bool start(const QString& documents, const QString& exe, const QString& home, qint64 ahead) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setStandardErrorFile(home + "/client-stderr.txt", QIODevice::Append);
    m_process.start(U(BinFolder()) + "/walker_client", {"--documents", documents, "--exe", exe,
                                                        "--minutes-ahead", QString::number(ahead)});
    if (!m_process.waitForStarted(10000)) {
      error = "walker_client did not start";
      return false;
    }
    return !reply(60000).isEmpty();
  }

  QJsonObject call(const QJsonObject& command, int ms = 120000) {
    m_process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + "\n");
    m_process.waitForBytesWritten(5000);
    return reply(ms);
  }

  // SIGKILL, as a workstation that loses its power.
  void kill() {
    m_process.kill();
    m_process.waitForFinished(10000);
  }
  void stop() {
    if (m_process.state() == QProcess::NotRunning) return;
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(10000)) kill();
  }
  ~Client() { stop(); }

 private:
  QJsonObject reply(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
      while (m_process.canReadLine()) {
        const QByteArray line = m_process.readLine().trimmed();
        const QJsonDocument d = QJsonDocument::fromJson(line);
        if (d.isObject()) return d.object();
      }
      if (m_process.state() != QProcess::Running) {
        error = "walker_client ended";
        return {};
      }
      m_process.waitForReadyRead(200);
    }
    error = "walker_client did not answer";
    return {};
  }
  QProcess m_process;
};

// ---------------------------------------------------------------------------------------
// The walk.

const char* const kWords[] = {"east", "Changjiang", "珠穆朗玛", "答案",     "x1",   "A&B",
                              "<b>",  "say \"hi\"", "42",       "春天来了", "한글", "x😀y"};

// What a text keeps in GBK: every character GBK lacks (Hangul, anything beyond the basic
// plane) becomes one "?".
QString InGbk(const QString& s) {
  QString out;
  for (const char32_t c : s.toUcs4()) {
    const bool lacking = (c >= 0xAC00 && c <= 0xD7A3) || c > 0xFFFF;
    out += lacking ? QString("?") : QString::fromUcs4(&c, 1);
  }
  return out;
}

// What the answer files keep of what the candidate left on a page.
State Saved(State s) {
  for (QString& v : s.fields) v = InGbk(v);
  for (QString& v : s.areas) v = InGbk(v);
  s.appended = InGbk(s.appended);
  return s;
}

// The database of the second examination on the workstation.
constexpr const char* kSecondDatabase = "second";

class Walker {
 public:
  Walker(const WalkOptions& o, WalkResult& r) : m_o(o), m_r(r), m_rng(o.seed) {}

  void run() {
    m_started.start();
    const QString text = PaperOf(m_o.paper);
    if (text.isEmpty()) return fail("no paper " + m_o.paper);
    m_paper = ReadPaper(m_o.paper, text);
    if (m_paper.pages.isEmpty()) return fail("paper without pages");
    if (!ExamServer::available()) return fail("exam-server is not built");
    m_user = "w" + m_o.paper;
    m_secondText = m_o.secondPaper.isEmpty() ? QString() : PaperOf(m_o.secondPaper);
    if (!m_o.secondPaper.isEmpty() && m_secondText.isEmpty())
      return fail("no paper " + m_o.secondPaper);
    // The second examination: the same login in another database.
    std::string candidates = S(m_user + ",pw,Walker,") + S(m_o.paper) + ",zododi\n";
    if (!m_secondText.isEmpty())
      candidates += S(m_user + ",pw,Walker,") + S(m_o.secondPaper) + "," + kSecondDatabase + "\n";
    if (m_o.bodyLimitMiB > 0)
      m_server.serveArgs << "--body-limit" << QString::number(m_o.bodyLimitMiB);
    QString why;
    if (!m_server.addCandidates(candidates) ||
        !m_server.addPaper("zododi", S(m_o.paper), G(text)) ||
        (!m_secondText.isEmpty() &&
         !m_server.addPaper(kSecondDatabase, S(m_o.secondPaper), G(m_secondText))) ||
        !SetInvigilatorPassword(m_server, why) || !m_server.start())
      return fail("server: " + m_server.lastError() + why);
    // WALK_KEEP=1 leaves the walk's folders (answer files, the client's output) behind.
    if (qEnvironmentVariableIsSet("WALK_KEEP")) {
      m_dir.setAutoRemove(false);
      log("folders kept in " + m_dir.path());
      std::fprintf(stderr, "walk folders kept in %s\n", qPrintable(m_dir.path()));
    }
    m_documents = m_dir.filePath("Documents");
    m_exe = m_dir.filePath("bin");
    m_home = m_dir.filePath("home");
    QDir(m_dir.path()).mkpath("Documents/files");
    QDir(m_dir.path()).mkpath("bin");
    QDir(m_dir.path()).mkpath("home");
    if (!InstallConverter(G(m_exe))) return fail("msgview is not built");
    makeFiles();
    if (m_o.bodyLimitMiB > 0) {
      // The client's limit is the server's, as the README asks.
      QFile ini(m_exe + "/exam.ini");
      if (!ini.open(QIODevice::WriteOnly)) return fail("exam.ini cannot be written");
      ini.write(QString("[server]\r\nbodylimit=%1\r\n")
                    .arg(static_cast<qint64>(m_o.bodyLimitMiB) * 1024 * 1024)
                    .toLatin1());
      ++m_r.roads["walk under a small body limit"];
    }
    ++m_r.roads["paper " + S(m_o.paper)];
    if (!startClient()) return;
    arrive();
    const int steps = m_o.road.isEmpty() ? m_o.steps : static_cast<int>(m_o.road.size());
    for (int i = 0; i < steps && m_r.error.empty(); ++i) {
      ++m_r.steps;
      // A random walk with a second examination takes it half-way.
      if (m_o.road.isEmpty() && !m_secondText.isEmpty() && i == steps / 2)
        secondExamination();
      else
        step();
    }
    if (m_r.error.empty()) handIn();
  }

 private:
  void fail(const QString& why) {
    if (m_r.error.empty()) m_r.error = S(why);
  }
  void log(const QString& what) {
    m_r.log.push_back(
        S(what.startsWith("step") ? what + QString("   [on question %1]").arg(m_current) : what));
  }
  // One report per question and kind of difference: a fault seen on every visit is one.
  void mismatch(int n, const QString& what) {
    QString kind = what.section(' ', 0, 1);
    kind.remove(QRegularExpression("\\d"));
    if (!m_reported.insert(QString::number(n) + kind).second) return;
    const Page* p = page(n);
    m_r.mismatches.push_back(
        S(QString("question %1 (doc %2): %3").arg(n).arg(p ? p->doc : "?", what)));
    log("  MISMATCH " + QString::fromStdString(m_r.mismatches.back()));
  }
  int rnd(int n) { return n <= 1 ? 0 : static_cast<int>(m_rng() % static_cast<uint64_t>(n)); }

  const Page* page(int n) const {
    return n >= 1 && n <= m_paper.pages.size() ? &m_paper.pages[n - 1] : nullptr;
  }

  void makeFiles() {
    const QDir files(m_documents + "/files");
    QList<QPair<QString, QByteArray>> pool = {
        {"Report.txt", "the upper-case report\r\n"},
        {"report.txt", "the lower-case report\r\n"},
        {QStringLiteral("作业.txt"), G("我的作业").c_str()},
        {"data.bin", QByteArray("\x00\x01\xff\xfe binary\r\n", 13)},
    };
    // Under a small body limit, attachments of which two or three pass it together: the
    // hand-in must cut its batches by their bytes.
    if (m_o.bodyLimitMiB > 0) {
      const qint64 limit = static_cast<qint64>(m_o.bodyLimitMiB) * 1024 * 1024;
      const QPair<const char*, double> big[] = {
          {"photo.jpg", 0.55}, {"scan.pdf", 0.45}, {"drawing.png", 0.35}};
      for (const auto& [name, share] : big) {
        QByteArray bytes(static_cast<qsizetype>(limit * share), '\0');
        for (qsizetype i = 0; i < bytes.size(); ++i)
          bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
        pool.prepend({name, bytes});
      }
    }
    for (const auto& f : pool) {
      QFile file(files.filePath(f.first));
      if (file.open(QIODevice::WriteOnly)) file.write(f.second);
      m_files << QPair<QString, QByteArray>(files.filePath(f.first), f.second);
    }
  }

  bool startClient() {
    m_client = std::make_unique<Client>();
    if (!m_client->start(m_documents, m_exe, m_home, m_ahead)) {
      fail(m_client->error);
      return false;
    }
    const QJsonObject r = call({{"cmd", "login"},
                                {"host", U(m_server.host())},
                                {"user", m_user},
                                {"password", "pw"},
                                {"database", m_database}});
    return m_r.error.empty() && !r.contains("error") ? true : (fail(r["error"].toString()), false);
  }

  QJsonObject call(const QJsonObject& c) {
    const QJsonObject r = m_client->call(c);
    if (r.isEmpty())
      fail(m_client->error + " at " + QJsonDocument(c).toJson(QJsonDocument::Compact));
    m_last = r;
    return r;
  }

  // ---- the model's navigation

  static int32_t number(const QString& box) {
    bool ok = false;
    const int v = box.trimmed().toInt(&ok);
    return ok ? v : 1;
  }
  // The page a number shows: its page, page 1 past the end, and for 0 and below page 1 in
  // two-view mode or the text before the first page in single-view mode (0).
  int shows(int32_t n) const {
    if (page(n)) return n;
    if (n > 1 || m_paper.twoView) return 1;
    return 0;
  }

  void leave() {
    if (m_current >= 1) m_saved[m_current] = Saved(m_screen);
  }
  void arrive() {
    if (m_current >= 1) {
      m_screen = m_saved.value(m_current);
      checkScreen();
    }
  }

  // A move chosen at random: the buttons, or a number typed into the box (1 to the last, 0,
  // negative, past the end, not a number, near the end).
  QString randomMove() {
    const int kind = rnd(100);
    const int last = static_cast<int>(m_paper.pages.size());
    if (kind < 35) return "next";
    if (kind < 55) return "prev";
    const int pick = rnd(100);
    if (pick < 65) return "goto " + QString::number(1 + rnd(last));
    if (pick < 72) return "goto 0";
    if (pick < 79) return "goto " + QString::number(-1 - rnd(5));
    if (pick < 89) return "goto " + QString::number(last + 1 + rnd(3));
    if (pick < 92) return "goto abc";
    return "goto " + QString::number(std::max(1, last - 12 + rnd(14)));
  }

  void move(const QString& how) {
    QJsonObject c;
    int32_t target;
    const int32_t box = m_current < 1 ? 1 : m_current;
    if (how == "next") {
      c = {{"cmd", "next"}};
      target = box == INT32_MAX ? 1 : std::max(box + 1, 1);
    } else if (how == "prev") {
      c = {{"cmd", "prev"}};
      target = std::max(box - 1, 1);
    } else {
      const QString typed = how.section(' ', 1);
      c = {{"cmd", "goto"}, {"n", typed}};
      target = number(typed);
    }
    log(QString("step %1: %2").arg(m_r.steps).arg(how));
    leave();
    call(c);
    if (!m_r.error.empty()) return;
    m_current = shows(target);
    const QString q = m_last["q"].toString();
    const QString expect = QString::number(m_current < 1 ? 1 : m_current);
    if (q != expect) {
      mismatch(m_current, "navigation shows question " + q + ", expected " + expect);
      m_current = q.toInt();
    }
    arrive();
  }

  // The page shown against the model: ticks, typed fields and textareas, as the candidate
  // left them.
  void checkScreen() {
    const Page* p = page(m_current);
    if (!p || p->upload) return;
    ++m_r.checks["page shown"];
    const QJsonArray fields = m_last["fields"].toArray();
    QStringList shownOptions;
    QSet<int> ticked;
    QStringList texts, areas;
    for (const QJsonValue& v : fields) {
      const QJsonObject e = v.toObject();
      const QString type = e["type"].toString();
      if (type == (p->checkbox ? "checkbox" : "radio")) {
        if (e["checked"].toBool()) ticked << static_cast<int>(shownOptions.size());
        shownOptions << e["value"].toString();
      } else if (e["tag"].toString() == "TEXTAREA") {
        areas << e["value"].toString();
      } else if (type == "text" && !e["ro"].toBool()) {
        texts << e["value"].toString();
      }
    }
    if (!p->options.isEmpty()) {
      if (shownOptions != p->options)
        return mismatch(p->n,
                        "shown options " + Join(shownOptions) + ", expected " + Join(p->options));
      if (ticked != m_screen.checked)
        mismatch(p->n, "shown ticks " + ticks(ticked) + ", expected " + ticks(m_screen.checked));
    }
    if (texts.size() != p->fields)
      return mismatch(
          p->n, QString("shows %1 text fields, expected %2").arg(texts.size()).arg(p->fields));
    for (int i = 0; i < p->fields; ++i)
      if (texts[i] != m_screen.fields.value(i))
        mismatch(p->n, QString("field %1 shows %2, expected %3")
                           .arg(i + 1)
                           .arg(Quote(texts[i]), Quote(m_screen.fields.value(i))));
    if (p->editable && !p->editDefault.isEmpty() && m_paper.twoView) {
      QString shown = m_last["text"].toString(), want = p->editDefault + m_screen.appended;
      shown.remove(QRegularExpression("\\s"));
      want.remove(QRegularExpression("\\s"));
      if (shown != want) mismatch(p->n, "page shows " + Quote(shown) + ", expected " + Quote(want));
    }
    if (areas.size() != p->areas)
      return mismatch(p->n,
                      QString("shows %1 textareas, expected %2").arg(areas.size()).arg(p->areas));
    for (int i = 0; i < p->areas; ++i) {
      const QString want = m_screen.areas.contains(i) ? m_screen.areas[i] : QString();
      if (m_screen.areas.contains(i) && Lines(areas[i]) != want)
        mismatch(p->n, QString("textarea shows %1, expected %2").arg(Quote(areas[i]), Quote(want)));
    }
  }

  QString ticks(const QSet<int>& s) const {
    const Page* p = page(m_current);
    QStringList out;
    QList<int> l = s.values();
    std::sort(l.begin(), l.end());
    for (int i : l) out << (p && i < p->options.size() ? p->options[i] : QString::number(i));
    return Join(out);
  }

  // An answer chosen at random among what the page offers; a move where it offers nothing.
  QString randomAnswer() {
    const Page* p = page(m_current);
    if (!p) return randomMove();
    QStringList can;
    const QString word = QString::fromUtf8(kWords[rnd(std::size(kWords))]);
    if (!p->options.isEmpty()) {
      can << "tick " + QString::number(rnd(static_cast<int>(p->options.size())));
      can << can.back();
    }
    if (p->fields) can << QString("fill %1 %2").arg(rnd(p->fields)).arg(word);
    if (p->areas) can << QString("area %1 %2").arg(rnd(p->areas)).arg(word);
    if (p->editable && !p->editDefault.isEmpty()) can << "append " + word;
    if (p->upload)
      can << "choose " + QFileInfo(m_files[rnd(static_cast<int>(m_files.size()))].first).fileName();
    if (p->pad)
      can << "stroke"
          << "stroke";
    if (can.isEmpty()) return randomMove();
    return can[rnd(static_cast<int>(can.size()))];
  }

  void answer(const QString& how) {
    const Page* p = page(m_current);
    const QString verb = how.section(' ', 0, 0);
    QJsonObject c;
    if (!p) {
      log(QString("step %1: %2 (nothing to answer on this page)").arg(m_r.steps).arg(how));
      return mismatch(m_current, "cannot " + verb + ": the page has no answer");
    }
    if (verb == "tick") {
      const int i = how.section(' ', 1, 1).toInt();
      c = {{"cmd", "click"},
           {"selector", p->checkbox ? "input[type=checkbox]" : "input[type=radio]"},
           {"n", i}};
      if (!act(how, c)) return;
      if (p->checkbox) {
        if (!m_screen.checked.remove(i)) m_screen.checked.insert(i);
      } else {
        m_screen.checked = {i};
      }
    } else if (verb == "fill" || verb == "area") {
      const int i = how.section(' ', 1, 1).toInt();
      const QString word = how.section(' ', 2);
      c = {{"cmd", "fill"},
           {"selector", verb == "fill" ? "input[type=text]:not([readonly])" : "textarea"},
           {"n", i},
           {"text", word}};
      if (!act(how, c)) return;
      (verb == "fill" ? m_screen.fields : m_screen.areas)[i] = word;
    } else if (verb == "append") {
      const QString word = how.section(' ', 1);
      c = {{"cmd", "append"}, {"scope", p->editScope}, {"text", word}};
      if (!act(how, c)) return;
      m_screen.appended += word;
    } else if (verb == "choose") {
      const QString name = how.section(' ', 1);
      for (const auto& file : m_files) {
        if (QFileInfo(file.first).fileName() != name) continue;
        c = {{"cmd", "choose"}, {"path", file.first}};
        if (!act(how, c)) return;
        m_screen.file = file.first;
        m_screen.bytes = file.second;
      }
    } else if (verb == "stroke") {
      Stroke s;
      QJsonArray points;
      const int k = 2 + rnd(4);
      for (int i = 0; i < k; ++i) {
        const QPoint pt(12 + rnd(280), 12 + rnd(150));
        s.points << pt;
        points.append(QJsonArray{pt.x(), pt.y()});
      }
      c = {{"cmd", "stroke"}, {"points", points}};
      if (!act(how, c)) return;
      m_screen.strokes << s;
    }
  }

  bool act(const QString& how, const QJsonObject& c) {
    log(QString("step %1: %2").arg(m_r.steps).arg(how));
    const QJsonObject r = call(c);
    if (!m_r.error.empty()) return false;
    if (r.contains("error")) {
      mismatch(m_current, "cannot " + c["cmd"].toString() + ": " + r["error"].toString());
      return false;
    }
    return true;
  }

  void restart() {
    log(QString("step %1: SIGKILL and start again").arg(m_r.steps));
    m_client->kill();
    ++m_r.restarts;
    if (!startClient()) return;
    m_current = 1;
    arrive();
  }

  // Hours pass, as in a long examination or when the clock is stepped forward: the client's
  // clock goes 210 minutes ahead, and stays ahead after a restart. Never within half an
  // hour of the paper's end: then the step is left out.
  void age() {
    if (m_ahead + 210 + 30 > kHoursToEnd * 60) {
      log(QString("step %1: (the end is too near for more hours to pass)").arg(m_r.steps));
      return;
    }
    m_ahead += 210;
    log(QString("step %1: 210 minutes pass (the clock is %2 minutes ahead)")
            .arg(m_r.steps)
            .arg(m_ahead));
    call({{"cmd", "clock"}, {"minutes", m_ahead}});
  }

  // The workstation fails and the answer folder's record of the examination goes with it,
  // as a version that kept none left the folder; 20 to 190 minutes pass before the start
  // again. Files of the last 200 minutes are then this examination's: every answer is back.
  void noRecord() {
    const int minutes = 20 + rnd(171);
    const qint64 oldest = m_ahead + m_started.elapsed() / 60000 + 2;
    if (oldest + minutes >= 200 || m_ahead + minutes + 30 > kHoursToEnd * 60 ||
        (m_database == kSecondDatabase && m_o.firstLeftBehind)) {
      log(QString("step %1: (no start without the record now: the files would be too old, or "
                  "another examination's)")
              .arg(m_r.steps));
      return;
    }
    log(QString("step %1: SIGKILL, the examination's record gone, %2 minutes pass, start again")
            .arg(m_r.steps)
            .arg(minutes));
    m_client->kill();
    ++m_r.restarts;
    ++m_r.roads["start again without the record"];
    QFile::remove(m_documents + "/temp/~tmp" + m_user + ".exam");
    m_ahead += minutes;
    if (!startClient()) return;
    m_current = 1;
    arrive();
  }

  // This examination ends on the workstation (handed in, or left behind by a workstation
  // that failed: its files stay), and a few minutes later the same login starts another one
  // there, which must show and hand in none of the first's answers.
  void secondExamination() {
    if (m_secondText.isEmpty() || m_database == kSecondDatabase) {
      log(QString("step %1: (no other examination to start)").arg(m_r.steps));
      return;
    }
    if (m_o.firstLeftBehind) {
      log(QString("step %1: the workstation fails; the examination is left behind").arg(m_r.steps));
      m_client->kill();
      ++m_r.roads["second examination after one left behind"];
    } else {
      log(QString("step %1: the first examination is handed in").arg(m_r.steps));
      handIn();
      ++m_r.roads["second examination after a hand-in"];
      if (!m_r.error.empty()) return;
    }
    // The second starts a few minutes after the first ended, on a clock that agrees with the
    // file system's: the first's files (and the hours its walk let pass) go back in time.
    const qint64 back = m_ahead + 5;
    for (const QFileInfo& file : QDir(m_documents + "/temp").entryInfoList(QDir::Files)) {
      QFile f(file.filePath());
      if (f.open(QIODevice::ReadWrite))
        f.setFileTime(file.lastModified().addSecs(-60 * back), QFileDevice::FileModificationTime);
    }
    m_ahead = 0;
    m_paper = ReadPaper(m_o.secondPaper, m_secondText);
    m_database = kSecondDatabase;
    m_saved.clear();
    m_screen = State();
    m_current = 1;
    log("the second examination, paper " + m_o.secondPaper + " in database " + m_database);
    if (!startClient()) return;
    arrive();
  }

  void step() {
    QString how;
    if (!m_o.road.isEmpty()) {
      how = m_o.road[m_r.steps - 1];
    } else {
      const int r = rnd(100);
      const int kill = m_o.killPercent, age = kill + m_o.agePercent, tick = age + m_o.tickPercent;
      how = r < kill        ? "kill"
            : r < age       ? "age"
            : r < tick      ? "save"
            : r < tick + 2  ? "norecord"
            : r < tick + 30 ? randomMove()
                            : randomAnswer();
    }
    ++m_r.roads["step " + S(how.section(' ', 0, 0))];
    const QString verb = how.section(' ', 0, 0);
    if (verb == "kill") return restart();
    if (verb == "norecord") return noRecord();
    if (verb == "second") return secondExamination();
    if (verb == "age") return this->age();
    if (verb == "save") {
      log(QString("step %1: the minute's save").arg(m_r.steps));
      call({{"cmd", "tick"}});
      if (m_current >= 1) m_saved[m_current] = Saved(m_screen);
      return;
    }
    if (verb == "next" || verb == "prev" || verb == "goto") return move(how);
    answer(how);
  }

  // ---- hand-in and the comparison

  // The hand-in; with trouble, first against a server that is away or an answer folder that
  // has gone (the attempt must fail and say so, not end the examination), then, the trouble
  // over, at the next minute's tick.
  void handIn() {
    QString trouble = m_handIns++ == 0 ? m_o.handInTrouble : QString();
    if (m_o.road.isEmpty() && trouble.isEmpty() && m_handIns == 1) {
      const int r = rnd(100);
      trouble = r < 8                            ? "server"
                : r < 16                         ? "folder"
                : r < 16 + m_o.storeFaultPercent ? "store"
                                                 : "";
    }
    log("hand-in" + (trouble.isEmpty() ? QString() : " with trouble: " + trouble));
    ++m_r.roads[S("hand-in" + (trouble.isEmpty() ? QString() : ", " + trouble))];
    leave();
    const QString work = m_documents + "/temp";
    if (trouble == "folder") QDir().rename(work, work + ".away");
    if (trouble == "server") m_server.stop();
    if (trouble == "store") {
      // Once, half-way through the first batch of two records or more (a test hook of the
      // server's, read from its environment at the start).
      m_server.stop();
      m_server.environment.insert("EXAM_SERVER_TEST_STORE_FAULT", "1");
      if (!m_server.start()) return fail("the server did not start with the storage fault");
      m_server.environment.remove("EXAM_SERVER_TEST_STORE_FAULT");
    }
    QJsonObject r = call({{"cmd", "submit"}});
    if (!m_r.error.empty()) return;
    const QString said = QJsonDocument(r["messages"].toArray()).toJson(QJsonDocument::Compact);
    if (trouble == "server" || trouble == "folder") {
      if (!r["running"].toBool())
        mismatch(m_current, "the examination ended while the " + trouble + " was away: " + said);
      if (trouble == "folder" && !QDir().rename(work + ".away", work))
        mismatch(m_current, "the answer folder was made again while it was away");
      if (trouble == "server" && !m_server.start()) return fail("the server did not start again");
      if (r["running"].toBool()) {
        log("the " + trouble + " is back; the minute's tick");
        r = call({{"cmd", "tick"}});
        if (!m_r.error.empty()) return;
      }
    }
    if (r["running"].toBool())
      mismatch(m_current,
               "the hand-in did not end the examination: " +
                   QJsonDocument(r["messages"].toArray()).toJson(QJsonDocument::Compact));
    m_endBox.clear();
    for (const QJsonValue& m : r["messages"].toArray()) m_endBox += m.toString() + "\n";
    m_client->stop();
    QString error;
    const auto stored = StoredAnswers(m_server, m_user, error, m_database);
    if (!error.isEmpty()) return fail(error);
    QSet<QString> expected;
    for (auto it = m_saved.begin(); it != m_saved.end(); ++it) {
      const Page* p = page(it.key());
      if (!p) continue;
      expected << p->doc;
      ++m_r.checks["stored answer"];
      const auto s = stored.find(p->doc);
      if (s == stored.end()) {
        mismatch(p->n, "nothing stored, expected the answer left on the page");
        continue;
      }
      compare(*p, it.value(), s->second);
    }
    for (const auto& [doc, s] : stored) {
      if (expected.contains(doc)) continue;
      int n = 0;
      for (const Page& p : m_paper.pages)
        if (p.doc == doc) n = p.n;
      mismatch(n, "stored " + Quote(s.answer.left(80)) + " for a page never answered");
    }
    if (trouble == "store" && stored.size() >= 2) ++m_r.roads["storage failure half-way"];
    afterHandIn(static_cast<int>(stored.size()));
  }

  // What the people after the candidate read: the answer folder emptied, the invigilator's
  // live state, each answer stored once, the marking table and the candidate's report.
  void afterHandIn(int answers) {
    ++m_r.checks["answer folder emptied"];
    const QStringList left = QDir(m_documents + "/temp").entryList({"~tmp*"}, QDir::Files);
    if (!left.isEmpty()) mismatch(0, "answer files left after the hand-in: " + left.join(", "));
    QString error;
    ++m_r.checks["live state"];
    const QJsonObject row = LiveRow(m_server, m_database, m_user, error);
    if (!error.isEmpty()) return mismatch(0, "live state: " + error);
    const QJsonObject handed = row["handed_in"].toObject();
    if (handed.isEmpty() || handed["how"].toString() != "client")
      mismatch(0, "live state: not handed in by the client: " +
                      QJsonDocument(row).toJson(QJsonDocument::Compact));
    if (row["answers"].toInt() != answers)
      mismatch(0, QString("live state: %1 answers, the export %2")
                      .arg(row["answers"].toInt())
                      .arg(answers));
    ++m_r.checks["stored once"];
    const QMap<QString, int> times = StoredTimes(m_server, m_database, m_user, error);
    if (!error.isEmpty()) return mismatch(0, error);
    for (auto it = times.begin(); it != times.end(); ++it)
      if (it.value() != 1)
        mismatch(0, QString("doc %1 stored %2 times in the history, once expected")
                        .arg(it.key())
                        .arg(it.value()));
    checkExport(row);
  }

  void checkExport(const QJsonObject& live) {
    QTemporaryDir dir;
    Exported ex;
    QString error;
    ++m_r.checks["export"];
    if (!ReadExport(m_server, dir.path(), m_database, examId(), m_user, ex, error))
      return mismatch(0, "export: " + error);
    // The hand-in's receipt, where the server gives one: the same on the live page and in
    // every row of the marking table.
    const QString receipt = live["receipt"].toString();
    if (!receipt.isEmpty()) {
      ++m_r.checks["receipt"];
      if (!m_endBox.contains(receipt))
        mismatch(0, "the end box does not name the receipt " + Quote(receipt) + ": " + m_endBox);
    }
    for (auto it = m_saved.begin(); it != m_saved.end(); ++it) {
      const Page* p = page(it.key());
      if (!p) continue;
      if (!ex.rows.contains(p->doc)) {
        mismatch(p->n, "marking.csv has no row for the answer");
        continue;
      }
      const QMap<QString, QString>& row = ex.rows[p->doc];
      ++m_r.checks["marking row"];
      if (row.value("交卷时间").isEmpty()) mismatch(p->n, "marking.csv: no hand-in time");
      if (!receipt.isEmpty() && row.value("交卷回执") != receipt)
        mismatch(p->n, "marking.csv: receipt " + Quote(row.value("交卷回执")) +
                           ", the live page's " + Quote(receipt));
      exportedAnswer(*p, it.value(), row, ex);
    }
  }

  // The examination the walk is in.
  QString examId() const { return m_database == kSecondDatabase ? m_o.secondPaper : m_o.paper; }

  // A cell as written: a cell that a spreadsheet would take for a formula has a "'" in front.
  static QString Cell(const QMap<QString, QString>& row, const char* column) {
    QString v = row.value(QString::fromUtf8(column));
    if (v.startsWith('\'') && v.size() > 1 && QString("=+-@\t\r").contains(v[1])) v.remove(0, 1);
    return v;
  }

  void exportedAnswer(const Page& p, const State& e, const QMap<QString, QString>& row,
                      const Exported& ex) {
    if (p.upload) {
      if (e.file.isEmpty()) return;
      const QString file = Cell(row, "附件");
      if (file.isEmpty() || ex.file(file) != e.bytes)
        mismatch(p.n, "marking.csv: attachment " + Quote(file) + " does not hold the bytes of " +
                          Quote(QFileInfo(e.file).fileName()));
      return;
    }
    if (!p.options.isEmpty() && !m_paper.textMode) {
      QStringList want;
      QList<int> l = e.checked.values();
      std::sort(l.begin(), l.end());
      for (int i : l) want << p.options[i].trimmed();
      const QString cell = Cell(row, "选项原文");
      const QStringList got = cell.isEmpty() ? QStringList() : cell.split("；");
      if (got != want)
        mismatch(p.n, "marking.csv: options " + Join(got) + ", expected " + Join(want));
      for (const QString& o : want)
        if (!o.contains(QRegularExpression("[&<>\"']")) && !ex.report.contains(o))
          mismatch(p.n, "report: the chosen " + Quote(o) + " is not shown");
    }
    QStringList typed;
    for (const QString& v : e.fields) typed << v;
    for (const QString& v : e.areas) typed << v;
    if (p.editable && !e.appended.isEmpty()) typed << e.appended;
    const QString cell = Cell(row, "作答文字").simplified();
    for (const QString& t : typed) {
      if (t.trimmed().isEmpty()) continue;
      if (!cell.contains(t.simplified()))
        mismatch(p.n, "marking.csv: typed text " + Quote(cell.left(120)) + " lacks " + Quote(t));
      if (!t.contains(QRegularExpression("[&<>\"']")) &&
          !ex.report.simplified().contains(t.simplified()))
        mismatch(p.n, "report: the typed " + Quote(t) + " is not shown");
    }
    if (p.pad) {
      const QString drawing = Cell(row, "手写图");
      // Two-view drawings are not in every export's table yet.
      if (drawing.isEmpty() && (m_paper.twoView || e.strokes.isEmpty())) return;
      const QString why = CompareDrawing(QImage::fromData(ex.file(drawing), "GIF"), e.strokes);
      if (!why.isEmpty()) mismatch(p.n, "marking.csv: drawing " + Quote(drawing) + ": " + why);
    }
  }

  void compare(const Page& p, const State& e, const StoredAnswer& s) {
    if (p.upload) {
      if (!e.file.isEmpty()) {
        if (s.kind != "file")
          return mismatch(p.n, "expected the attachment " + Quote(QFileInfo(e.file).fileName()) +
                                   ", stored text " + Quote(s.answer.left(120)));
        if (s.attachment != e.bytes)
          mismatch(p.n, "attachment holds " + Quote(QString::fromLatin1(s.attachment.toHex())) +
                            ", expected the bytes of " + Quote(QFileInfo(e.file).fileName()) + " " +
                            Quote(QString::fromLatin1(e.bytes.toHex())));
      } else if (s.kind == "file") {
        mismatch(p.n, "an attachment stored, none chosen");
      }
      return;
    }
    if (s.kind == "file") return mismatch(p.n, "stored as " + s.kind + ", expected text");
    const QString a = s.answer;
    if (m_paper.textMode) return compareText(p, e, a);
    if (!p.options.isEmpty()) {
      QStringList values;
      QSet<int> ticked;
      for (const Tag& t : Inputs(a)) {
        if (t.get("type") != (p.checkbox ? "checkbox" : "radio")) continue;
        if (t.has("checked")) ticked << static_cast<int>(values.size());
        values << t.get("value");
      }
      if (values != p.options)
        return mismatch(p.n, "stored options " + Join(values) + ", expected " + Join(p.options));
      if (ticked != e.checked) {
        const int keep = m_current;
        m_current = p.n;
        mismatch(p.n, "stored ticks " + ticks(ticked) + ", expected " + ticks(e.checked));
        m_current = keep;
      }
    }
    if (p.fields) {
      QStringList values;
      const QVector<Tag> inputs = Inputs(a);
      for (const Tag& t : inputs)
        if (t.get("type") == "text" && !t.has("readonly")) values << t.get("value");
      if (inputs.isEmpty() && p.fields == 1) values << Decode(a).trimmed();
      for (int i = 0; i < p.fields; ++i) {
        const QString got = i < values.size() ? values[i] : QString();
        if (got != e.fields.value(i))
          mismatch(p.n, QString("field %1 stored %2, expected %3")
                            .arg(i + 1)
                            .arg(Quote(got), Quote(e.fields.value(i))));
      }
    }
    if (p.areas) {
      QStringList values = Textareas(a);
      if (values.isEmpty() && p.areas == 1) values << Decode(a);
      for (int i = 0; i < p.areas; ++i) {
        if (!e.areas.contains(i)) continue;
        const QString got = i < values.size() ? Lines(values[i]).trimmed() : QString();
        if (got != e.areas[i])
          mismatch(p.n,
                   QString("textarea stored %1, expected %2").arg(Quote(got), Quote(e.areas[i])));
      }
    }
    if (p.editable && !p.editDefault.isEmpty()) {
      const QString want = (p.editDefault + e.appended).simplified();
      const QString got = Plain(a);
      if (got != want)
        mismatch(p.n, "page text stored " + Quote(got) + ", expected " + Quote(want));
    }
    if (p.pad) {
      const QString why = CompareDrawing(Drawing(a, m_paper.twoView), e.strokes);
      if (!why.isEmpty()) mismatch(p.n, "drawing: " + why);
    }
    for (const QString& k : p.keep)
      if (!a.contains(k)) mismatch(p.n, "the page's own " + Quote(k.left(40)) + " is not kept");
  }

  // A text paper stores ticks as c2=NAMEVALUE..., and a page's visible text otherwise.
  void compareText(const Page& p, const State& e, const QString& a) {
    if (!p.options.isEmpty()) {
      QString want = "c2=";
      QList<int> l = e.checked.values();
      std::sort(l.begin(), l.end());
      for (int i : l) want += "C2" + p.options[i].section(' ', 0, 0).toUpper() + " ";
      if (!a.startsWith(want)) mismatch(p.n, "stored " + Quote(a) + ", expected " + Quote(want));
    }
    for (auto it = e.fields.begin(); it != e.fields.end(); ++it)
      if (!it.value().isEmpty() && !a.contains(it.value()))
        mismatch(p.n,
                 "stored " + Quote(a) + ", expected it to hold the typed " + Quote(it.value()));
    if (p.editable && !p.editDefault.isEmpty()) {
      const QString want = (p.editDefault + e.appended).simplified();
      if (a.simplified() != want)
        mismatch(p.n, "stored " + Quote(a.simplified()) + ", expected " + Quote(want));
    }
  }

  const WalkOptions& m_o;
  WalkResult& m_r;
  std::mt19937_64 m_rng;
  Paper m_paper;
  ExamServer m_server;
  QTemporaryDir m_dir;
  QString m_user, m_documents, m_exe, m_home;
  QString m_database = "zododi";
  QString m_secondText;  // the second examination's paper
  int m_handIns = 0;
  QString m_endBox;  // what the hand-in told the candidate
  QElapsedTimer m_started;
  QList<QPair<QString, QByteArray>> m_files;
  std::unique_ptr<Client> m_client;
  QJsonObject m_last;
  int m_current = 1;
  qint64 m_ahead = 0;  // minutes the client's clock is ahead of the real one
  State m_screen;
  QMap<int, State> m_saved;
  std::set<QString> m_reported;
};

}  // namespace

QStringList Papers() { return {"101", "102", "103", "104", "105", "901", "902", "903"}; }

WalkResult Walk(const WalkOptions& options) {
  WalkResult r;
  Walker(options, r).run();
  return r;
}

std::string WalkResult::report(const WalkOptions& o) const {
  std::ostringstream out;
  out << "walk of paper " << S(o.paper) << ", seed " << o.seed << ", " << steps << " steps, "
      << restarts << " restarts; replay with WALK_PAPER=" << S(o.paper) << " WALK_SEED=" << o.seed
      << " WALK_STEPS=" << o.steps;
  if (o.bodyLimitMiB > 0) out << " WALK_LIMIT=" << o.bodyLimitMiB;
  if (!o.secondPaper.isEmpty()) out << " WALK_SECOND=" << S(o.secondPaper);
  if (o.firstLeftBehind) out << " WALK_LEFT_BEHIND=1";
  if (!o.road.isEmpty()) out << " WALK_ROAD=\"" << S(o.road.join(';')) << "\"";
  if (!o.handInTrouble.isEmpty()) out << " WALK_TROUBLE=" << S(o.handInTrouble);
  out << "\n";
  if (!error.empty()) out << "could not walk: " << error << "\n";
  for (const auto& m : mismatches) out << "  " << m << "\n";
  out << "the walk:\n";
  for (const auto& l : log) out << "  " << l << "\n";
  return out.str();
}

}  // namespace walker

}  // namespace exam
