#pragma once

class QCoreApplication;

namespace exam {

// Everything the candidate sees speaks Chinese: Qt's own dialogs (the file chooser) and the
// HTML engine (the file input's button, the page's language) whatever the desktop's locale.

// Call after the application exists and before the first view is made.
void UseChineseLanguage(QCoreApplication& app);

}  // namespace exam
