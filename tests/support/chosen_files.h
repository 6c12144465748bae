#pragma once
// The upload file chooser in tests: views made with TestFileChooser() answer their file inputs
// from the innermost ChosenFiles alive, as the candidate would in the real dialog.
#include <QStringList>
#include <functional>

#include "browser/file_chooser.h"

namespace exam {

// The chooser to hand to MakeWebEngineView: the answer of the innermost ChosenFiles alive,
// the real dialog while there is none.
FileChooser TestFileChooser();

// Answers the chooser from its making to its end (then the one around it answers again).
class ChosenFiles {
 public:
  // Gets the files chosen before and whether several may be chosen; returns the chosen
  // paths (empty: cancelled).
  using Answer = std::function<QStringList(const QStringList& oldFiles, bool multiple)>;
  explicit ChosenFiles(Answer answer);
  // Chooses these files every time.
  explicit ChosenFiles(const QStringList& files);
  ~ChosenFiles();
  ChosenFiles(const ChosenFiles&) = delete;
  ChosenFiles& operator=(const ChosenFiles&) = delete;

 private:
  friend FileChooser TestFileChooser();
  Answer m_answer;
  ChosenFiles* m_outer;
};

}  // namespace exam
