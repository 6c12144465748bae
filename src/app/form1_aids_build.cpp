// Building the candidate's aids: the time left and the question overview in the left column
// under the candidate's information, and the hand-in failure's reason over the wait panel.
// Each is built on its own, so that more of the column's parts can stand beside them.
#include <QGridLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/form1.h"
#include "qtkit/qtext.h"

namespace exam {

namespace {

QFont AidFont(int pixels, bool bold = false) {
  QFont f;
  f.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Microsoft YaHei"),
                 QStringLiteral("DejaVu Sans")});
  f.setPixelSize(pixels);
  f.setBold(bold);
  return f;
}

// The column's own layout, made when the column has none yet.
QVBoxLayout* ColumnLayout(QWidget* column) {
  if (auto* layout = qobject_cast<QVBoxLayout*>(column->layout())) return layout;
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  return layout;
}

}  // namespace

void TForm1::buildCandidateAids() {
  buildTimeLeft();
  buildOverview();
  buildSubmitFailure();
}

void TForm1::buildTimeLeft() {
  PanelTimeLeft = new Panel(PanelTop, "PanelTimeLeft");
  PanelTimeLeft->setFrameStyle(QFrame::NoFrame);
  PanelTimeLeft->setFaceColor(QColor(232, 240, 250));
  PanelTimeLeft->setFont(AidFont(18, true));
  PanelTimeLeft->setFixedHeight(36);
  PanelTimeLeft->setCaptionFit(Panel::Fit::OneLine);
  ColumnLayout(PanelTop)->addWidget(PanelTimeLeft);
}

void TForm1::buildOverview() {
  PanelOverview = new QWidget(PanelTop);
  PanelOverview->setObjectName(QStringLiteral("PanelOverview"));
  auto* stack = new QVBoxLayout(PanelOverview);
  stack->setContentsMargins(4, 4, 4, 4);
  stack->setSpacing(4);
  PanelOverviewSum = new Panel(PanelOverview, "PanelOverviewSum");
  PanelOverviewSum->setFrameStyle(QFrame::NoFrame);
  PanelOverviewSum->setFont(AidFont(15));
  PanelOverviewSum->setFixedHeight(24);
  PanelOverviewSum->setCaptionAlignment(Qt::AlignLeft);
  stack->addWidget(PanelOverviewSum);
  auto* scroll = new QScrollArea(PanelOverview);
  scroll->setObjectName(QStringLiteral("OverviewScroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameStyle(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* grid = new QWidget(scroll);
  grid->setObjectName(QStringLiteral("OverviewGrid"));
  auto* cells = new QGridLayout(grid);
  cells->setContentsMargins(0, 0, 0, 0);
  cells->setSpacing(5);
  cells->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  scroll->setWidget(grid);
  stack->addWidget(scroll, 1);
  PanelOverview->setFixedHeight(230);
  PanelOverview->hide();
  ColumnLayout(PanelTop)->addWidget(PanelOverview);
}

void TForm1::buildSubmitFailure() {
  PanelFailure = new Panel(PanelWait, "PanelFailure");
  PanelFailure->setFrameStyle(QFrame::NoFrame);
  PanelFailure->setFaceColor(QColor(255, 243, 224));
  PanelFailure->setCaptionColor(QColor(120, 40, 0));
  PanelFailure->setFont(AidFont(16));
  PanelFailure->setContentsMargins(12, 8, 12, 8);
  PanelFailure->setCaptionAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  PanelFailure->setCaptionFit(Panel::Fit::Wrap);
  PanelFailure->hide();
}

}  // namespace exam
