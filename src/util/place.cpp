#include "util/process.h"

namespace exam {

PanelPlace CenteredPlace(int windowWidth, int windowHeight, int panelWidth, int panelHeight) {
  // Integer division truncates towards zero, as the layout expects.
  return PanelPlace{windowWidth / 2 - panelWidth / 2, windowHeight / 2 - panelHeight / 2 - 10};
}

}  // namespace exam
