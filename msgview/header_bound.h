#pragma once
// The message's header blocks cut down, before the MIME library reads them, to the fields
// the converter reads, within a bound: a header of a million lines (all "Received:", say)
// then costs a pass over its bytes, not an object per line.
#include <cstddef>
#include <string>
#include <string_view>

namespace msgview {

// How much of one header block is kept at most.
constexpr size_t kMaxHeaderFieldBytes = 64 * 1024;  // one field, its continuation lines included
constexpr size_t kMaxKeptHeaderBytes = 256 * 1024;  // all kept fields of one block
constexpr int kMaxFieldsOfOneName = 4;              // repeats of one field beyond it are left out

struct BoundedMessage {
  std::string text;         // the message with the left-out lines removed
  size_t linesLeftOut = 0;  // header lines removed, continuation lines included
  size_t bytesLeftOut = 0;
  size_t readFieldsLeftOut = 0;  // of those, fields the converter reads (over the bounds)
};

// The header blocks are the message's own and those of the parts of each multipart (found
// by the boundaries their Content-Type names). In each, a field the converter never reads is
// left out, and so is one that passes a bound above. A block ends at its first line that is
// neither a field nor a continuation: from there on everything stays as it is. Bodies are
// copied unchanged, an enclosed message among them (it is written out whole, as a file).
BoundedMessage BoundHeaders(std::string_view message);

}  // namespace msgview
