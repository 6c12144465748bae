// Placeholders for methods of this room that are not built yet; each goes when it is built.
#include <stdexcept>

#include "app/form1.h"

bool TForm1::replyWait(const std::function<bool()>&) { throw std::logic_error("not built yet"); }
Text TForm1::weblogin() { throw std::logic_error("not built yet"); }
void TForm1::wbhttpDocumentComplete(const Text&) { throw std::logic_error("not built yet"); }
void TForm1::ButtonLoginClick() { throw std::logic_error("not built yet"); }
void TForm1::EditLognameKeyDown(int) { throw std::logic_error("not built yet"); }
void TForm1::EditPwdKeyDown(int) { throw std::logic_error("not built yet"); }
void TForm1::loginSuccess() { throw std::logic_error("not built yet"); }
