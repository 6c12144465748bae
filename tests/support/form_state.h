#pragma once
// The window's state groups, writable: tests and benchmarks set up the state a scenario
// starts from (a running examination, minutes left, a pad mid-stroke) without the roads that
// write it in the program. The program itself reads them through TForm1's const views.
#include "app/form1.h"

namespace exam {

struct FormStateAccess {
  static Session& session(TForm1& f) { return f.m_session; }
  static PageState& page(TForm1& f) { return f.m_page; }
  static Countdown& countdown(TForm1& f) { return f.m_countdown; }
  static HandInState& handIn(TForm1& f) { return f.m_handIn; }
  static PadState& pad(TForm1& f) { return f.m_pad; }
};

inline Session& SessionOf(TForm1& f) { return FormStateAccess::session(f); }
inline PageState& PageOf(TForm1& f) { return FormStateAccess::page(f); }
inline Countdown& CountdownOf(TForm1& f) { return FormStateAccess::countdown(f); }
inline HandInState& HandInOf(TForm1& f) { return FormStateAccess::handIn(f); }
inline PadState& PadOf(TForm1& f) { return FormStateAccess::pad(f); }

}  // namespace exam
