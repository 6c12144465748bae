#pragma once

namespace exam {

// The handlers look at keys as Windows virtual-key codes; Qt's key codes are turned into them here.

// The virtual-key codes of the keys the handlers look for.
inline constexpr int kVkBack = 8;
inline constexpr int kVkTab = 9;
inline constexpr int kVkReturn = 13;  // Enter
inline constexpr int kVkEscape = 27;
inline constexpr int kVkLeft = 37;
inline constexpr int kVkUp = 38;
inline constexpr int kVkRight = 39;
inline constexpr int kVkDown = 40;
inline constexpr int kVkDelete = 46;

// The virtual-key code of a Qt key (Qt::Key): letters and digits keep their code, the
// handlers' other keys get theirs, any other key is 0.
int VirtualKey(int qtKey);

}  // namespace exam
