#pragma once
// The handwriting pad's stroke and drag: written by the pad's mouse handlers alone
// (answers/form1_pad.cpp); the page changes read whether it has been placed (TForm1::pad()).

namespace exam {

struct PadState {
  // A stroke of the pen (left button) or the eraser (right button) is under way.
  bool PenDown = false;
  bool EraserDown = false;
  // The pad is being dragged by its frame, from that point of the frame.
  bool PadDragging = false;
  int PadDragX = 0;
  int PadDragY = 0;
  // The pad has been given its first place (where it covers neither the status line nor the
  // top of the answer view); it keeps wherever the candidate moves it from then on.
  bool PadPlaced = false;
};

}  // namespace exam
