#include "colour/draw_transparent.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr RGBQUAD kWhite{255, 255, 255, 0};
constexpr RGBQUAD kBlack{0, 0, 0, 0};

COLORREF ColourOf(const BYTE* bgr) { return RGB(bgr[2], bgr[1], bgr[0]); }
COLORREF ColourOf(const RGBQUAD& q) { return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue); }

bool IsWhite(const BYTE* bgr) { return bgr[0] == 255 && bgr[1] == 255 && bgr[2] == 255; }

// Calls visit with each pixel of a 24-bit DIB, row by row.
template <typename Visit>
void EachPixel(TDib& dib, Visit visit) {
  const std::size_t stride = std::size_t((dib.Width() * 24 + 31) / 32 * 4);
  for (LONG y = 0; y < dib.Height(); ++y) {
    BYTE* row = dib.GetBits() + std::size_t(y) * stride;
    for (LONG x = 0; x < dib.Width(); ++x) visit(row + 3 * x);
  }
}

// True when the block holds every row its header announces.
bool HoldsItsRows(const TDib& dib) {
  const std::size_t stride = std::size_t((dib.Width() * dib.BitsPerPixel() + 31) / 32 * 4);
  return dib.Width() > 0 && dib.Height() > 0 && dib.BitsSize() >= stride * std::size_t(dib.Height());
}

// The two passes on the pixels of a 24-bit copy: a mask that is white where
// the key colour is, drawn with AND, then the picture with black there,
// drawn with OR.
void DrawKeyedPixels(TMemoryDC& mem, const RECT& dest, TDib& copy, COLORREF key) {
  std::vector<BYTE> saved(copy.GetBits(), copy.GetBits() + copy.BitsSize());
  EachPixel(copy, [&](BYTE* p) {
    const BYTE v = ColourOf(p) == key ? 255 : 0;
    p[0] = p[1] = p[2] = v;
  });
  mem.StretchDIBits(dest, copy, SRCAND);
  EachPixel(copy, [&](BYTE* p) {
    if (IsWhite(p)) p[0] = p[1] = p[2] = 0;
    else std::memcpy(p, &saved[std::size_t(p - copy.GetBits())], 3);
  });
  mem.StretchDIBits(dest, copy, SRCPAINT);
}

// The same two passes done on the colour table of a palette DIB.
void DrawKeyedTable(TMemoryDC& mem, const RECT& dest, TDib& copy, COLORREF key) {
  const std::size_t count = std::min<std::size_t>(copy.NumColors(), std::size_t(1) << copy.BitsPerPixel());
  auto* table = const_cast<RGBQUAD*>(copy.GetColors());  // the copy's own table
  std::vector<RGBQUAD> saved(table, table + count);
  for (std::size_t i = 0; i < count; ++i) table[i] = ColourOf(saved[i]) == key ? kWhite : kBlack;
  mem.StretchDIBits(dest, copy, SRCAND);
  for (std::size_t i = 0; i < count; ++i) table[i] = ColourOf(table[i]) == ColourOf(kWhite) ? kBlack : saved[i];
  mem.StretchDIBits(dest, copy, SRCPAINT);
}

void FillBackground(const TDC& dc, TDrawSize size, POINT origin, bool keep,
                    std::unique_ptr<TBitmap>& background, TMemoryDC& mem) {
  if (keep && !background) {
    background = std::make_unique<TBitmap>(size.Width, size.Height);
    TMemoryDC(*background).BitBlt(0, 0, CopyFromDC(dc, origin.x, origin.y, size.Width, size.Height));
  }
  mem.BitBlt(0, 0, keep ? background->Image()
                        : CopyFromDC(dc, origin.x, origin.y, size.Width, size.Height));
}
}  // namespace

void DrawTransparent(const TDC& dc, TDrawSize workSize, TDrawSize imageSize,
                     POINT backgroundOrigin, POINT imagePosition, COLORREF key,
                     bool keepBackground, bool transparent, std::unique_ptr<TBitmap>& work,
                     std::unique_ptr<TBitmap>& background, const TDib* dib) {
  if (!dib || !dib->IsOK()) return;
  if (!work) work = std::make_unique<TBitmap>(workSize.Width, workSize.Height);
  // The drawing layer is always true colour: no palette to realize.
  TMemoryDC mem(*work);
  mem.SetStretchBltMode(COLORONCOLOR);
  FillBackground(dc, workSize, backgroundOrigin, keepBackground, background, mem);

  const RECT dest{imagePosition.x, imagePosition.y, imagePosition.x + imageSize.Width,
                  imagePosition.y + imageSize.Height};
  if (!transparent) {
    mem.StretchDIBits(dest, *dib, SRCCOPY);
    return;
  }
  // The passes work on a copy, so the caller's DIB never changes; without
  // memory for it the DIB is not drawn.
  const WORD bits = dib->BitsPerPixel();
  HGLOBAL block = bits == 16 || bits == 32 ? DibTo24Bits(*dib) : nullptr;
  std::unique_ptr<TDib> copy = block ? std::make_unique<TDib>(block, AutoDelete)
                                     : std::make_unique<TDib>(*dib);
  if (!copy->IsOK() || !HoldsItsRows(*copy)) return;
  if (copy->BitsPerPixel() == 24) DrawKeyedPixels(mem, dest, *copy, key);
  else if (copy->BitsPerPixel() <= 8) DrawKeyedTable(mem, dest, *copy, key);
}
