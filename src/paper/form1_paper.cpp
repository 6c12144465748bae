// The window's one reading of the paper.
#include "app/form1.h"

namespace exam {

const Paper& TForm1::paper() {
  // The login reads the paper as it arrives; a paper put in its place later (a test, a
  // second login) is read again here, once.
  if (m_paper.html() != PaperHtml) m_paper = Paper(PaperHtml);
  return m_paper;
}

}  // namespace exam
