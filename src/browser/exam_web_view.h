#pragma once
// The widget of a view: only the editing actions in its menu, dropped files noted for its page.
#include <QWebEngineView>

namespace exam {

class ExamWebView : public QWebEngineView {
  Q_OBJECT
 public:
  explicit ExamWebView(QWidget* parent) : QWebEngineView(parent) {}

 protected:
  // Only the editing actions: nothing that opens, saves or shows the source of a page.
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dropEvent(QDropEvent* event) override;
};

}  // namespace exam
