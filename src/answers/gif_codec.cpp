#include "answers/gif_codec.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>

namespace exam {

namespace {

// Pictures beyond this many pixels are refused before anything is allocated for them.
constexpr size_t kMaxPixels = size_t{1} << 24;

std::string Reason(int code) {
  const char* s = GifErrorString(code);
  return s ? s : "GIF error " + std::to_string(code);
}

struct Writer {
  std::string out;
};

int WriteBytes(GifFileType* gif, const GifByteType* data, int length) {
  auto* w = static_cast<Writer*>(gif->UserData);
  w->out.append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
  return length;
}

struct Reader {
  const std::string* in;
  size_t pos = 0;
};

int ReadBytes(GifFileType* gif, GifByteType* data, int length) {
  auto* r = static_cast<Reader*>(gif->UserData);
  if (length <= 0) return 0;
  const size_t n = std::min(static_cast<size_t>(length), r->in->size() - r->pos);
  std::memcpy(data, r->in->data() + r->pos, n);
  r->pos += n;
  return static_cast<int>(n);
}

// Closes the file on every way out; giflib frees what it allocated with it.
class EncoderFile {
 public:
  explicit EncoderFile(GifFileType* gif) : m_gif(gif) {}
  ~EncoderFile() {
    if (m_gif) {
      int err = 0;
      EGifCloseFile(m_gif, &err);
    }
  }
  GifFileType* get() const { return m_gif; }
  void close() {
    int err = 0;
    GifFileType* gif = m_gif;
    m_gif = nullptr;
    if (EGifCloseFile(gif, &err) == GIF_ERROR)
      throw GifError("Cannot finish the GIF: " + Reason(err));
  }

 private:
  GifFileType* m_gif;
};

class DecoderFile {
 public:
  explicit DecoderFile(GifFileType* gif) : m_gif(gif) {}
  ~DecoderFile() {
    int err = 0;
    DGifCloseFile(m_gif, &err);
  }
  GifFileType* get() const { return m_gif; }

 private:
  GifFileType* m_gif;
};

class ColorMap {
 public:
  ColorMap() {
    const GifColorType colors[2] = {{0, 0, 0}, {255, 255, 255}};
    m_map = GifMakeMapObject(2, colors);
    if (!m_map) throw GifError("Cannot make the GIF colour table");
  }
  ~ColorMap() { GifFreeMapObject(m_map); }
  ColorMapObject* get() const { return m_map; }

 private:
  ColorMapObject* m_map;
};

[[noreturn]] void FailWith(const char* what, GifFileType* gif) {
  throw GifError(std::string(what) + ": " + Reason(gif->Error));
}

}  // namespace

std::string EncodeGif(const MonoBitmap& bitmap) {
  if (bitmap.width < 1 || bitmap.height < 1 || bitmap.width > 65535 || bitmap.height > 65535)
    throw GifError("A GIF cannot hold a picture of " + std::to_string(bitmap.width) + " x " +
                   std::to_string(bitmap.height) + " pixels");
  if (bitmap.bits.size() != static_cast<size_t>(bitmap.width) * static_cast<size_t>(bitmap.height))
    throw GifError("The picture's pixels do not match its size");

  Writer writer;
  int err = 0;
  EncoderFile file(EGifOpen(&writer, WriteBytes, &err));
  if (!file.get()) throw GifError("Cannot start a GIF: " + Reason(err));
  GifFileType* gif = file.get();
  EGifSetGifVersion(gif, false);
  ColorMap colors;
  // Background: white (index 1).
  if (EGifPutScreenDesc(gif, bitmap.width, bitmap.height, 1, 1, colors.get()) == GIF_ERROR)
    FailWith("Cannot write the GIF screen", gif);
  if (EGifPutImageDesc(gif, 0, 0, bitmap.width, bitmap.height, false, nullptr) == GIF_ERROR)
    FailWith("Cannot write the GIF image header", gif);
  std::vector<GifPixelType> line(static_cast<size_t>(bitmap.width));
  for (int y = 0; y < bitmap.height; ++y) {
    const uint8_t* row =
        bitmap.bits.data() + static_cast<size_t>(y) * static_cast<size_t>(bitmap.width);
    for (int x = 0; x < bitmap.width; ++x) line[static_cast<size_t>(x)] = row[x] ? 0 : 1;
    if (EGifPutLine(gif, line.data(), bitmap.width) == GIF_ERROR)
      FailWith("Cannot write the GIF pixels", gif);
  }
  file.close();
  return std::move(writer.out);
}

namespace {

// Reads an extension record; a graphics control block in it names the transparent entry,
// else the one named before stands.
int ReadExtension(GifFileType* gif, int transparent) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
    FailWith("Cannot read a GIF extension", gif);
  if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
    GraphicsControlBlock gcb;
    if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
  }
  while (block) {
    if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
      FailWith("Cannot read a GIF extension", gif);
  }
  return transparent;
}

// The pixels of the image just described, row by row in display order.
std::vector<GifPixelType> ReadFrame(GifFileType* gif) {
  const GifImageDesc& desc = gif->Image;
  std::vector<GifPixelType> frame(static_cast<size_t>(desc.Width) *
                                  static_cast<size_t>(desc.Height));
  auto row = [&](int y) {
    return frame.data() + static_cast<size_t>(y) * static_cast<size_t>(desc.Width);
  };
  if (desc.Interlace) {
    static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (int y = start[pass]; y < desc.Height; y += step[pass])
        if (DGifGetLine(gif, row(y), desc.Width) == GIF_ERROR)
          FailWith("Cannot read the GIF pixels", gif);
  } else {
    for (int y = 0; y < desc.Height; ++y)
      if (DGifGetLine(gif, row(y), desc.Width) == GIF_ERROR)
        FailWith("Cannot read the GIF pixels", gif);
  }
  return frame;
}

// Which palette entries are dark; without any palette, entry 0 is taken for black. The
// transparent entry is never dark.
std::vector<uint8_t> DarkEntries(const ColorMapObject* map, int transparent) {
  std::vector<uint8_t> dark(256, 0);
  if (map) {
    for (int i = 0; i < map->ColorCount && i < 256; ++i) {
      const GifColorType& c = map->Colors[i];
      dark[static_cast<size_t>(i)] = 299 * c.Red + 587 * c.Green + 114 * c.Blue < 128000 ? 1 : 0;
    }
  } else {
    dark[0] = 1;
  }
  if (transparent >= 0 && transparent < 256) dark[static_cast<size_t>(transparent)] = 0;
  return dark;
}

}  // namespace

MonoBitmap DecodeGif(const std::string& bytes) {
  Reader reader{&bytes};
  int err = 0;
  GifFileType* opened = DGifOpen(&reader, ReadBytes, &err);
  if (!opened) throw GifError("Not a readable GIF: " + Reason(err));
  DecoderFile file(opened);
  GifFileType* gif = file.get();

  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) FailWith("Cannot read the GIF", gif);
    if (type == TERMINATE_RECORD_TYPE) throw GifError("The GIF holds no image");
    if (type == EXTENSION_RECORD_TYPE) {
      transparent = ReadExtension(gif, transparent);
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;

    if (DGifGetImageDesc(gif) == GIF_ERROR) FailWith("Cannot read the GIF image header", gif);
    const GifImageDesc& desc = gif->Image;
    if (desc.Width <= 0 || desc.Height <= 0 || desc.Left < 0 || desc.Top < 0)
      throw GifError("The GIF image has no pixels");
    const size_t framePixels = static_cast<size_t>(desc.Width) * static_cast<size_t>(desc.Height);
    const int width = std::max(gif->SWidth, desc.Left + desc.Width);
    const int height = std::max(gif->SHeight, desc.Top + desc.Height);
    if (framePixels > kMaxPixels ||
        static_cast<size_t>(width) * static_cast<size_t>(height) > kMaxPixels)
      throw GifError("The GIF image is too large");

    const std::vector<GifPixelType> frame = ReadFrame(gif);
    const std::vector<uint8_t> dark =
        DarkEntries(desc.ColorMap ? desc.ColorMap : gif->SColorMap, transparent);
    MonoBitmap out(width, height);
    for (int y = 0; y < desc.Height; ++y) {
      const GifPixelType* src =
          frame.data() + static_cast<size_t>(y) * static_cast<size_t>(desc.Width);
      uint8_t* dst = out.bits.data() +
                     static_cast<size_t>(desc.Top + y) * static_cast<size_t>(width) + desc.Left;
      for (int x = 0; x < desc.Width; ++x) dst[x] = dark[src[x]];
    }
    return out;
  }
}

}  // namespace exam
