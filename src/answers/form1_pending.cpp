// Placeholders for methods of this room that are not built yet; each goes when it is built.
#include <stdexcept>

#include "app/form1.h"

void TForm1::saveAns() { throw std::logic_error("not built yet"); }
bool TForm1::loadAns(const Text&, Text&) { throw std::logic_error("not built yet"); }
void TForm1::ImagedrawMouseDown(Qt::MouseButton, int, int) { throw std::logic_error("not built yet"); }
void TForm1::ImagedrawMouseMove(Qt::MouseButton, int, int) { throw std::logic_error("not built yet"); }
void TForm1::ImagedrawMouseUp(Qt::MouseButton, int, int) { throw std::logic_error("not built yet"); }
void TForm1::PanelDrawMouseDown(Qt::MouseButton, int, int) { throw std::logic_error("not built yet"); }
void TForm1::PanelDrawMouseMove(Qt::MouseButton, int, int) { throw std::logic_error("not built yet"); }
void TForm1::PanelDrawMouseUp(Qt::MouseButton, int, int) { throw std::logic_error("not built yet"); }
void GraphicToText(QImage&, int, Text&) { throw std::logic_error("not built yet"); }
void TextToImage(const Text&, Image*) { throw std::logic_error("not built yet"); }
