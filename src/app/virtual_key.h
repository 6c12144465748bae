#pragma once

namespace exam {

// The handlers look at keys as Windows virtual-key codes; Qt's key codes are turned into them here.

// The virtual-key code of a Qt key (Qt::Key): letters and digits keep their code, the
// handlers' other keys get theirs, any other key is 0.
int VirtualKey(int qtKey);

}  // namespace exam
