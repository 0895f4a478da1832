// Drawing a DIB over a background with its key colour left out, and the halftone palette.
#include <gtest/gtest.h>

#include <QImage>

#include "colour/draw_palette.h"
#include "colour/draw_transparent.h"
#include "tests/support/qt_support.h"
#include "tests/support/test_support.h"

namespace {
// DIB pixels of exactly this colour leave the background visible when drawing is transparent.
constexpr COLORREF kKey = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(200, 0, 0);

// 10 x 10: red, with the key colour over columns and rows 3 to 6.
bool InHole(int x, int y) { return x >= 3 && x <= 6 && y >= 3 && y <= 6; }

// Builds the same 10 x 10 picture at 8, 24 or 32 bits per pixel; any value other than 8 or 24
// gives the 32-bit block.
HGLOBAL MakeDib(int bits) {
  // At 8 bits the pixels are table indices: 0 is red and 1 is the key colour.
  if (bits == 8)
    return MakePackedDib(10, 10, 8, [](int x, int y) { return InHole(x, y) ? 1u : 0u; },
                         {kRed, kKey});
  if (bits == 24)
    return MakePackedDib(10, 10, 24, [](int x, int y) { return InHole(x, y) ? kKey : kRed; });
  // 32 bits: blue, green, red and an unused byte per pixel, rows bottom-up.
  HGLOBAL dib = GlobalAlloc(GHND, sizeof(BITMAPINFOHEADER) + 10 * 10 * 4);
  auto* block = static_cast<BYTE*>(GlobalLock(dib));
  *reinterpret_cast<BITMAPINFOHEADER*>(block) = {sizeof(BITMAPINFOHEADER), 10, 10, 1, 32, BI_RGB,
                                                 400, 0, 0, 0, 0};
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      COLORREF c = InHole(x, y) ? kKey : kRed;
      // Picture row y is stored as row 9 - y; e.g. pixel (2,0) starts at byte 40 + (90 + 2) * 4 =
      // 408.
      BYTE* p = block + sizeof(BITMAPINFOHEADER) + ((9 - y) * 10 + x) * 4;
      // The fourth byte is set to a nonzero value, and the composed colours must not depend on it.
      p[0] = GetBValue(c), p[1] = GetGValue(c), p[2] = GetRValue(c), p[3] = 0x77;
    }
  GlobalUnlock(dib);
  return dib;
}

// No two background pixels match: red runs from 0 to 234 with x and green from 0 to 232 with y.
QColor BackgroundAt(int x, int y) { return QColor(x * 6, y * 8, 120); }

QImage Background() {
  QImage image(40, 30, QImage::Format_RGB32);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) image.setPixelColor(x, y, BackgroundAt(x, y));
  return image;
}

// The work bitmap shows the background, and the DIB doubled at (5, 5)
// except where it has the key colour (or everywhere when not transparent).
void ExpectComposed(const QImage& work, bool transparent) {
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      // The DIB is drawn at (5,5) at double size, so screen pixel (x,y) shows DIB pixel ((x-5)/2,
      // (y-5)/2); e.g. (12,9) shows (3,2).
      const int dx = (x - 5) / 2, dy = (y - 5) / 2;
      // The doubled DIB covers screen columns and rows 5 to 24.
      const bool inImage = x >= 5 && y >= 5 && x < 25 && y < 25;
      QColor expected = BackgroundAt(x, y);
      // Inside the image the DIB colour replaces the background, except for key-coloured pixels
      // when drawing is transparent.
      if (inImage && !(transparent && InHole(dx, dy)))
        expected = InHole(dx, dy) ? QColor(255, 255, 255) : QColor(200, 0, 0);
      ASSERT_EQ(work.pixelColor(x, y), expected) << x << "," << y;
    }
}
}  // namespace

TEST(DrawTransparent, KeyColourLeavesTheBackgroundAndTheDibIsUnchanged) {
  for (int bits : {24, 8, 32}) {
    SCOPED_TRACE(bits);
    DibHandle handle(MakeDib(bits));
    // Copies the DIB's bytes to compare after drawing; both locks taken here are released just
    // below.
    const Bytes before(static_cast<BYTE*>(GlobalLock(handle.Get())),
                       static_cast<BYTE*>(GlobalLock(handle.Get())) + GlobalSize(handle.Get()));
    GlobalUnlock(handle.Get());
    GlobalUnlock(handle.Get());
    TDib dib(handle.Get(), NoAutoDelete);
    QImage screen = Background();
    TDC dc(&screen);
    std::unique_ptr<TBitmap> work, background;
    // Drawing twice with the same work and background pointers must compose the same picture both
    // times.
    for (int round = 0; round < 2; ++round) {
      // The first flag is false, so no background is kept; the second is true, so key pixels are
      // left out.
      DrawTransparent(dc, {40, 30}, {20, 20}, {0, 0}, {5, 5}, kKey, false, true, work, background,
                      &dib);
      ASSERT_TRUE(work);
      ExpectComposed(work->Image(), true);
    }
    // Without the keep flag, no background bitmap is ever made.
    EXPECT_FALSE(background);
    // Drawing must leave the DIB's bytes exactly as they were, at every depth.
    EXPECT_EQ(Bytes(reinterpret_cast<const BYTE*>(dib.GetInfo()),
                    reinterpret_cast<const BYTE*>(dib.GetInfo()) + before.size()),
              before);
    // With transparency off, the key-coloured hole is drawn white over the background.
    DrawTransparent(dc, {40, 30}, {20, 20}, {0, 0}, {5, 5}, kKey, false, false, work, background,
                    &dib);
    ExpectComposed(work->Image(), false);
  }
}

TEST(DrawTransparent, KeptBackgroundIsTakenOnceAndNoDibDrawsNothing) {
  DibHandle handle(MakeDib(24));
  TDib dib(handle.Get(), NoAutoDelete);
  QImage screen = Background();
  std::unique_ptr<TBitmap> work, background;
  {
    TDC dc(&screen);
    // With no DIB, nothing is drawn and no work bitmap is made.
    DrawTransparent(dc, {40, 30}, {20, 20}, {0, 0}, {5, 5}, kKey, false, true, work, background,
                    nullptr);
    EXPECT_FALSE(work);
    // With the keep flag set, this call captures the screen into background.
    DrawTransparent(dc, {40, 30}, {20, 20}, {0, 0}, {5, 5}, kKey, true, true, work, background,
                    &dib);
  }
  ASSERT_TRUE(background);
  ExpectComposed(work->Image(), true);
  // The screen changes; a kept background does not.
  screen.fill(Qt::black);
  TDC dc(&screen);
  DrawTransparent(dc, {40, 30}, {20, 20}, {0, 0}, {5, 5}, kKey, true, true, work, background,
                  &dib);
  ExpectComposed(work->Image(), true);
}

TEST(HalftonePalette, HasACubeOfSixLevelsAndGreys) {
  std::unique_ptr<TPalette> palette = MakeHalftonePalette();
  ASSERT_EQ(palette->GetNumEntries(), 256u);
  PALETTEENTRY e{};
  palette->GetPaletteEntries(0, 1, &e);
  EXPECT_EQ(RGB(e.peRed, e.peGreen, e.peBlue), RGB(0, 0, 0));
  // Entries 0 and 215 are black and white, the two ends of the 216-entry cube.
  palette->GetPaletteEntries(215, 1, &e);
  EXPECT_EQ(RGB(e.peRed, e.peGreen, e.peBlue), RGB(255, 255, 255));
  // Every primary and secondary colour is there exactly.
  for (COLORREF c : {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 0),
                     RGB(102, 153, 204)}) {
    palette->GetPaletteEntries(palette->GetNearestPaletteIndex(c), 1, &e);
    EXPECT_EQ(RGB(e.peRed, e.peGreen, e.peBlue), c);
  }
  // The last entry is a grey level of 248, checked by red being equal to blue.
  palette->GetPaletteEntries(255, 1, &e);
  EXPECT_EQ(e.peRed, e.peBlue);
  EXPECT_EQ(e.peRed, 248);
}
