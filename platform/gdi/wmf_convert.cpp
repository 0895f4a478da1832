// Windows metafiles in enhanced form: each 16-bit record becomes the
// enhanced record that draws the same, the picture framed as the system's
// conversion frames it.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <QRect>
#include <QRegion>

#include "platform/gdi/emf_records.h"
#include "platform/gdi/metafile.h"

namespace {
// Writes enhanced records: type and size first, the size filled in at End.
class RecordWriter {
 public:
  void Begin(DWORD type) {
    Start = Bytes.size();
    u32(type);
    u32(0);
  }
  void End() {
    const DWORD size = DWORD(Bytes.size() - Start);
    std::memcpy(Bytes.data() + Start + 4, &size, 4);
    ++Count;
  }
  void u32(DWORD v) {
    for (int i = 0; i < 4; ++i) Bytes.push_back(BYTE(v >> (8 * i)));
  }
  void i32(LONG v) { u32(DWORD(v)); }
  void u16(WORD v) {
    Bytes.push_back(BYTE(v));
    Bytes.push_back(BYTE(v >> 8));
  }
  void bytes(const BYTE* p, std::size_t n) { Bytes.insert(Bytes.end(), p, p + n); }
  void pad() {
    while (Bytes.size() % 4) Bytes.push_back(0);
  }
  std::size_t size() const { return Bytes.size(); }
  std::size_t RecordStart() const { return Start; }
  // A record of 32-bit values.
  void Simple(DWORD type, std::initializer_list<LONG> values) {
    Begin(type);
    for (LONG v : values) i32(v);
    End();
  }

  std::vector<BYTE> Bytes;
  DWORD Count = 0;

 private:
  std::size_t Start = 0;
};

LONG s16(ByteCursor& in) { return std::int16_t(in.u16le()); }

// The 16-bit records' parameters come last-first: read n of them into order.
std::array<LONG, 9> Reversed(ByteCursor& in, int n) {
  std::array<LONG, 9> v{};
  for (int i = n - 1; i >= 0; --i) v[i] = s16(in);
  return v;
}

constexpr std::size_t kMaxRegionRects = 4096;
constexpr LONG kStockBlackBrush = LONG(0x80000004);
constexpr LONG R2_NOT = 6, RGN_COPY = 5;

// The rectangles of the scans that start at word first, their number at
// word countAt; false when a scan leaves the record or its two counts of
// coordinates differ.
bool ReadScans(const std::vector<LONG>& w, std::size_t countAt, std::size_t first,
               std::vector<QRect>& rects) {
  if (first > w.size()) return false;
  const std::size_t scans = WORD(w[countAt]);
  std::size_t at = first;
  for (std::size_t i = 0; i < scans; ++i) {
    if (at + 3 > w.size()) return false;
    const std::size_t xs = WORD(w[at]);
    if (xs % 2 || at + 3 + xs >= w.size() || w[at + 3 + xs] != w[at]) return false;
    const LONG top = w[at + 1], bottom = w[at + 2];
    for (std::size_t k = 0; k < xs; k += 2) {
      if (rects.size() >= kMaxRegionRects) return false;
      const QRect r(QPoint(w[at + 3 + k], top), QPoint(w[at + 4 + k] - 1, bottom - 1));
      if (!r.isEmpty()) rects.push_back(r);
    }
    at += 4 + xs;
  }
  return true;
}

// A region object's rectangles in logical units; empty when it holds none or
// cannot be read.
std::vector<QRect> ReadRegion16(ByteCursor in) {
  std::vector<LONG> w;
  while (in.remaining() >= 2) w.push_back(s16(in));
  std::vector<QRect> rects;
  // The usual layout counts its scans in word 5 and starts them at word 11;
  // some writers keep the object count in one word, moving both back by one.
  for (auto [countAt, first] : {std::pair<std::size_t, std::size_t>{5, 11}, {4, 10}}) {
    rects.clear();
    if (ReadScans(w, countAt, first, rects)) return rects;
  }
  rects.clear();
  // Some writers store a rectangular region as its rectangle alone, in the
  // order of the rectangle records: bottom, right, top, left.
  if (w.size() == 4) {
    const QRect r(QPoint(w[3], w[2]), QPoint(w[1] - 1, w[0] - 1));
    if (!r.isEmpty()) rects.push_back(r);
  }
  return rects;
}

// The band of the region within width and height of its edge.
std::vector<QRect> RegionFrame(const std::vector<QRect>& rects, LONG width, LONG height) {
  QRegion region;
  for (const QRect& r : rects) region += r;
  const int w = std::clamp<LONG>(width, 1, 0x7FFF), h = std::clamp<LONG>(height, 1, 0x7FFF);
  const QRegion inner = region & region.translated(w, 0) & region.translated(-w, 0) &
                        region.translated(0, h) & region.translated(0, -h);
  const QRegion frame = region - inner;
  return std::vector<QRect>(frame.begin(), frame.end());
}

class Converter {
 public:
  Converter(const TReferenceDevice& device, const METAFILEPICT* picture,
            std::set<WORD>* skipped = nullptr)
      : Device(device), Picture(picture), Skipped(skipped) {}
  std::vector<BYTE> Convert(ByteCursor in);

 private:
  bool Record(WORD function, ByteCursor& in);
  bool Drawing(WORD function, ByteCursor& in);
  bool Objects(WORD function, ByteCursor& in);
  bool Text(WORD function, ByteCursor& in);
  bool Bitmap(WORD function, ByteCursor& in);
  bool Regions(WORD function, ByteCursor& in);
  bool FloodFill(WORD function, ByteCursor& in);
  void RegionPath(const std::vector<QRect>& rects);
  void FillRegion(const std::vector<QRect>& rects, LONG brush, LONG rop2);
  void SelectClipRegion(const std::vector<QRect>* rects);
  const std::vector<QRect>* RegionAt(WORD slot) const;
  void Header(RECTL frame, SIZEL pixels);
  void Prologue(bool hasWindow, SIZEL pixels);
  void Points(DWORD type, ByteCursor& in, DWORD count);
  int NewSlot();
  void Blit(DWORD rop, QRect dest, QRect source, ByteCursor& dib);
  void BlitFrom(DWORD rop, QRect dest, QRect source, ByteCursor& rest, bool oldBitmap);
  bool PackedDib(ByteCursor in, DWORD& cbBmi) const;

  const TReferenceDevice& Device;
  const METAFILEPICT* Picture;
  std::set<WORD>* Skipped;
  RecordWriter Out;
  std::vector<bool> Slots;
  std::map<WORD, std::vector<QRect>> RegionSlots;  // the regions' rectangles, logical units
  QPointF WindowOrg, ViewportOrg;
  bool FramesWindow = false;
};

void Converter::Header(RECTL frame, SIZEL pixels) {
  Out.Begin(emr::HEADER);
  Out.i32(0);
  Out.i32(0);
  Out.i32(pixels.cx - 1);
  Out.i32(pixels.cy - 1);
  Out.i32(frame.left);
  Out.i32(frame.top);
  Out.i32(frame.right);
  Out.i32(frame.bottom);
  Out.u32(ENHMETA_SIGNATURE);
  Out.u32(0x10000);
  Out.u32(0);  // bytes and records: filled in at the end
  Out.u32(0);
  Out.u16(WORD(std::min<std::size_t>(Slots.size() + 1, 0xFFFF)));
  Out.u16(0);
  Out.u32(0);
  Out.u32(0);
  Out.u32(0);
  Out.i32(Device.Pixels.cx);
  Out.i32(Device.Pixels.cy);
  Out.i32(Device.Millimeters.cx);
  Out.i32(Device.Millimeters.cy);
  Out.End();
}

// The picture's window is mapped onto the frame; without a window the
// records play in the device's own pixels.
void Converter::Prologue(bool hasWindow, SIZEL pixels) {
  FramesWindow = hasWindow;
  if (!hasWindow) return;
  Out.Simple(emr::SETMAPMODE, {MM_ANISOTROPIC});
  Out.Simple(emr::SETVIEWPORTEXTEX, {pixels.cx, pixels.cy});
}

bool HasWindowExtent(ByteCursor in) {
  while (in.remaining() >= 6) {
    const std::size_t start = in.position();
    const std::uint64_t words = in.u32le();
    const WORD function = in.u16le();
    if (function == 0x020C) return true;
    if (words < 3 || words * 2 > in.remaining() + 6) return false;
    in.seek(start + std::size_t(words) * 2);
  }
  return false;
}

std::vector<BYTE> Converter::Convert(ByteCursor in) {
  const WORD type = in.u16le(), headerWords = in.u16le();
  in.skip(2 + 4);
  const WORD objects = in.u16le();
  in.skip(4 + 2);
  if (in.failed() || (type != 1 && type != 2) || headerWords != 9) return {};
  Slots.assign(objects, false);
  // The frame in hundredths of a millimetre and in the device's pixels.
  RECTL frame;
  SIZEL pixels;
  if (Picture && (Picture->mm == MM_ANISOTROPIC || Picture->mm == MM_ISOTROPIC) &&
      Picture->xExt > 0 && Picture->yExt > 0) {
    frame = {0, 0, Picture->xExt, Picture->yExt};
  } else {
    frame = {0, 0, Device.Millimeters.cx * 100, Device.Millimeters.cy * 100};
  }
  // Rounded as the size of the picture is, so the viewport fills it exactly.
  pixels = {LONG(std::llround(double(frame.right) * Device.Pixels.cx / std::max(1.0, Device.Millimeters.cx * 100.0))),
            LONG(std::llround(double(frame.bottom) * Device.Pixels.cy / std::max(1.0, Device.Millimeters.cy * 100.0)))};
  Header(frame, pixels);
  Prologue(HasWindowExtent(ByteCursor(in.here(), in.remaining())), pixels);
  while (in.remaining() >= 6) {
    const std::size_t start = in.position();
    const std::uint64_t words = in.u32le();
    const WORD function = in.u16le();
    // A record shorter than its own header or reaching beyond the file ends the picture.
    if (words < 3 || words * 2 > in.remaining() + 6 || function == 0) break;
    ByteCursor params(in.here(), std::size_t(words) * 2 - 6);
    if (!Record(function, params)) break;
    in.seek(start + std::size_t(words) * 2);
  }
  Out.Simple(emr::EOF_, {0, 16, 20});
  const DWORD bytes = DWORD(Out.size()), records = Out.Count;
  std::memcpy(Out.Bytes.data() + 48, &bytes, 4);
  std::memcpy(Out.Bytes.data() + 52, &records, 4);
  return std::move(Out.Bytes);
}

bool Converter::Record(WORD function, ByteCursor& in) {
  using namespace emr;
  // With the window mapped onto the frame the viewport is the frame's; the
  // file's own mapping mode and viewport records have no say then.
  const bool viewport = function == 0x0103 || function == 0x020D || function == 0x020E ||
                        function == 0x0211 || function == 0x0412;
  if (FramesWindow && viewport) return true;
  switch (function) {
    case 0x001E: Out.Simple(SAVEDC, {}); return true;
    case 0x0127: Out.Simple(RESTOREDC, {s16(in)}); return !in.failed();
    case 0x0102: Out.Simple(SETBKMODE, {in.u16le()}); return !in.failed();
    case 0x0103: Out.Simple(SETMAPMODE, {in.u16le()}); return !in.failed();
    case 0x0104: Out.Simple(SETROP2, {in.u16le()}); return !in.failed();
    case 0x0106: Out.Simple(SETPOLYFILLMODE, {in.u16le()}); return !in.failed();
    case 0x012E: Out.Simple(SETTEXTALIGN, {in.u16le()}); return !in.failed();
    case 0x0201: Out.Simple(SETBKCOLOR, {LONG(in.u32le())}); return !in.failed();
    case 0x0108: Out.Simple(SETTEXTCHAREXTRA, {s16(in)}); return !in.failed();
    case 0x020A: {
      const auto v = Reversed(in, 2);  // extra space, number of breaks
      if (in.failed()) return false;
      Out.Simple(SETTEXTJUSTIFICATION, {v[0], v[1]});
      return true;
    }
    case 0x0209: Out.Simple(SETTEXTCOLOR, {LONG(in.u32le())}); return !in.failed();
  }
  if (function == 0x020B || function == 0x020D || function == 0x020F || function == 0x0211) {
    const auto v = Reversed(in, 2);  // x, y
    if (in.failed()) return false;
    const bool window = function == 0x020B || function == 0x020F;
    QPointF& origin = window ? WindowOrg : ViewportOrg;
    const QPointF p(v[0], v[1]);
    origin = function == 0x020B || function == 0x020D ? p : origin + p;
    Out.Simple(window ? SETWINDOWORGEX : SETVIEWPORTORGEX, {LONG(origin.x()), LONG(origin.y())});
    return true;
  }
  if (function == 0x020C || function == 0x020E || function == 0x0220) {
    const auto v = Reversed(in, 2);
    if (in.failed()) return false;
    const DWORD type = function == 0x020C ? SETWINDOWEXTEX : function == 0x020E ? SETVIEWPORTEXTEX : OFFSETCLIPRGN;
    Out.Simple(type, {v[0], v[1]});
    return true;
  }
  if (function == 0x0410 || function == 0x0412) {
    const auto v = Reversed(in, 4);  // xNum, xDenom, yNum, yDenom
    if (in.failed()) return false;
    Out.Simple(function == 0x0410 ? SCALEWINDOWEXTEX : SCALEVIEWPORTEXTEX, {v[0], v[1], v[2], v[3]});
    return true;
  }
  return Drawing(function, in);
}

void Converter::Points(DWORD type, ByteCursor& in, DWORD count) {
  Out.Begin(type);
  for (int i = 0; i < 4; ++i) Out.i32(0);  // bounds
  Out.u32(count);
  for (DWORD i = 0; i < count; ++i) {
    Out.u16(in.u16le());
    Out.u16(in.u16le());
  }
  Out.End();
}

bool Converter::Drawing(WORD function, ByteCursor& in) {
  using namespace emr;
  switch (function) {
    case 0x012A: case 0x012B: case 0x012C: case 0x0228: case 0x0429:
      return Regions(function, in);
    case 0x0419: case 0x0548:
      return FloodFill(function, in);
    case 0x0213:
    case 0x0214: {
      const auto v = Reversed(in, 2);
      if (in.failed()) return false;
      Out.Simple(function == 0x0213 ? LINETO : MOVETOEX, {v[0], v[1]});
      return true;
    }
    case 0x0415: case 0x0416: case 0x0418: case 0x041B: {
      const auto v = Reversed(in, 4);  // left, top, right, bottom
      if (in.failed()) return false;
      const DWORD type = function == 0x0415 ? EXCLUDECLIPRECT
                         : function == 0x0416 ? INTERSECTCLIPRECT
                         : function == 0x0418 ? ELLIPSE : RECTANGLE;
      Out.Simple(type, {v[0], v[1], v[2], v[3]});
      return true;
    }
    case 0x061C: {
      const auto v = Reversed(in, 6);  // left, top, right, bottom, width, height
      if (in.failed()) return false;
      Out.Simple(ROUNDRECT, {v[0], v[1], v[2], v[3], v[4], v[5]});
      return true;
    }
    case 0x0817: case 0x081A: case 0x0830: {
      const auto v = Reversed(in, 8);  // box, start, end
      if (in.failed()) return false;
      Out.Simple(function == 0x0817 ? ARC : function == 0x081A ? PIE : CHORD,
                 {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]});
      return true;
    }
    case 0x041F: {
      const DWORD colour = in.u32le();
      const auto v = Reversed(in, 2);
      if (in.failed()) return false;
      Out.Simple(SETPIXELV, {v[0], v[1], LONG(colour)});
      return true;
    }
    case 0x0324:
    case 0x0325: {
      const WORD count = in.u16le();
      if (in.failed() || std::size_t(count) * 4 > in.remaining()) return false;
      Points(function == 0x0324 ? POLYGON16 : POLYLINE16, in, count);
      return true;
    }
    case 0x0538: {
      const WORD polys = in.u16le();
      if (in.failed() || std::size_t(polys) * 2 > in.remaining()) return false;
      std::vector<DWORD> counts(polys);
      DWORD total = 0;
      for (DWORD& n : counts) total += n = in.u16le();
      if (std::uint64_t(total) * 4 > in.remaining()) return false;
      Out.Begin(POLYPOLYGON16);
      for (int i = 0; i < 4; ++i) Out.i32(0);
      Out.u32(polys);
      Out.u32(total);
      for (DWORD n : counts) Out.u32(n);
      for (DWORD i = 0; i < 2 * total; ++i) Out.u16(in.u16le());
      Out.End();
      return true;
    }
  }
  return Objects(function, in);
}

const std::vector<QRect>* Converter::RegionAt(WORD slot) const {
  const auto found = RegionSlots.find(slot);
  return found == RegionSlots.end() ? nullptr : &found->second;
}

// The region's rectangles as the path of the device context.
void Converter::RegionPath(const std::vector<QRect>& rects) {
  Out.Simple(emr::BEGINPATH, {});
  Out.Begin(emr::POLYPOLYGON);
  for (int i = 0; i < 4; ++i) Out.i32(0);  // bounds
  Out.u32(DWORD(rects.size()));
  Out.u32(DWORD(rects.size() * 4));
  for (std::size_t i = 0; i < rects.size(); ++i) Out.u32(4);
  for (const QRect& r : rects) {
    const LONG right = r.x() + r.width(), bottom = r.y() + r.height();
    for (LONG v : {LONG(r.x()), LONG(r.y()), right, LONG(r.y()), right, bottom, LONG(r.x()), bottom})
      Out.i32(v);
  }
  Out.End();
  Out.Simple(emr::ENDPATH, {});
}

// Fills the region with the brush of a handle (0: the selected one) and,
// when given, a raster operation of its own.
void Converter::FillRegion(const std::vector<QRect>& rects, LONG brush, LONG rop2) {
  using namespace emr;
  Out.Simple(SAVEDC, {});
  if (brush) Out.Simple(SELECTOBJECT, {brush});
  if (rop2) Out.Simple(SETROP2, {rop2});
  RegionPath(rects);
  Out.Simple(FILLPATH, {0, 0, 0, 0});
  Out.Simple(RESTOREDC, {-1});
}

void Converter::SelectClipRegion(const std::vector<QRect>* rects) {
  // Without a region the clipping ends.
  if (!rects) {
    Out.Simple(emr::EXTSELECTCLIPRGN, {0, RGN_COPY});
    return;
  }
  RegionPath(*rects);
  Out.Simple(emr::SELECTCLIPPATH, {RGN_COPY});
}

// Region records name the region first, then the brush and the frame's
// height and width.
bool Converter::Regions(WORD function, ByteCursor& in) {
  const WORD regionSlot = in.u16le();
  const bool brushed = function == 0x0228 || function == 0x0429;
  const WORD brushSlot = brushed ? in.u16le() : 0;
  const LONG height = function == 0x0429 ? s16(in) : 0;
  const LONG width = function == 0x0429 ? s16(in) : 0;
  if (in.failed()) return false;
  const std::vector<QRect>* region = RegionAt(regionSlot);
  if (function == 0x012C) {
    SelectClipRegion(region);
    return true;
  }
  if (!region || (brushed && brushSlot >= Slots.size())) return true;
  switch (function) {
    case 0x012B: FillRegion(*region, 0, 0); break;
    case 0x012A: FillRegion(*region, kStockBlackBrush, R2_NOT); break;
    case 0x0228: FillRegion(*region, brushSlot + 1, 0); break;
    default: FillRegion(RegionFrame(*region, width, height), brushSlot + 1, 0); break;
  }
  return true;
}

// Flood fills end in the colour and the start point; some writers put the
// mode word of the extended form before plain ones too.
bool Converter::FloodFill(WORD function, ByteCursor& in) {
  const bool extended = function == 0x0548;
  const std::size_t size = in.remaining();
  if (size < (extended ? 10u : 8u)) return false;
  const LONG mode = extended ? in.u16le() : 0;  // 0 fills up to a border colour, 1 a surface
  in.skip(size - 8 - (extended ? 2 : 0));
  const DWORD colour = in.u32le();
  const LONG y = s16(in), x = s16(in);
  Out.Simple(emr::EXTFLOODFILL, {x, y, LONG(colour), mode});
  return true;
}

int Converter::NewSlot() {
  const auto free = std::find(Slots.begin(), Slots.end(), false);
  if (free == Slots.end()) return -1;
  *free = true;
  return int(free - Slots.begin());
}

bool Converter::Objects(WORD function, ByteCursor& in) {
  using namespace emr;
  if (function == 0x012D || function == 0x01F0) {
    const WORD slot = in.u16le();
    if (in.failed()) return false;
    if (slot >= Slots.size()) return true;
    if (function == 0x01F0) {
      Slots[slot] = false;
      RegionSlots.erase(slot);
    } else if (const std::vector<QRect>* region = RegionAt(slot)) {
      SelectClipRegion(region);  // selecting a region clips to it
      return true;
    }
    Out.Simple(function == 0x012D ? SELECTOBJECT : DELETEOBJECT, {slot + 1});
    return true;
  }
  // Every object record takes a slot, also those drawn as something simpler.
  const bool creates = function == 0x02FA || function == 0x02FC || function == 0x02FB ||
                       function == 0x00F7 || function == 0x0142 || function == 0x01F9 ||
                       function == 0x06FF;
  if (!creates) return Text(function, in);
  const int slot = NewSlot();
  if (slot < 0) return true;
  const LONG handle = slot + 1;
  switch (function) {
    case 0x02FA: {
      const WORD style = in.u16le();
      const LONG width = s16(in);
      in.skip(2);
      const DWORD colour = in.u32le();
      Out.Simple(CREATEPEN, {handle, style, width, 0, LONG(colour)});
      return !in.failed();
    }
    case 0x02FC: {
      const WORD style = in.u16le();
      const DWORD colour = in.u32le();
      const WORD hatch = in.u16le();
      Out.Simple(CREATEBRUSHINDIRECT, {handle, style, LONG(colour), hatch});
      return !in.failed();
    }
    case 0x02FB: {
      std::array<LONG, 5> v;
      for (LONG& x : v) x = s16(in);  // height, width, escapement, orientation, weight
      BYTE flags[8];
      for (BYTE& b : flags) b = in.u8();
      if (in.failed()) return false;
      Out.Begin(EXTCREATEFONTINDIRECTW);
      Out.i32(handle);
      for (LONG x : v) Out.i32(x);
      Out.bytes(flags, 8);
      for (int i = 0, end = 0; i < 32; ++i) {
        const BYTE c = end ? 0 : in.u8();
        end |= c == 0;
        Out.u16(c);
      }
      Out.End();
      return true;
    }
    case 0x0142: {
      in.skip(4);  // style and colour usage
      DWORD cbBmi = 0;
      if (!PackedDib(in, cbBmi)) return true;  // the slot stays taken, empty
      const DWORD cbBits = DWORD(in.remaining()) - cbBmi;
      Out.Begin(CREATEDIBPATTERNBRUSHPT);
      Out.i32(handle);
      Out.u32(0);
      Out.u32(32);
      Out.u32(cbBmi);
      Out.u32(32 + cbBmi);
      Out.u32(cbBits);
      Out.bytes(in.here(), in.remaining());
      Out.pad();
      Out.End();
      return true;
    }
    case 0x01F9:
      // An old device-dependent pattern: grey of average weight.
      Out.Simple(CREATEBRUSHINDIRECT, {handle, 0, 0x808080, 0});
      return true;
    case 0x06FF:
      RegionSlots[WORD(slot)] = ReadRegion16(in);
      Out.Simple(CREATEPALETTE, {handle, 0x300});  // the slot's object, played as nothing
      return true;
    default:
      // Palettes: held so that their slots are taken.
      Out.Simple(CREATEPALETTE, {handle, 0x300});
      return true;
  }
}

// The size of a packed DIB's header, masks and colour table.
bool Converter::PackedDib(ByteCursor in, DWORD& cbBmi) const {
  const DWORD headerSize = in.u32le();
  in.skip(8 + 2);
  const WORD bitCount = in.u16le();
  const DWORD compression = in.u32le();
  in.skip(12);
  DWORD colours = in.u32le();
  if (in.failed() || headerSize < 40 || headerSize > in.remaining() + 36) return false;
  if (bitCount <= 8) colours = colours && colours < (1u << bitCount) ? colours : 1u << bitCount;
  const std::uint64_t masks = compression == BI_BITFIELDS && headerSize == 40 ? 12 : 0;
  const std::uint64_t size = headerSize + masks + std::uint64_t(colours) * 4;
  if (size > in.remaining() + 36) return false;
  cbBmi = DWORD(size);
  return true;
}

// A blit from the DIB that ends the record, or with the brush alone when
// the record carries none.
void Converter::Blit(DWORD rop, QRect dest, QRect source, ByteCursor& dib) {
  DWORD cbBmi = 0;
  const bool hasDib = dib.remaining() > 0 && PackedDib(dib, cbBmi);
  Out.Begin(hasDib ? emr::STRETCHBLT : emr::BITBLT);
  for (int i = 0; i < 4; ++i) Out.i32(0);
  for (LONG v : {dest.x(), dest.y(), dest.width(), dest.height()}) Out.i32(v);
  Out.u32(rop);
  Out.i32(source.x());
  Out.i32(source.y());
  for (float v : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) Out.u32(std::bit_cast<DWORD>(v));
  Out.u32(0);  // background colour
  Out.u32(0);  // colour usage
  const DWORD offBmi = hasDib ? 108 : 0;
  const DWORD cbBits = hasDib ? DWORD(dib.remaining()) - cbBmi : 0;
  for (DWORD v : {offBmi, cbBmi, offBmi ? offBmi + cbBmi : 0, cbBits}) Out.u32(v);
  if (hasDib) {
    Out.i32(source.width());
    Out.i32(source.height());
    Out.bytes(dib.here(), dib.remaining());
    Out.pad();
  }
  Out.End();
}

// An old device-dependent bitmap (monochrome or 24-bit, rows top first,
// padded to 16 bits) as a packed DIB; empty for any other layout.
std::vector<BYTE> DibFromBitmap16(ByteCursor in) {
  in.skip(2);  // type
  const LONG width = s16(in), height = s16(in), widthBytes = s16(in);
  const BYTE planes = in.u8(), bits = in.u8();
  const std::uint64_t stride = (std::uint64_t(width) * bits + 31) / 32 * 4;
  if (in.failed() || planes != 1 || (bits != 1 && bits != 24) || width <= 0 || height <= 0 ||
      widthBytes < LONG((std::uint64_t(width) * bits + 7) / 8) ||
      std::uint64_t(widthBytes) * height > in.remaining())
    return {};
  RecordWriter dib;
  for (LONG v : {40, width, height}) dib.i32(v);
  dib.u16(1);
  dib.u16(bits);
  for (int i = 0; i < 6; ++i) dib.u32(0);
  if (bits == 1) {
    dib.u32(0x000000);  // 0 draws black, 1 white
    dib.u32(0xFFFFFF);
  }
  const BYTE* rows = in.here();
  for (LONG y = height - 1; y >= 0; --y) {
    dib.bytes(rows + std::size_t(y) * widthBytes, std::size_t(stride) <= std::size_t(widthBytes) ? stride : widthBytes);
    dib.pad();
  }
  return std::move(dib.Bytes);
}

void Converter::BlitFrom(DWORD rop, QRect dest, QRect source, ByteCursor& rest, bool oldBitmap) {
  if (!oldBitmap || rest.remaining() == 0) {
    Blit(rop, dest, source, rest);
    return;
  }
  const std::vector<BYTE> dib = DibFromBitmap16(rest);
  if (dib.empty()) return;
  ByteCursor converted(dib.data(), dib.size());
  Blit(rop, dest, source, converted);
}

bool Converter::Bitmap(WORD function, ByteCursor& in) {
  // Records that change nothing on a white bitmap, and unknown ones, are skipped.
  // Blits from an old device-dependent bitmap have the layout of their DIB
  // forms; only the bitmap at their end differs.
  const bool oldBitmap = function == 0x0922 || function == 0x0B23;
  if (oldBitmap) function = function == 0x0922 ? 0x0940 : 0x0B41;
  if (function != 0x061D && function != 0x0940 && function != 0x0B41 && function != 0x0F43 &&
      function != 0x0D33) {
    if (Skipped) Skipped->insert(function);
    return true;
  }
  const std::size_t size = in.remaining();
  const DWORD rop = function == 0x0D33 ? 0xCC0020 : in.u32le();
  std::array<LONG, 9> v{};
  switch (function) {
    case 0x061D:  // PatBlt: x, y, width, height
      v = Reversed(in, 4);
      if (in.failed()) return false;
      Blit(rop, QRect(v[0], v[1], v[2], v[3]), QRect(), in);
      return true;
    case 0x0940: {  // DibBitBlt: destination x, y, width, height, [reserved,] source x, y
      // Without a bitmap the record holds a reserved word before the destination.
      const int n = size == 18 ? 7 : 6;
      v = Reversed(in, n);
      if (in.failed()) return false;
      BlitFrom(rop, QRect(v[0], v[1], v[2], v[3]), QRect(v[n - 2], v[n - 1], v[2], v[3]), in,
               oldBitmap);
      return true;
    }
    case 0x0B41: {  // DibStretchBlt: destination x, y, w, h, [reserved,] source x, y, w, h
      const int n = size == 22 ? 9 : 8;
      v = Reversed(in, n);
      if (in.failed()) return false;
      BlitFrom(rop, QRect(v[0], v[1], v[2], v[3]), QRect(v[n - 4], v[n - 3], v[n - 2], v[n - 1]),
               in, oldBitmap);
      return true;
    }
  }
  // StretchDIBits and SetDIBitsToDevice: the source's y counts from the bottom.
  if (function == 0x0F43) {
    in.skip(2);  // colour usage
    v = Reversed(in, 8);  // dest x, y, w, h, source x, y, w, h
  } else {
    in.skip(2 + 2 + 2);  // usage, scan count, first scan
    const auto d = Reversed(in, 6);  // dest x, y, width, height, source x, y
    v = {d[0], d[1], d[2], d[3], d[4], d[5], d[2], d[3]};
  }
  DWORD cbBmi = 0;
  if (in.failed() || !PackedDib(in, cbBmi)) return !in.failed();
  Out.Begin(emr::STRETCHDIBITS);
  for (int i = 0; i < 4; ++i) Out.i32(0);
  for (LONG x : {v[0], v[1], v[4], v[5], v[6], v[7]}) Out.i32(x);
  for (DWORD x : {DWORD(80), cbBmi, 80 + cbBmi, DWORD(in.remaining()) - cbBmi, DWORD(0), rop}) Out.u32(x);
  Out.i32(v[2]);
  Out.i32(v[3]);
  Out.bytes(in.here(), in.remaining());
  Out.pad();
  Out.End();
  return true;
}

bool Converter::Text(WORD function, ByteCursor& in) {
  if (function != 0x0521 && function != 0x0A32) return Bitmap(function, in);
  LONG x = 0, y = 0, count = 0;
  DWORD options = 0;
  std::array<LONG, 4> box{};
  if (function == 0x0521) {
    count = in.u16le();
    const std::size_t textAt = in.position();
    in.skip((count + 1) & ~1);
    y = s16(in);
    x = s16(in);
    in.seek(textAt);
  } else {
    y = s16(in);
    x = s16(in);
    count = in.u16le();
    options = in.u16le();
    for (int i = 0; (options & 6) && i < 4; ++i) box[i] = s16(in);  // left, top, right, bottom
  }
  if (in.failed() || std::size_t(count) > in.remaining()) return false;
  const BYTE* text = in.here();
  in.skip((count + 1) & ~1);
  const bool spacing = function == 0x0A32 && in.remaining() >= std::size_t(count) * 2;
  const DWORD textBytes = DWORD(count) * 2;
  const DWORD offDx = spacing ? 76 + ((textBytes + 3) & ~3u) : 0;
  Out.Begin(emr::EXTTEXTOUTW);
  for (int i = 0; i < 4; ++i) Out.i32(0);
  Out.u32(1);
  Out.u32(0);
  Out.u32(0);
  for (LONG v : {x, y, count, LONG(76), LONG(options), box[0], box[1], box[2], box[3], LONG(offDx)})
    Out.i32(v);
  for (LONG i = 0; i < count; ++i) Out.u16(text[i]);
  Out.pad();
  for (LONG i = 0; spacing && i < count; ++i) Out.i32(s16(in));
  Out.End();
  return true;
}
}  // namespace

HENHMETAFILE SetWinMetaFileBits(UINT size, const BYTE* data, const TReferenceDevice* device,
                                const METAFILEPICT* picture) {
  if (!data) return nullptr;
  const TReferenceDevice screen = device ? *device : ScreenReferenceDevice();
  std::vector<BYTE> bytes = Converter(screen, picture).Convert(ByteCursor(data, size));
  if (bytes.empty()) return nullptr;
  return TEnhMetaFile::FromBytes(std::move(bytes)).release();
}

std::set<WORD> SkippedWinMetaFileRecords(UINT size, const BYTE* data) {
  std::set<WORD> skipped;
  const TReferenceDevice device{{1024, 768}, {271, 203}};
  Converter(device, nullptr, &skipped).Convert(ByteCursor(data, size));
  return skipped;
}
