// The pad's one-bit GIF, including GIFs from other writers and bad input (its base64: util's
// tests).
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <random>

#include "answers/gif_codec.h"

namespace exam {

namespace {

MonoBitmap Pattern(int w, int h, unsigned seed) {
  MonoBitmap b(w, h);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.setBlack(x, y, rng() % 3 == 0);
  return b;
}

TEST(Gif, RoundTripOfSeveralSizes) {
  const std::pair<int, int> sizes[] = {{1, 1},   {2, 1},     {1, 64},   {7, 3},
                                       {64, 64}, {310, 175}, {333, 20}, {1000, 3}};
  unsigned seed = 1;
  for (const auto& [w, h] : sizes) {
    const MonoBitmap b = Pattern(w, h, seed++);
    const std::string gif = EncodeGif(b);
    EXPECT_EQ(gif.substr(0, 6), "GIF87a");
    const MonoBitmap back = DecodeGif(gif);
    EXPECT_EQ(back.width, w);
    EXPECT_EQ(back.height, h);
    EXPECT_EQ(back.bits, b.bits) << w << "x" << h;
  }
  MonoBitmap allBlack(20, 10);
  for (auto& bit : allBlack.bits) bit = 1;
  EXPECT_EQ(DecodeGif(EncodeGif(allBlack)).bits, allBlack.bits);
}

TEST(Gif, EncodeRefusesWhatGifCannotHold) {
  EXPECT_THROW(EncodeGif(MonoBitmap()), GifError);
  EXPECT_THROW(EncodeGif(MonoBitmap(65536, 1)), GifError);
  MonoBitmap wrong(4, 4);
  wrong.bits.resize(3);
  EXPECT_THROW(EncodeGif(wrong), GifError);
}

// A GIF written by giflib with choices our encoder never makes.
struct ForeignGif {
  int screenW = 0, screenH = 0;
  int left = 0, top = 0, w = 0, h = 0;
  bool interlace = false;
  bool localMap = false;
  int transparent = -1;
  std::vector<GifColorType> colors;
  std::vector<GifPixelType> pixels;  // w * h
};

int Append(GifFileType* gif, const GifByteType* data, int n) {
  static_cast<std::string*>(gif->UserData)
      ->append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
  return n;
}

std::string Write(const ForeignGif& f) {
  std::string out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, Append, &err);
  EXPECT_NE(gif, nullptr);
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(f.colors.size()), f.colors.data());
  EGifSetGifVersion(gif, true);
  EXPECT_EQ(EGifPutScreenDesc(gif, f.screenW, f.screenH, 8, 0, f.localMap ? nullptr : map), GIF_OK);
  if (f.transparent >= 0) {
    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, f.transparent};
    GifByteType ext[4];
    const size_t len = EGifGCBToExtension(&gcb, ext);
    EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(len), ext), GIF_OK);
  }
  EXPECT_EQ(EGifPutImageDesc(gif, f.left, f.top, f.w, f.h, f.interlace, f.localMap ? map : nullptr),
            GIF_OK);
  // giflib takes the lines in file order; an interlaced image goes out pass by pass.
  std::vector<int> order;
  if (f.interlace) {
    const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int p = 0; p < 4; ++p)
      for (int y = start[p]; y < f.h; y += step[p]) order.push_back(y);
  } else {
    for (int y = 0; y < f.h; ++y) order.push_back(y);
  }
  for (int y : order) {
    std::vector<GifPixelType> line(f.pixels.begin() + y * f.w, f.pixels.begin() + (y + 1) * f.w);
    EXPECT_EQ(EGifPutLine(gif, line.data(), f.w), GIF_OK);
  }
  EXPECT_EQ(EGifCloseFile(gif, &err), GIF_OK);
  GifFreeMapObject(map);
  return out;
}

TEST(Gif, DecodesOtherWritersGifs) {
  // Palette: white, black, red (dark), yellow (light).
  const std::vector<GifColorType> colors = {{255, 255, 255}, {0, 0, 0}, {200, 0, 0}, {255, 255, 0}};
  for (bool interlace : {false, true}) {
    for (bool localMap : {false, true}) {
      ForeignGif f;
      f.screenW = 12;
      f.screenH = 20;
      f.left = 3;
      f.top = 5;
      f.w = 6;
      f.h = 11;
      f.interlace = interlace;
      f.localMap = localMap;
      f.transparent = 2;
      f.colors = colors;
      for (int i = 0; i < f.w * f.h; ++i)
        f.pixels.push_back(static_cast<GifPixelType>((i * 7 + i / 5) % 4));
      const MonoBitmap b = DecodeGif(Write(f));
      ASSERT_EQ(b.width, 12);
      ASSERT_EQ(b.height, 20);
      for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 12; ++x) {
          bool black = false;
          if (x >= 3 && x < 9 && y >= 5 && y < 16)
            black = f.pixels[static_cast<size_t>((y - 5) * 6 + (x - 3))] == 1;  // 2 is transparent
          EXPECT_EQ(b.black(x, y), black)
              << x << "," << y << " interlace " << interlace << " local " << localMap;
        }
      }
    }
  }
}

TEST(Gif, ImageReachingBeyondTheScreenWidensIt) {
  ForeignGif f;
  f.screenW = 2;
  f.screenH = 2;
  f.left = 1;
  f.top = 1;
  f.w = 3;
  f.h = 2;
  f.colors = {{0, 0, 0}, {255, 255, 255}};
  f.pixels = {0, 1, 0, 1, 0, 1};
  const MonoBitmap b = DecodeGif(Write(f));
  EXPECT_EQ(b.width, 4);
  EXPECT_EQ(b.height, 3);
  EXPECT_TRUE(b.black(1, 1));
  EXPECT_FALSE(b.black(2, 1));
  EXPECT_TRUE(b.black(3, 1));
  EXPECT_TRUE(b.black(2, 2));
  EXPECT_FALSE(b.black(0, 0));
}

TEST(Gif, BadInputGivesAnErrorNotACrash) {
  const std::string good = EncodeGif(Pattern(40, 30, 3));
  EXPECT_THROW(DecodeGif(""), GifError);
  EXPECT_THROW(DecodeGif("GIF89a"), GifError);
  EXPECT_THROW(DecodeGif("not a gif at all, just text"), GifError);
  // Screen and trailer only: no image.
  EXPECT_THROW(DecodeGif(std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14)), GifError);
  // A huge screen is refused before anything is allocated for it.
  std::string huge = good;
  huge[6] = huge[7] = huge[8] = huge[9] = '\xff';
  EXPECT_THROW(DecodeGif(huge), GifError);
  // Every cut of a good GIF either fails cleanly or reads (once the pixels are complete).
  for (size_t n = 0; n < good.size(); ++n) {
    try {
      const MonoBitmap b = DecodeGif(good.substr(0, n));
      EXPECT_EQ(b.width, 40);
    } catch (const GifError&) {
    }
  }
  // Random bytes behind a GIF header, and good GIFs with bytes flipped.
  std::mt19937 rng(11);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes;
    if (round % 2 == 0) {
      bytes = "GIF89a";
      const size_t n = rng() % 200;
      for (size_t i = 0; i < n; ++i) bytes += static_cast<char>(rng());
    } else {
      bytes = good;
      for (int k = 0; k < 3; ++k) bytes[rng() % bytes.size()] = static_cast<char>(rng());
    }
    try {
      DecodeGif(bytes);
    } catch (const GifError&) {
    }
  }
}

}  // namespace

}  // namespace exam
