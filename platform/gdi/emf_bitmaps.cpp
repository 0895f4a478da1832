// Bitmap records of the enhanced-metafile player: device-independent
// bitmaps stored in the records, stretched and combined by raster operation.
#include <algorithm>
#include <cstring>

#include "platform/core/dib.h"
#include "platform/core/global_memory.h"
#include "platform/gdi/emf_player.h"
#include "platform/gdi/emf_records.h"
#include "platform/gdi/gdi.h"

namespace {
constexpr std::uint64_t kMaxRecordPixels = std::uint64_t(1) << 26;
constexpr DWORD kBitmapInfoBytes = 40;

struct BitmapFields {
  LONG width = 0, height = 0;
  WORD bitCount = 0;
  DWORD compression = 0, colours = 0, headerSize = 0;
};

// The header of a record's bitmap, when it describes a layout we can draw and
// the record holds every row it announces.
bool ReadBitmapFields(ByteCursor in, DWORD cbBits, BitmapFields& f) {
  f.headerSize = in.u32le();
  f.width = in.i32le();
  f.height = in.i32le();
  in.skip(2);
  f.bitCount = in.u16le();
  f.compression = in.u32le();
  in.skip(12);
  f.colours = in.u32le();
  if (in.failed() || f.headerSize < kBitmapInfoBytes || f.width <= 0 || f.height == 0 ||
      f.height == LONG(0x80000000))
    return false;
  if (f.compression != BI_RGB && !(f.compression == BI_BITFIELDS && (f.bitCount == 16 || f.bitCount == 32)))
    return false;
  if (f.bitCount != 1 && f.bitCount != 4 && f.bitCount != 8 && f.bitCount != 16 &&
      f.bitCount != 24 && f.bitCount != 32)
    return false;
  const std::uint64_t rows = std::uint64_t(std::abs(std::int64_t(f.height)));
  const std::uint64_t stride = (std::uint64_t(f.width) * f.bitCount + 31) / 32 * 4;
  if (std::uint64_t(f.width) * rows > kMaxRecordPixels || stride * rows > cbBits) return false;
  if (f.bitCount > 8) f.colours = 0;
  else if (f.colours == 0 || f.colours > (1u << f.bitCount)) f.colours = 1u << f.bitCount;
  return true;
}

QPainter::CompositionMode RasterMode(DWORD rop) {
  switch (rop) {
    case 0x8800C6: return QPainter::RasterOp_SourceAndDestination;     // SRCAND
    case 0xEE0086: return QPainter::RasterOp_SourceOrDestination;      // SRCPAINT
    case 0x660046: return QPainter::RasterOp_SourceXorDestination;     // SRCINVERT
    case 0x330008: return QPainter::RasterOp_NotSource;                // NOTSRCCOPY
    case 0x440328: return QPainter::RasterOp_SourceAndNotDestination;  // SRCERASE
    case 0x1100A6: return QPainter::RasterOp_NotSourceAndNotDestination;  // NOTSRCERASE
    case 0xBB0226: return QPainter::RasterOp_NotSourceOrDestination;      // MERGEPAINT
    default: return QPainter::CompositionMode_SourceOver;
  }
}
}  // namespace

QImage TEmfPlayer::RecordDib(DWORD offBmi, DWORD cbBmi, DWORD offBits, DWORD cbBits) const {
  const std::size_t size = Current->Size;
  if (std::uint64_t(offBmi) + cbBmi > size || std::uint64_t(offBits) + cbBits > size ||
      cbBmi < kBitmapInfoBytes)
    return {};
  const BYTE* record = Metafile.Data().data() + Current->Offset;
  BitmapFields f;
  if (!ReadBitmapFields(ByteCursor(record + offBmi, cbBmi), cbBits, f)) return {};
  // A packed DIB of our own: 40-byte header, masks, colour table, rows. Parts
  // of the table the record does not hold stay zero (black).
  const DWORD masks = f.compression == BI_BITFIELDS ? 12 : 0;
  const std::size_t tableBytes = std::size_t(f.colours) * 4;
  const std::size_t block = kBitmapInfoBytes + masks + tableBytes + cbBits;
  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, block);
  if (!handle) return {};
  TDib dib(handle, AutoDelete);
  auto* out = static_cast<BYTE*>(GlobalLock(handle));
  GlobalUnlock(handle);
  std::memcpy(out, record + offBmi, kBitmapInfoBytes);
  BITMAPINFOHEADER header;
  std::memcpy(&header, out, sizeof header);
  header.biSize = kBitmapInfoBytes;
  header.biHeight = std::abs(f.height);
  header.biClrUsed = f.colours;
  std::memcpy(out, &header, sizeof header);
  const std::size_t extra = std::min<std::size_t>(masks + tableBytes, cbBmi - kBitmapInfoBytes);
  // Masks of a longer header sit inside it, right after the first 40 bytes.
  std::memcpy(out + kBitmapInfoBytes, record + offBmi + kBitmapInfoBytes, extra);
  if (f.headerSize > kBitmapInfoBytes && f.headerSize <= cbBmi && !masks) {
    const std::size_t table = std::min<std::size_t>(tableBytes, cbBmi - f.headerSize);
    std::memset(out + kBitmapInfoBytes, 0, tableBytes);
    std::memcpy(out + kBitmapInfoBytes, record + offBmi + f.headerSize, table);
  }
  std::memcpy(out + kBitmapInfoBytes + masks + tableBytes, record + offBits, cbBits);
  QImage image = DibToQImage(dib);
  return f.height < 0 ? image.mirrored(false, true) : image;
}

void TEmfPlayer::DrawImage(const QRectF& dest, const QImage& image, const QRectF& source,
                           DWORD rop) {
  if (image.isNull() || dest.normalized().isEmpty()) return;
  // A negative extent mirrors the picture.
  QImage picture = image.copy(source.toRect()).mirrored(dest.width() < 0, dest.height() < 0);
  Painter.save();
  Painter.setCompositionMode(RasterMode(rop));
  Painter.drawImage(dest.normalized(), picture);
  Painter.restore();
}

bool TEmfPlayer::PlayBitmap(DWORD type, ByteCursor& in) {
  using namespace emr;
  switch (type) {
    case STRETCHDIBITS: return StretchDib(in);
    case BITBLT: return Blit(in, false);
    case STRETCHBLT: return Blit(in, true);
    default: return SetDibToDevice(in);
  }
}

bool TEmfPlayer::StretchDib(ByteCursor& in) {
  in.skip(16);
  LONG v[6];
  for (LONG& x : v) x = in.i32le();  // xDest, yDest, xSrc, ySrc, cxSrc, cySrc
  const DWORD offBmi = in.u32le(), cbBmi = in.u32le(), offBits = in.u32le(), cbBits = in.u32le();
  in.skip(4);
  const DWORD rop = in.u32le();
  const LONG cxDest = in.i32le(), cyDest = in.i32le();
  if (in.failed()) return false;
  const QImage image = RecordDib(offBmi, cbBmi, offBits, cbBits);
  // The source's y counts from the bitmap's bottom row.
  const QRectF source(v[2], image.height() - v[3] - v[5], v[4], v[5]);
  DrawImage(QRectF(v[0], v[1], cxDest, cyDest), image, source, rop);
  return true;
}

bool TEmfPlayer::SetDibToDevice(ByteCursor& in) {
  in.skip(16);
  LONG v[6];
  for (LONG& x : v) x = in.i32le();  // xDest, yDest, xSrc, ySrc, cxSrc, cySrc
  const DWORD offBmi = in.u32le(), cbBmi = in.u32le(), offBits = in.u32le(), cbBits = in.u32le();
  if (in.failed()) return false;
  const QImage image = RecordDib(offBmi, cbBmi, offBits, cbBits);
  const QRectF source(v[2], image.height() - v[3] - v[5], v[4], v[5]);
  DrawImage(QRectF(v[0], v[1], v[4], v[5]), image, source, 0xCC0020);
  return true;
}

bool TEmfPlayer::Blit(ByteCursor& in, bool stretch) {
  in.skip(16);
  const QRectF dest(in.i32le(), in.i32le(), in.i32le(), in.i32le());
  const DWORD rop = in.u32le();
  const QPointF src = ReadPoint(in, false);
  in.skip(24 + 4 + 4);  // source transform, background colour, colour usage
  const DWORD offBmi = in.u32le(), cbBmi = in.u32le(), offBits = in.u32le(), cbBits = in.u32le();
  QSizeF srcSize = dest.size();
  if (stretch) srcSize = QSizeF(in.i32le(), in.i32le());
  if (in.failed()) return false;
  if (cbBmi == 0) {
    PatternBlit(dest, rop);
    return true;
  }
  DrawImage(dest, RecordDib(offBmi, cbBmi, offBits, cbBits), QRectF(src, srcSize), rop);
  return true;
}

void TEmfPlayer::PatternBlit(const QRectF& dest, DWORD rop) {
  Painter.save();
  QBrush brush = State.brush.brush;
  switch (rop) {
    case 0x000042: brush = QBrush(Qt::black); break;  // BLACKNESS
    case 0xFF0062: brush = QBrush(Qt::white); break;  // WHITENESS
    case 0x550009:                                    // DSTINVERT
      Painter.setCompositionMode(QPainter::RasterOp_NotDestination);
      brush = QBrush(Qt::black);
      break;
    case 0x5A0049: Painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination); break;
    case 0xAA0029: Painter.restore(); return;  // the destination itself
  }
  Painter.fillRect(dest.normalized(), brush);
  Painter.restore();
}
