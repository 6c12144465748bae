// Placeholders for methods of this room that are not built yet; each goes when it is built.
#include <stdexcept>

#include "app/form1.h"

void TForm1::BitSubmitClick() { throw std::logic_error("not built yet"); }
void TForm1::submitpaper() { throw std::logic_error("not built yet"); }
void TForm1::Timer2Timer() { throw std::logic_error("not built yet"); }
bool TForm1::submitanswers(Text) { throw std::logic_error("not built yet"); }
void TForm1::wbipost(const Text&, const Text&, Text&) { throw std::logic_error("not built yet"); }
void TForm1::inputpost(const Text&, const Text&, Text&) { throw std::logic_error("not built yet"); }
