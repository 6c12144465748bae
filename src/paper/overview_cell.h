#pragma once
// One question's cell in the overview: its number on white, or on green once answered, with a
// blue edge for the question shown. Painted by the cell itself: a style sheet of its own on each
// of a long paper's cells held megabytes of parsed rules and was parsed again at every page.
#include <QPushButton>

namespace exam {

class OverviewCell : public QPushButton {
 public:
  explicit OverviewCell(QWidget* parent);

  void setMarks(bool answered, bool current);
  bool answered() const { return m_answered; }
  bool current() const { return m_current; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool m_answered = false;
  bool m_current = false;
};

}  // namespace exam
