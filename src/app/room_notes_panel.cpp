#include "app/room_notes_panel.h"

#include "qtkit/qtext.h"

namespace exam {

namespace {
const char* kNewStyle =
    "QLabel { background: #fff3c4; border: 1px solid #d9a300; padding: 4px; font-weight: bold; "
    "font-size: 15px; }";
const char* kOldStyle =
    "QLabel { background: transparent; border: 0; padding: 4px; font-size: 15px; }";
// How long the newest message keeps the style that makes it stand out.
constexpr int kNewestStandsOutMs = 60 * 1000;
}  // namespace

RoomNotesPanel::RoomNotesPanel(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("PanelRoomNotes"));
  setFrameShape(QFrame::StyledPanel);
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(4, 4, 4, 4);
  stack->setSpacing(2);
  // Large enough to read from the answering position.
  QFont text = font();
  text.setPixelSize(15);
  setFont(text);
  m_title = new QLabel(QStringFromGbk(Gbk("监考老师的消息")), this);
  QFont bold = text;
  bold.setBold(true);
  m_title->setFont(bold);
  stack->addWidget(m_title);
  m_lines = new QVBoxLayout();
  m_lines->setSpacing(2);
  stack->addLayout(m_lines);
  m_fade.setSingleShot(true);
  m_fade.setInterval(kNewestStandsOutMs);
  QObject::connect(&m_fade, &QTimer::timeout, [this] {
    if (m_newest) m_newest->setStyleSheet(QString::fromLatin1(kOldStyle));
  });
  hide();
}

void RoomNotesPanel::add(const Text& at, const Text& text) {
  if (m_newest) m_newest->setStyleSheet(QString::fromLatin1(kOldStyle));
  auto* line = new QLabel(QStringFromGbk(at + "  " + text), this);
  line->setWordWrap(true);
  line->setTextFormat(Qt::PlainText);
  line->setStyleSheet(QString::fromLatin1(kNewStyle));
  m_lines->insertWidget(0, line);
  m_newest = line;
  ++m_count;
  m_fade.start();
  show();
}

QString RoomNotesPanel::shownText() const {
  QString out;
  for (int i = 0; i < m_lines->count(); ++i)
    if (auto* l = qobject_cast<QLabel*>(m_lines->itemAt(i)->widget()))
      out += l->text() + QLatin1Char('\n');
  return out;
}

}  // namespace exam
