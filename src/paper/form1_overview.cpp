// The question overview: every question's number, the answered ones marked, a click goes
// there; and the hand-in confirmation that names what is unanswered.
#include <QGridLayout>
#include <exception>

#include "answers/answer_files.h"
#include "answers/answer_given.h"
#include "answers/file_stamp.h"
#include "answers/this_exam.h"
#include "app/form1.h"
#include "app/virtual_key.h"
#include "paper/overview_cell.h"
#include "paper/question_list.h"
#include "qtkit/qtext.h"
#include "util/textfile.h"

namespace exam {

namespace {

constexpr int kColumns = 6;

// Whether the answer file of question n, written in this examination, holds an answer.
bool FileAnswered(const TForm1& f, const Text& since, int n, const Text& answerPart) {
  try {
    const Text path = AnswerFileName(f.WorkDir, EditText(f.EditLogname), IntText(n), false);
    if (!FileExists(path) || !StampIsCurrent(FileMinuteStamp(path), since)) return false;
    return AnswerGiven(LoadTextFile(path), answerPart);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

void TForm1::refreshOverview() {
  showTimeLeft();
  if (!session().ExamRunning || PaperHtml.empty()) {
    PanelOverview->hide();
    return;
  }
  if (m_answerPartsOf != PaperHtml.size() || m_answerParts.empty()) {
    m_answerParts = PaperHtml.answerParts(twoViews());
    m_answerPartsOf = PaperHtml.size();
  }
  std::vector<int>& questions = m_page.OverviewQuestions;
  std::set<int>& answered = m_page.AnsweredQuestions;
  questions.clear();
  answered.clear();
  const Text since = ThisExamSince(*this);
  for (const auto& [n, part] : m_answerParts) {
    questions.push_back(n);
    if (FileAnswered(*this, since, n, part)) answered.insert(n);
  }
  QWidget* grid = PanelOverview->findChild<QWidget*>(QStringLiteral("OverviewGrid"));
  auto* layout = qobject_cast<QGridLayout*>(grid->layout());
  while (m_overviewButtons.size() < questions.size()) {
    auto* b = new OverviewCell(grid);
    b->setFixedSize(34, 26);
    b->setCursor(Qt::PointingHandCursor);
    const int i = static_cast<int>(m_overviewButtons.size());
    layout->addWidget(b, i / kColumns, i % kColumns);
    QObject::connect(b, &QPushButton::clicked, this, [this, b] {
      SetEditText(EditNo, GbkFromQString(b->text()));
      EditNoKeyDown(kVkReturn);
    });
    m_overviewButtons.push_back(b);
  }
  for (size_t i = 0; i < m_overviewButtons.size(); ++i) {
    OverviewCell* b = m_overviewButtons[i];
    b->setVisible(i < questions.size());
    if (i >= questions.size()) continue;
    const int n = questions[i];
    b->setText(QString::number(n));
    const bool isAnswered = answered.count(n) > 0;
    b->setMarks(isAnswered, IntText(n) == page().CurrentQuestionId);
    b->setToolTip(
        QStringFromGbk(Gbk("第") + IntText(n) + Gbk(isAnswered ? "题：已作答" : "题：未作答")));
  }
  PanelOverviewSum->setCaption(OverviewSummary(questions.size(), answered.size()));
  PanelOverview->show();
}

}  // namespace exam
