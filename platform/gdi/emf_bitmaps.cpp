// Bitmap records of the enhanced-metafile player: device-independent
// bitmaps stored in the records, stretched and combined by raster operation.
#include <algorithm>
#include <QLinearGradient>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>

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

// 32-bit rows whose fourth byte is a premultiplied alpha, as blending records carry them.
QImage PremultipliedImage(const BYTE* bits, LONG width, LONG height) {
  const int rows = std::abs(height);
  QImage image(width, rows, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return image;
  for (int r = 0; r < rows; ++r) {
    const BYTE* in = bits + std::size_t(r) * width * 4;
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(height < 0 ? r : rows - 1 - r));
    for (LONG x = 0; x < width; ++x, in += 4) {
      const int a = in[3];
      out[x] = qRgba(std::min<int>(in[2], a), std::min<int>(in[1], a), std::min<int>(in[0], a), a);
    }
  }
  return image;
}

// A rectangle stored as origin and extent (or the extent alone), each
// value read in the file's order.
QRectF ReadOriginAndSize(ByteCursor& in, bool sizeOnly = false) {
  const double x = sizeOnly ? 0 : in.i32le();
  const double y = sizeOnly ? 0 : in.i32le();
  const double width = in.i32le();
  const double height = in.i32le();
  return QRectF(x, y, width, height);
}

// The operation by its index, the third byte of a raster-operation code.
QPainter::CompositionMode RasterMode(DWORD rop) {
  switch ((rop >> 16) & 0xFF) {
    case 0x88: return QPainter::RasterOp_SourceAndDestination;     // SRCAND
    case 0xEE: return QPainter::RasterOp_SourceOrDestination;      // SRCPAINT
    case 0x66: return QPainter::RasterOp_SourceXorDestination;     // SRCINVERT
    case 0x33: return QPainter::RasterOp_NotSource;                // NOTSRCCOPY
    case 0x44: return QPainter::RasterOp_SourceAndNotDestination;  // SRCERASE
    case 0x11: return QPainter::RasterOp_NotSourceAndNotDestination;  // NOTSRCERASE
    case 0xBB: return QPainter::RasterOp_NotSourceOrDestination;      // MERGEPAINT
    default: return QPainter::CompositionMode_SourceOver;
  }
}

double Cross(QPointF a, QPointF b, QPointF q) {
  return (b.x() - a.x()) * (q.y() - a.y()) - (q.x() - a.x()) * (b.y() - a.y());
}

// A triangle shaded between the colours of its corners pixel by pixel (each
// pixel's centre weighs the corners), over the box of device pixels;
// transparent outside the triangle.
QImage ShadedTriangle(const std::array<QPointF, 3>& p, const std::array<QColor, 3>& c,
                      const QRect& box) {
  QImage out(box.size(), QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  const double area = Cross(p[0], p[1], p[2]);
  if (area == 0 || out.isNull()) return out;
  auto mix = [&](double w0, double w1, double w2, int (QColor::*channel)() const) {
    return std::clamp(int(std::lround(w0 * (c[0].*channel)() + w1 * (c[1].*channel)() +
                                      w2 * (c[2].*channel)())), 0, 255);
  };
  for (int y = 0; y < box.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < box.width(); ++x) {
      const QPointF q(box.x() + x + 0.5, box.y() + y + 0.5);
      const double w0 = Cross(p[1], p[2], q) / area, w1 = Cross(p[2], p[0], q) / area;
      const double w2 = 1 - w0 - w1;
      if (w0 < 0 || w1 < 0 || w2 < 0) continue;
      row[x] = qRgb(mix(w0, w1, w2, &QColor::red), mix(w0, w1, w2, &QColor::green),
                    mix(w0, w1, w2, &QColor::blue));
    }
  }
  return out;
}

// The pixels connected to the seed that the test accepts, as a mask of the
// image's size (255 where filled), and their bounding box.
QImage FloodMask(const QImage& image, QPoint seed, const std::function<bool(QRgb)>& fills,
                 QRect& box) {
  QImage mask(image.size(), QImage::Format_Grayscale8);
  mask.fill(0);
  auto open = [&](int x, int y) {
    return !mask.constScanLine(y)[x] &&
           fills(reinterpret_cast<const QRgb*>(image.constScanLine(y))[x]);
  };
  std::vector<QPoint> todo{seed};
  while (!todo.empty()) {
    const QPoint q = todo.back();
    todo.pop_back();
    const int y = q.y();
    if (!open(q.x(), y)) continue;
    int left = q.x(), right = q.x();
    while (left > 0 && open(left - 1, y)) --left;
    while (right + 1 < image.width() && open(right + 1, y)) ++right;
    std::memset(mask.scanLine(y) + left, 255, std::size_t(right - left + 1));
    box |= QRect(left, y, right - left + 1, 1);
    // One seed for each run of open pixels above and below.
    for (int ny : {y - 1, y + 1}) {
      if (ny < 0 || ny >= image.height()) continue;
      for (int x = left; x <= right; ++x)
        if (open(x, ny) && (x == left || !open(x - 1, ny))) todo.push_back(QPoint(x, ny));
    }
  }
  return mask;
}
}  // namespace

QImage TEmfPlayer::RecordDib(DWORD offBmi, DWORD cbBmi, DWORD offBits, DWORD cbBits,
                              bool alpha) const {
  const std::size_t size = Current->Size;
  if (std::uint64_t(offBmi) + cbBmi > size || std::uint64_t(offBits) + cbBits > size ||
      cbBmi < kBitmapInfoBytes)
    return {};
  const BYTE* record = Metafile.Data().data() + Current->Offset;
  BitmapFields f;
  if (!ReadBitmapFields(ByteCursor(record + offBmi, cbBmi), cbBits, f)) return {};
  if (alpha && f.bitCount == 32 && f.compression == BI_RGB)
    return PremultipliedImage(record + offBits, f.width, f.height);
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

void TEmfPlayer::DrawImage(const QRectF& wanted, const QImage& image, const QRectF& source,
                           DWORD rop) {
  if (image.isNull() || wanted.normalized().isEmpty() || source.normalized().isEmpty()) return;
  // Only the part of the source inside the bitmap is drawn, where it would
  // have landed.
  const QRectF inside = source.normalized() & QRectF(image.rect());
  if (inside.isEmpty()) return;
  const double sx = wanted.width() / source.width(), sy = wanted.height() / source.height();
  const QRectF dest(wanted.x() + (inside.x() - source.x()) * sx, wanted.y() + (inside.y() - source.y()) * sy,
                    inside.width() * sx, inside.height() * sy);
  // A negative extent mirrors the picture.
  QImage picture = image.copy(inside.toRect()).mirrored(dest.width() < 0, dest.height() < 0);
  const QTransform device = DeviceTransform();
  const QRectF onDevice = device.mapRect(dest.normalized());
  if (picture.isNull() || !WithinDeviceLimit(onDevice)) return;
  const QRect target = onDevice.toAlignedRect();
  Painter.save();
  Painter.setCompositionMode(RasterMode(rop));
  if (device.type() <= QTransform::TxScale) {
    // Scaled here, drawn 1:1: the painter's own scaling of images misreads
    // memory at extreme ratios. A mapping that counts upwards mirrors too.
    picture = picture.mirrored(device.m11() < 0, device.m22() < 0);
    // Only the part that lands on the device is scaled.
    const QRect visible = target & QRect(0, 0, Painter.device()->width(), Painter.device()->height());
    if (!visible.isEmpty()) {
      const double sx = double(picture.width()) / target.width();
      const double sy = double(picture.height()) / target.height();
      const QRect part = QRectF((visible.x() - target.x()) * sx, (visible.y() - target.y()) * sy,
                                visible.width() * sx, visible.height() * sy)
                             .toAlignedRect();
      Painter.setTransform(QTransform());
      Painter.drawImage(visible.topLeft(), picture.copy(part).scaled(visible.size()));
    }
  } else {
    Painter.drawImage(dest.normalized(), picture);
  }
  Painter.restore();
}

bool TEmfPlayer::PlayBitmap(DWORD type, ByteCursor& in) {
  using namespace emr;
  switch (type) {
    case STRETCHDIBITS: return StretchDib(in);
    case SETDIBITSTODEVICE: return SetDibToDevice(in);
    case PLGBLT: return ParallelogramBlit(in);
    case GRADIENTFILL: return GradientFill(in);
    case EXTFLOODFILL: return FloodFill(in);
    default: return Blit(type, in);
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
  const QImage image = RecordDib(offBmi, cbBmi, offBits, cbBits, false);
  // The source's y counts from the bitmap's bottom row.
  const QRectF source(v[2], double(image.height()) - v[3] - v[5], v[4], v[5]);
  DrawImage(QRectF(v[0], v[1], cxDest, cyDest), image, source, rop);
  return true;
}

bool TEmfPlayer::SetDibToDevice(ByteCursor& in) {
  in.skip(16);
  LONG v[6];
  for (LONG& x : v) x = in.i32le();  // xDest, yDest, xSrc, ySrc, cxSrc, cySrc
  const DWORD offBmi = in.u32le(), cbBmi = in.u32le(), offBits = in.u32le(), cbBits = in.u32le();
  if (in.failed()) return false;
  const QImage image = RecordDib(offBmi, cbBmi, offBits, cbBits, false);
  const QRectF source(v[2], double(image.height()) - v[3] - v[5], v[4], v[5]);
  DrawImage(QRectF(v[0], v[1], v[4], v[5]), image, source, 0xCC0020);
  return true;
}

// BitBlt, StretchBlt, MaskBlt, AlphaBlend and TransparentBlt share their
// first fields; a blit without a source bitmap paints with the brush.
bool TEmfPlayer::Blit(DWORD type, ByteCursor& in) {
  using namespace emr;
  in.skip(16);
  const QRectF dest = ReadOriginAndSize(in);
  DWORD rop = in.u32le();
  const QPointF src = ReadPoint(in, false);
  in.skip(24 + 4 + 4);  // source transform, background colour, colour usage
  const DWORD offBmi = in.u32le(), cbBmi = in.u32le(), offBits = in.u32le(), cbBits = in.u32le();
  QSizeF srcSize = dest.size();
  if (type == STRETCHBLT || type == ALPHABLEND || type == TRANSPARENTBLT)
    srcSize = ReadOriginAndSize(in, true).size();
  QPoint maskAt;
  DWORD maskFields[4] = {};  // offset and size of the mask's header and bits
  if (type == MASKBLT) {
    maskAt = ReadPoint(in, false).toPoint();
    in.skip(4);  // colour usage
    for (DWORD& v : maskFields) v = in.u32le();
  }
  if (in.failed()) return false;
  if (cbBmi == 0) {
    if (type != ALPHABLEND && type != TRANSPARENTBLT) PatternBlit(dest, rop & 0xFFFFFF);
    return true;
  }
  QImage image = RecordDib(offBmi, cbBmi, offBits, cbBits, type == ALPHABLEND && (rop >> 24) & 1);
  Painter.save();
  if (type == ALPHABLEND) {
    // The blend function: constant opacity in its third byte.
    Painter.setOpacity(((rop >> 16) & 0xFF) / 255.0);
    rop = 0xCC0020;
  } else if (type == TRANSPARENTBLT) {
    // The field holds the colour that stays transparent.
    const QImage mask = image.createMaskFromColor(ColorOf(rop).rgb(), Qt::MaskOutColor);
    image = image.convertToFormat(QImage::Format_ARGB32);
    image.setAlphaChannel(mask.convertToFormat(QImage::Format_Grayscale8));
    rop = 0xCC0020;
  }
  if (type == MASKBLT) {
    const QImage maskImage = RecordDib(maskFields[0], maskFields[1], maskFields[2], maskFields[3], false);
    MaskedBlit(dest, image, QRectF(src, srcSize), maskImage, maskAt - src.toPoint(), rop);
  } else {
    DrawImage(dest, image, QRectF(src, srcSize), rop & 0xFFFFFF);
  }
  Painter.restore();
  return true;
}

// MaskBlt: where the mask holds white (its bit 1) the foreground operation
// of the code's low three bytes, elsewhere the background operation whose
// index is its high byte. Both are drawn, and each pixel taken from one of
// them by the mask drawn the same way (outside the clipping all three leave
// the device as it was); without a mask the foreground operation covers all.
void TEmfPlayer::MaskedBlit(const QRectF& dest, const QImage& image, const QRectF& source,
                            const QImage& mask, QPoint maskOffset, DWORD rop) {
  auto* device = dynamic_cast<QImage*>(Painter.device());
  const DWORD fore = rop & 0xFFFFFF, back = (rop >> 8) & 0xFF0000;
  if (!device || mask.isNull() || image.isNull()) {
    DrawImage(dest, image, source, fore);
    return;
  }
  const QRect box = DeviceTransform().mapRect(dest.normalized()).toAlignedRect() & device->rect();
  if (box.isEmpty()) return;
  // The mask laid over the source bitmap, white where the foreground goes.
  QImage aligned(image.size(), QImage::Format_RGB32);
  aligned.fill(Qt::black);
  {
    QPainter overlay(&aligned);
    overlay.drawImage(-maskOffset, mask);
  }
  const QImage before = device->copy(box);
  auto drawn = [&](const QImage& picture, DWORD op) {
    const DWORD index = (op >> 16) & 0xFF;
    if (index == 0x00 || index == 0xFF) {  // blackness and whiteness
      QImage solid(picture.size(), QImage::Format_RGB32);
      solid.fill(index ? Qt::white : Qt::black);
      DrawImage(dest, solid, source, 0xCC0020);
    } else if (index != 0xAA) {  // 0xAA keeps the destination
      DrawImage(dest, picture, source, op);
    }
    // Read as 32-bit pixels whatever the device's depth.
    const QImage result = device->copy(box).convertToFormat(QImage::Format_RGB32);
    Painter.save();
    Painter.setTransform(QTransform());
    Painter.setCompositionMode(QPainter::CompositionMode_Source);
    Painter.drawImage(box.topLeft(), before);
    Painter.restore();
    return result;
  };
  const QImage foreground = drawn(image, fore), background = drawn(image, back);
  const QImage where = drawn(aligned, 0xCC0020);
  QImage result = background.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < result.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(result.scanLine(y));
    const auto* f = reinterpret_cast<const QRgb*>(foreground.constScanLine(y));
    const auto* m = reinterpret_cast<const QRgb*>(where.constScanLine(y));
    for (int x = 0; x < result.width(); ++x)
      if (qGray(m[x]) >= 128) row[x] = f[x];
  }
  Painter.save();
  Painter.setTransform(QTransform());
  Painter.drawImage(box.topLeft(), result);
  Painter.restore();
}

bool TEmfPlayer::ParallelogramBlit(ByteCursor& in) {
  in.skip(16);
  QPointF corner[3];
  for (QPointF& p : corner) p = ReadPoint(in, false);
  const QRectF source = ReadOriginAndSize(in);
  in.skip(24 + 4 + 4);
  const DWORD offBmi = in.u32le(), cbBmi = in.u32le(), offBits = in.u32le(), cbBits = in.u32le();
  if (in.failed()) return false;
  const QImage image = RecordDib(offBmi, cbBmi, offBits, cbBits, false);
  const QRect inside = source.toRect() & image.rect();
  if (image.isNull() || inside != source.toRect() || inside.isEmpty()) return true;
  // The source's corners go to the upper-left, upper-right and lower-left points.
  const double w = source.width(), h = source.height();
  const QTransform onto((corner[1].x() - corner[0].x()) / w, (corner[1].y() - corner[0].y()) / w,
                        (corner[2].x() - corner[0].x()) / h, (corner[2].y() - corner[0].y()) / h,
                        corner[0].x(), corner[0].y());
  Painter.save();
  Painter.setTransform(onto * DeviceTransform());
  Painter.drawImage(QPointF(0, 0), image.copy(source.toRect()));
  Painter.restore();
  return true;
}

// Rectangles shaded along one axis, triangles between their three corners.
bool TEmfPlayer::GradientFill(ByteCursor& in) {
  in.skip(16);
  const DWORD vertices = in.u32le(), shapes = in.u32le(), mode = in.u32le();
  const std::uint64_t shapeBytes = mode == 2 ? 12 : 8;
  if (in.failed() || std::uint64_t(vertices) * 16 + shapes * shapeBytes > in.remaining())
    return false;
  std::vector<std::pair<QPointF, QColor>> v(vertices);
  for (auto& [point, colour] : v) {
    point = ReadPoint(in, false);
    const int r = in.u16le() >> 8, g = in.u16le() >> 8, b = in.u16le() >> 8;
    in.skip(2);
    colour = QColor(r, g, b);
  }
  Painter.save();
  Painter.setPen(Qt::NoPen);
  for (DWORD i = 0; i < shapes; ++i) {
    DWORD index[3] = {in.u32le(), in.u32le(), mode == 2 ? in.u32le() : 0};
    if (index[0] >= vertices || index[1] >= vertices || index[2] >= vertices) continue;
    const auto& a = v[index[0]];
    const auto& b = v[index[1]];
    if (mode == 2) {
      const auto& c = v[index[2]];
      ShadeTriangle({a.first, b.first, c.first}, {a.second, b.second, c.second});
    } else {
      const QPointF end = mode == 0 ? QPointF(b.first.x(), a.first.y()) : QPointF(a.first.x(), b.first.y());
      QLinearGradient shade(a.first, end);
      shade.setColorAt(0, a.second);
      shade.setColorAt(1, b.second);
      Painter.setBrush(shade);
      Painter.drawRect(QRectF(a.first, b.first).normalized());
    }
  }
  Painter.restore();
  return true;
}

void TEmfPlayer::ShadeTriangle(const std::array<QPointF, 3>& logical,
                               const std::array<QColor, 3>& colours) {
  const QTransform device = DeviceTransform();
  std::array<QPointF, 3> p;
  QPolygonF outline;
  for (int i = 0; i < 3; ++i) outline << (p[i] = device.map(logical[i]));
  if (!WithinDeviceLimit(outline.boundingRect())) return;
  const QRect box = outline.boundingRect().toAlignedRect() &
                    QRect(0, 0, Painter.device()->width(), Painter.device()->height());
  if (box.isEmpty()) return;
  Painter.save();
  Painter.setTransform(QTransform());
  Painter.drawImage(box.topLeft(), ShadedTriangle(p, colours, box));
  Painter.restore();
}

// Fills with the brush the pixels connected to the start point: those not of
// the colour, up to a border of it (mode 0), or those of the colour, its
// surface (mode 1).
bool TEmfPlayer::FloodFill(ByteCursor& in) {
  const QPointF start = ReadPoint(in, false);
  const COLORREF colour = in.u32le();
  const DWORD mode = in.u32le();
  if (in.failed()) return false;
  const auto* image = dynamic_cast<const QImage*>(Painter.device());
  const QPointF p = DeviceTransform().map(start);
  if (!image || image->depth() < 16 || !DeviceLimit().contains(p) ||
      State.brush.brush.style() == Qt::NoBrush)
    return true;
  const QPoint seed(int(std::floor(p.x())), int(std::floor(p.y())));
  if (!image->rect().contains(seed)) return true;
  // Pixels are compared as 32-bit values, and the colour as the device
  // stores it (a 16-bit device rounds it).
  QImage stored(1, 1, image->format());
  stored.fill(ColorOf(colour));
  const QRgb wanted = stored.convertToFormat(QImage::Format_RGB32).pixel(0, 0) & 0xFFFFFF;
  const bool surface = mode == 1;
  QRect box;
  const QImage mask = FloodMask(image->convertToFormat(QImage::Format_RGB32), seed, [&](QRgb pixel) {
    return ((pixel & 0xFFFFFF) == wanted) == surface;
  }, box);
  if (box.isEmpty()) return true;
  // The brush over the box, kept where the mask is set.
  QImage layer(box.size(), QImage::Format_ARGB32_Premultiplied);
  layer.fill(Qt::transparent);
  {
    QPainter brush(&layer);
    brush.setBrushOrigin(DeviceTransform().map(State.brushOrigin) - box.topLeft());
    brush.fillRect(layer.rect(), State.brush.brush);
  }
  for (int y = 0; y < box.height(); ++y) {
    const uchar* m = mask.constScanLine(box.y() + y) + box.x();
    auto* row = reinterpret_cast<QRgb*>(layer.scanLine(y));
    for (int x = 0; x < box.width(); ++x)
      if (!m[x]) row[x] = 0;
  }
  Painter.save();
  Painter.setTransform(QTransform());
  Painter.drawImage(box.topLeft(), layer);
  Painter.restore();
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
