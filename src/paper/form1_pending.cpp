// Placeholders for methods of this room that are not built yet; each goes when it is built.
#include <stdexcept>

#include "app/form1.h"

void TForm1::gotoPage() { throw std::logic_error("not built yet"); }
void TForm1::EditNoKeyDown(int) { throw std::logic_error("not built yet"); }
void TForm1::BitBtn1Click() { throw std::logic_error("not built yet"); }
void TForm1::BitBtn2Click() { throw std::logic_error("not built yet"); }
void TForm1::WB1DocumentComplete(const Text&) { throw std::logic_error("not built yet"); }
void TForm1::Timer1Timer() { throw std::logic_error("not built yet"); }
