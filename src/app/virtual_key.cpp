#include "app/virtual_key.h"

#include <Qt>

namespace exam {

int VirtualKey(int qtKey) {
  switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return kVkReturn;
    case Qt::Key_Escape:
      return kVkEscape;
    case Qt::Key_Backspace:
      return kVkBack;
    case Qt::Key_Tab:
      return kVkTab;
    case Qt::Key_Delete:
      return kVkDelete;
    case Qt::Key_Left:
      return kVkLeft;
    case Qt::Key_Up:
      return kVkUp;
    case Qt::Key_Right:
      return kVkRight;
    case Qt::Key_Down:
      return kVkDown;
    default:
      break;
  }
  return qtKey > 0 && qtKey < 128 ? qtKey : 0;
}

}  // namespace exam
