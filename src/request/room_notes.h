#pragma once
// What the examination server may add to the paper and to the reply of an answer post for the
// room: the end time the invigilator gave this candidate and his messages, in comments a
// school's own server never sends.
//   <!--room-end HH:MM-->
//   <!--room-message id=N at=HH:MM:SS text=TEXT-->   (TEXT with &amp; &lt; &gt; &#45;)
#include <vector>

#include "util/text.h"

namespace exam {

struct RoomMessage {
  long long id = 0;
  Text at;    // HH:MM:SS, the server's clock
  Text text;  // GBK
};

struct RoomNotes {
  Text end;  // "HH:MM", empty when none was given
  std::vector<RoomMessage> messages;
  bool empty() const { return end.empty() && messages.empty(); }
};

RoomNotes ReadRoomNotes(const Text& body);

// The paper without the notes at its head, as a server that has none sends it.
Text WithoutRoomNotes(const Text& paper);
// The notes at the paper's head, which are taken out of it.
RoomNotes TakeRoomNotes(Text& paper);

}  // namespace exam
