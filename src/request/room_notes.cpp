#include "request/room_notes.h"

namespace exam {

namespace {

const Text kEnd = "<!--room-end ";
const Text kMessage = "<!--room-message ";
const Text kClose = "-->";

bool IsClock(const Text& t) {
  if (t.size() != 5 || t[2] != ':') return false;
  for (size_t i : {0u, 1u, 3u, 4u})
    if (t[i] < '0' || t[i] > '9') return false;
  return (t[0] - '0') * 10 + (t[1] - '0') < 24 && t[3] < '6';
}

Text Unescaped(const Text& t) {
  return ReplaceAll(ReplaceAll(ReplaceAll(ReplaceAll(t, "&lt;", "<"), "&gt;", ">"), "&#45;", "-"),
                    "&amp;", "&");
}

// The value of "key=" up to the next blank (or the end, for the last key "text=").
Text Value(const Text& inside, const Text& key, bool toEnd) {
  const size_t at = inside.find(key + "=");
  if (at == Text::npos || (at > 0 && inside[at - 1] != ' ')) return "";
  const size_t from = at + key.size() + 1;
  if (toEnd) return inside.substr(from);
  const size_t blank = inside.find(' ', from);
  return inside.substr(from, blank == Text::npos ? Text::npos : blank - from);
}

bool ReadMessage(const Text& inside, RoomMessage& m) {
  const Text id = Value(inside, "id", false);
  if (id.empty() || id.size() > 15) return false;
  m.id = 0;
  for (char c : id) {
    if (c < '0' || c > '9') return false;
    m.id = m.id * 10 + (c - '0');
  }
  m.at = Value(inside, "at", false);
  m.text = Unescaped(Value(inside, "text", true));
  return !m.text.empty();
}

}  // namespace

RoomNotes ReadRoomNotes(const Text& body) {
  RoomNotes notes;
  for (size_t p = body.find("<!--room-"); p != Text::npos; p = body.find("<!--room-", p + 1)) {
    const size_t close = body.find(kClose, p);
    if (close == Text::npos) break;
    if (body.compare(p, kEnd.size(), kEnd) == 0) {
      const Text end = body.substr(p + kEnd.size(), close - p - kEnd.size());
      if (IsClock(end)) notes.end = end;
    } else if (body.compare(p, kMessage.size(), kMessage) == 0) {
      RoomMessage m;
      if (ReadMessage(body.substr(p + kMessage.size(), close - p - kMessage.size()), m))
        notes.messages.push_back(m);
    }
  }
  return notes;
}

Text WithoutRoomNotes(const Text& paper) {
  size_t p = 0;
  while (paper.compare(p, 9, "<!--room-") == 0) {
    const size_t close = paper.find(kClose, p);
    if (close == Text::npos) break;
    p = close + kClose.size();
    while (p < paper.size() && (paper[p] == '\r' || paper[p] == '\n')) ++p;
  }
  return p == 0 ? paper : paper.substr(p);
}

RoomNotes TakeRoomNotes(Text& paper) {
  Text rest = WithoutRoomNotes(paper);
  if (rest.size() == paper.size()) return RoomNotes();
  RoomNotes notes = ReadRoomNotes(paper.substr(0, paper.size() - rest.size()));
  paper = std::move(rest);
  return notes;
}

}  // namespace exam
