#pragma once
// The invigilator's messages in the left column: the newest stands out for a minute, every
// one stays readable with its time until the end. Hidden until the first one comes, so that
// the column is as it was for a server that sends none. Never modal: answering goes on.
#include <QFrame>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "util/text.h"

namespace exam {

class RoomNotesPanel : public QFrame {
 public:
  explicit RoomNotesPanel(QWidget* parent);
  // One message (GBK), with the time it was given ("HH:MM:SS" or "HH:MM").
  void add(const Text& at, const Text& text);
  int count() const { return m_count; }
  // The messages as shown, newest first (tests, the log).
  QString shownText() const;

 private:
  QLabel* m_title;
  QVBoxLayout* m_lines;
  QLabel* m_newest = nullptr;
  QTimer m_fade;
  int m_count = 0;
};

}  // namespace exam
