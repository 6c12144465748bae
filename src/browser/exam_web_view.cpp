#include "browser/exam_web_view.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>

#include "browser/exam_web_page.h"

namespace exam {

void ExamWebView::dropEvent(QDropEvent* event) {
  QStringList paths;
  if (event->mimeData()) {
    for (const QUrl& url : event->mimeData()->urls()) {
      if (url.isLocalFile()) paths << QDir::toNativeSeparators(url.toLocalFile());
    }
  }
  if (auto* examPage = qobject_cast<ExamWebPage*>(page())) examPage->noteDroppedFiles(paths);
  QWebEngineView::dropEvent(event);
}

void ExamWebView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  for (const QWebEnginePage::WebAction action :
       {QWebEnginePage::Undo, QWebEnginePage::Redo, QWebEnginePage::Cut, QWebEnginePage::Copy,
        QWebEnginePage::Paste, QWebEnginePage::SelectAll}) {
    QAction* a = pageAction(action);
    if (a && a->isEnabled()) menu.addAction(a);
  }
  if (!menu.isEmpty()) menu.exec(event->globalPos());
  event->accept();
}

}  // namespace exam
