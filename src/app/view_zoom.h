#pragma once
// Zoom for candidates who need larger type: Ctrl + plus, minus and 0, and Ctrl with the
// wheel over either view, zoom the question and the answer view together; the zoom holds for
// every later page.
#include <QObject>

namespace exam {

class TForm1;

// The zoom one step in (direction 1) or out (-1) from current, within 50% to 300%;
// direction 0 is the pages' own size.
double ZoomStep(double current, int direction);

// Watches the application's keys and wheel turns for those of the window.
class ViewZoom : public QObject {
 public:
  explicit ViewZoom(TForm1& form);
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TForm1& m_form;
};

}  // namespace exam
