#pragma once
// The pad's drawing as a GIF: a one-bit picture with a black and white colour table.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace exam {

class GifError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One byte per pixel, row after row from the top; non-zero is black, zero is white.
struct MonoBitmap {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bits;

  MonoBitmap() = default;
  MonoBitmap(int w, int h)
      : width(w), height(h), bits(static_cast<size_t>(w) * static_cast<size_t>(h), 0) {}
  bool black(int x, int y) const {
    return bits[static_cast<size_t>(y) * static_cast<size_t>(width) + x] != 0;
  }
  void setBlack(int x, int y, bool b) {
    bits[static_cast<size_t>(y) * static_cast<size_t>(width) + x] = b ? 1 : 0;
  }
};

// A GIF87a of one image: the palette holds black (index 0) and white (index 1).
// Throws GifError for a size GIF cannot hold (1 to 65535 each way) or bits of the wrong length.
std::string EncodeGif(const MonoBitmap& bitmap);

// The first image of any GIF giflib reads, drawn at its place on a white picture of the
// logical screen's size (widened to the image when it reaches beyond), each pixel black when
// its colour is darker than middle grey; transparent pixels stay white. Throws GifError.
MonoBitmap DecodeGif(const std::string& bytes);

}  // namespace exam
