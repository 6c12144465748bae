#include "chosen_files.h"

#include <utility>

namespace exam {

namespace {

ChosenFiles* g_innermost = nullptr;

}  // namespace

ChosenFiles::ChosenFiles(Answer answer) : m_answer(std::move(answer)), m_outer(g_innermost) {
  g_innermost = this;
}

ChosenFiles::ChosenFiles(const QStringList& files)
    : ChosenFiles([files](const QStringList&, bool) { return files; }) {}

ChosenFiles::~ChosenFiles() { g_innermost = m_outer; }

FileChooser TestFileChooser() {
  return [](QWidget* parent, const QStringList& oldFiles, bool multiple) {
    if (g_innermost) return g_innermost->m_answer(oldFiles, multiple);
    return ChooseFilesToUpload(parent, oldFiles, multiple);
  };
}

}  // namespace exam
