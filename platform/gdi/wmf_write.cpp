// Enhanced metafiles as Windows metafiles: each enhanced record becomes the
// 16-bit records that draw the same. Windows metafiles know no world
// transforms, viewports or fixed mapping modes; the device context's whole
// mapping is folded into the window, which the reader maps onto the frame.
#include <QPainterPath>
#include <QRegion>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "platform/core/byte_writer.h"
#include "platform/gdi/emf_player.h"
#include "platform/gdi/emf_records.h"
#include "platform/gdi/metafile.h"

namespace {
// The high bit of an enhanced handle marks a stock object; Object strips it and hands the rest to
// SelectStock as an index.
constexpr DWORD kStockFlag = 0x80000000;
// GetWinMetaFileBits returns 0 when the written file has more bytes than this.
constexpr DWORD kMaxRecordWords = 0x7FFFFFFF;
// With mode 1, this is the only clipping mode for which a region is selected; an empty region
// under this mode ends the clipping.
constexpr LONG RGN_COPY = 5;

// The plane that 16-bit coordinates reach.
const QRectF k16BitReach(-32768, -32768, 65535, 65535);

// Clamps to ±1e9 first, so lround only sees values a long holds, and rounds before clamping to the
// 16-bit range. For example, 40000.6 rounds to 40001 and ends as 32767, and -2.5 rounds away from
// zero to -3.
std::int16_t Clamp16(double v) {
  return std::int16_t(std::clamp<double>(std::lround(std::clamp(v, -1e9, 1e9)), -32768, 32767));
}

// Writes 16-bit records: size in words first, filled in at End.
class WordWriter {
 public:
  // Only one record can be open at a time, because Start is a single offset: each Begin needs its
  // End before the next Begin.
  void Begin(WORD function) {
    Start = Bytes.size();
    u32(0);
    u16(function);
  }
  // The size counts the size field and function word too: Simple(f, {a, b}) is 4 + 2 + 4 bytes, or
  // 5 words. The padding keeps every record, and so the file, a whole number of words.
  void End() {
    if (Bytes.size() % 2) Bytes.push_back(0);
    const DWORD words = DWORD((Bytes.size() - Start) / 2);
    std::memcpy(Bytes.data() + Start, &words, 4);
    Largest = std::max(Largest, words);
  }
  // Little-endian: the low byte goes first.
  void u16(WORD v) {
    Bytes.push_back(BYTE(v));
    Bytes.push_back(BYTE(v >> 8));
  }
  // Rounds and clamps through Clamp16, so coordinates past ±32767 stick at the edge.
  void s16(double v) { u16(WORD(Clamp16(v))); }
  // The low word goes first.
  void u32(DWORD v) {
    u16(WORD(v));
    u16(WORD(v >> 16));
  }
  void bytes(const BYTE* p, std::size_t n) { Bytes.insert(Bytes.end(), p, p + n); }
  // A record of 16-bit values in the file's order.
  void Simple(WORD function, std::initializer_list<double> values) {
    Begin(function);
    for (double v : values) s16(v);
    End();
  }

  // Holds the whole file; Write reserves the first 18 bytes for the header and fills them in last.
  std::vector<BYTE> Bytes;
  // The longest record in words, for the header.
  DWORD Largest = 0;

 private:
  // Where the open record's size field sits.
  std::size_t Start = 0;
};

// Plays the enhanced records in order, keeping the device context's mapping and save stack, any
// path being built, and a table of object slots that the 16-bit records address by index.
// GetWinMetaFileBits builds one per call and calls Write once.
class Writer {
 public:
  explicit Writer(const TEnhMetaFile& metafile);
  std::vector<BYTE> Write();

 private:
  bool Record(const TEmfRecord& record, ByteCursor& in);
  bool State(DWORD type, ByteCursor& in);
  bool Mapping(DWORD type, ByteCursor& in);
  bool Shape(DWORD type, ByteCursor& in);
  bool Poly(DWORD type, ByteCursor& in);
  bool PathRecord(DWORD type, ByteCursor& in);
  bool Clip(DWORD type, ByteCursor& in);
  bool Object(DWORD type, ByteCursor& in);
  bool Text(ByteCursor& in);
  bool Bitmap(DWORD type, ByteCursor& in);
  void Window();
  WORD NewSlot();
  void FreeSlot(WORD slot);
  void Bind(DWORD handle, WORD slot);
  void SelectStock(DWORD index);
  void Polygons(const QList<QPolygonF>& polygons, bool closed);
  void SelectRegion(const QRegion& region);
  void Dib(ByteCursor record, DWORD offBmi, DWORD cbBmi, DWORD offBits, DWORD cbBits);

  // Referenced, not copied: the metafile must outlive the writer.
  const TEnhMetaFile& Metafile;
  // The record being handled. Text, bitmap and pattern-brush code read it again whole, because
  // their offsets count from the record's start.
  const TEmfRecord* Current = nullptr;
  WordWriter Out;
  TDcState Dc;
  // Copies of Dc for SAVEDC; RESTOREDC cuts the stack back to the restored entry.
  std::vector<TDcState> Saved;
  QSizeF PixelsPerMm;
  // Taken from the header's frame, which is in hundredths of a millimetre.
  QRectF Frame;  // reference-device pixels
  // The window last written, so Window writes only changes; RESTOREDC clears LastExt to force a
  // rewrite.
  QPointF LastOrg;
  QSizeF LastExt;
  // The index is the slot number in the 16-bit file, true while in use; its length becomes the
  // header's object count.
  std::vector<bool> Slots;
  // An entry goes when the handle is deleted or bound again.
  std::map<DWORD, WORD> Handles;  // enhanced handles onto slots
  // Between BEGINPATH and the record that ends the path, drawing goes into Path instead of the
  // output.
  bool InPath = false;
  QPainterPath Path;
};

// If any header size is zero or negative, 96 dots per inch is assumed. For example, 1920 pixels
// over 508 mm gives about 3.78 pixels per mm, so a frame 21000 hundredths wide spans 210 mm, or
// about 794 pixels.
Writer::Writer(const TEnhMetaFile& metafile) : Metafile(metafile) {
  const ENHMETAHEADER& h = metafile.Header();
  const bool sane = h.szlDevice.cx > 0 && h.szlDevice.cy > 0 && h.szlMillimeters.cx > 0 &&
                    h.szlMillimeters.cy > 0;
  PixelsPerMm = sane ? QSizeF(double(h.szlDevice.cx) / h.szlMillimeters.cx,
                              double(h.szlDevice.cy) / h.szlMillimeters.cy)
                     : QSizeF(96 / 25.4, 96 / 25.4);
  Frame = QRectF(QPointF(h.rclFrame.left * PixelsPerMm.width() / 100,
                         h.rclFrame.top * PixelsPerMm.height() / 100),
                 QPointF(h.rclFrame.right * PixelsPerMm.width() / 100,
                         h.rclFrame.bottom * PixelsPerMm.height() / 100));
}

// Reserves the header, writes the first window, converts records up to EOF or the first one whose
// parameters fail to read, then closes the file with an end record. What was written before a
// failure is kept.
std::vector<BYTE> Writer::Write() {
  Out.Bytes.resize(18);
  Window();
  for (const TEmfRecord& record : Metafile.Records()) {
    if (record.Type == emr::EOF_) break;
    Current = &record;
    ByteCursor in = Metafile.Parameters(record);
    if (!Record(record, in)) break;
  }
  // The end record has function 0 and no parameters: 3 words.
  Out.Simple(0, {});
  std::vector<BYTE>& b = Out.Bytes;
  // Fills the 18 reserved bytes: three fixed words, the file size, the slot count, the largest
  // record and a zero word.
  ByteWriter header(b.data(), 18);
  for (DWORD v : {1, 9, 0x300}) header.u16le(v);
  // Even by End's padding, so halving loses nothing.
  header.u32le(DWORD(b.size() / 2));
  // Counts every slot ever taken, not only those still in use.
  header.u16le(DWORD(std::min<std::size_t>(Slots.size(), 0xFFFF)));
  header.u32le(Out.Largest);
  header.u16le(0);
  return std::move(b);
}

// The window that maps logical units onto the frame as the device context
// maps them onto the device: written when it changes. Shears and rotations
// of a world transform have no place in it and are left out.
void Writer::Window() {
  // Only the scales m11 and m22 and the shifts dx and dy are used. For example, with m11 = 0.1, dx
  // = 50 and a frame from 0 to 800, ext is 8000 and org is -500, so the reader maps x onto 0 + (x
  // + 500) * 800 / 8000 = 0.1x + 50, just as t does.
  const QTransform t = Dc.world * PageTransformOf(Dc, PixelsPerMm);
  // A zero scale would divide by zero; the window written before stays.
  if (t.m11() == 0 || t.m22() == 0) return;
  const QSizeF ext(Frame.width() / t.m11(), Frame.height() / t.m22());
  const QPointF org((Frame.left() - t.dx()) / t.m11(), (Frame.top() - t.dy()) / t.m22());
  if (ext == LastExt && org == LastOrg) return;
  // The file stores y before x here.
  Out.Simple(0x020B, {org.y(), org.x()});
  Out.Simple(0x020C, {ext.height(), ext.width()});
  LastOrg = org;
  LastExt = ext;
}

// Returns false only when a handler could not read its parameters.
bool Writer::Record(const TEmfRecord& record, ByteCursor& in) {
  using namespace emr;
  switch (RecordGroup(record.Type)) {
    case Group::State: return State(record.Type, in);
    case Group::Mapping: return Mapping(record.Type, in);
    case Group::Shape: return Shape(record.Type, in);
    case Group::Poly: return Poly(record.Type, in);
    case Group::Path: return PathRecord(record.Type, in);
    case Group::Clip: return Clip(record.Type, in);
    case Group::Object: return Object(record.Type, in);
    case Group::Text:
      // The other text records are passed over.
      return record.Type == EXTTEXTOUTW || record.Type == EXTTEXTOUTA ? Text(in) : true;
    case Group::Bitmap: return Bitmap(record.Type, in);
    default: return true;  // what has no Windows-metafile form is left out
  }
}

// SAVEDC has no parameters; every other state record carries one 32-bit value, and
// SETTEXTJUSTIFICATION carries two.
bool Writer::State(DWORD type, ByteCursor& in) {
  using namespace emr;
  if (type == SAVEDC) {
    Saved.push_back(Dc);
    Out.Simple(0x001E, {});
    return true;
  }
  const LONG value = in.i32le();
  const LONG second = type == SETTEXTJUSTIFICATION ? in.i32le() : 0;
  if (in.failed()) return false;
  switch (type) {
    case RESTOREDC: {
      const LONG n = Saved.size();
      // A negative value counts back from the top, and a positive one counts from the bottom. With
      // 3 saved states, -1 gives index 2 and leaves 2 on the stack, while 1 gives index 0 and
      // empties it. An index out of range writes nothing.
      const LONG index = value < 0 ? n + value : value - 1;
      if (index < 0 || index >= n) return true;
      Dc = Saved[index];
      Saved.resize(index);
      // The same relative or absolute value goes to the reader, clamped to 16 bits.
      Out.Simple(0x0127, {double(value)});
      LastExt = QSizeF();  // the reader's window came back with the state: written anew
      Window();
      return true;
    }
    case SETBKMODE: Out.Simple(0x0102, {double(value)}); return true;
    case SETROP2: Out.Simple(0x0104, {double(value)}); return true;
    case SETPOLYFILLMODE: Out.Simple(0x0106, {double(value)}); return true;
    case SETTEXTALIGN: Out.Simple(0x012E, {double(value)}); return true;
    case SETTEXTCHAREXTRA: Out.Simple(0x0108, {double(value)}); return true;
    case SETTEXTJUSTIFICATION: Out.Simple(0x020A, {double(second), double(value)}); return true;
    // Kept only for Shape's arcs; nothing is written.
    case SETARCDIRECTION: Dc.arcDirection = value; return true;
    case SETBKCOLOR: case SETTEXTCOLOR:
      // Colour records carry the 32-bit colour as is.
      Out.Begin(type == SETBKCOLOR ? 0x0201 : 0x0209);
      Out.u32(DWORD(value));
      Out.End();
      return true;
  }
  return true;
}

// UpdateMapping changes Dc; Window then writes the window only if it moved.
bool Writer::Mapping(DWORD type, ByteCursor& in) {
  if (!UpdateMapping(Dc, type, in)) return false;
  Window();
  return true;
}

// Moves and lines set the current position, which the poly "-to" forms continue from; a pixel does
// not change it.
bool Writer::Shape(DWORD type, ByteCursor& in) {
  using namespace emr;
  if (type == MOVETOEX || type == LINETO || type == SETPIXELV) {
    const LONG x = in.i32le(), y = in.i32le();
    const DWORD colour = type == SETPIXELV ? in.u32le() : 0;
    if (in.failed()) return false;
    if (type != SETPIXELV) Dc.current = QPointF(x, y);
    // In a path, only moves and lines go into it; a pixel is dropped there.
    if (InPath) {
      if (type == MOVETOEX) Path.moveTo(x, y);
      if (type == LINETO) Path.lineTo(x, y);
    } else if (type == SETPIXELV) {
      Out.Begin(0x041F);
      Out.u32(colour);
      Out.s16(y);
      Out.s16(x);
      Out.End();
    } else {
      Out.Simple(type == MOVETOEX ? 0x0214 : 0x0213, {double(y), double(x)});
    }
    return true;
  }
  if (type == ANGLEARC || type == ARCTO) return true;  // left out
  LONG v[8] = {};
  // A rounded rectangle has a box and a corner size (6 values), rectangles and ellipses have a box
  // (4), and the arc forms have a box and two points (8).
  const int n = type == ROUNDRECT ? 6 : type == RECTANGLE || type == ELLIPSE ? 4 : 8;
  for (int i = 0; i < n; ++i) v[i] = in.i32le();
  if (in.failed()) return false;
  // The normalised box is used only for the path; the records below take the corners as read.
  const QRectF box = QRectF(QPointF(v[0], v[1]), QPointF(v[2], v[3])).normalized();
  // Only rectangles and ellipses join a path; the other shapes are dropped while one is open.
  if (InPath) {
    if (type == RECTANGLE) Path.addRect(box);
    if (type == ELLIPSE) Path.addEllipse(box);
    return true;
  }
  switch (type) {
    // The values are reversed: bottom, right, top, left.
    case RECTANGLE: Out.Simple(0x041B, {double(v[3]), double(v[2]), double(v[1]), double(v[0])}); break;
    case ELLIPSE: Out.Simple(0x0418, {double(v[3]), double(v[2]), double(v[1]), double(v[0])}); break;
    case ROUNDRECT:
      Out.Simple(0x061C, {double(v[5]), double(v[4]), double(v[3]), double(v[2]), double(v[1]),
                          double(v[0])});
      break;
    default: {
      // Windows metafiles draw arcs counter-clockwise: a clockwise one runs
      // from its end to its start.
      if (Dc.arcDirection == 2) {
        // Only the two radial points change places; the box stays.
        std::swap(v[4], v[6]);
        std::swap(v[5], v[7]);
      }
      // ARC and PIE have their own functions; any other eight-value shape takes the third.
      const WORD function = type == ARC ? 0x0817 : type == PIE ? 0x081A : 0x0830;
      Out.Simple(function, {double(v[7]), double(v[6]), double(v[5]), double(v[4]), double(v[3]),
                            double(v[2]), double(v[1]), double(v[0])});
    }
  }
  return true;
}

// Figures as polygons (filled and outlined) or poly-lines.
void Writer::Polygons(const QList<QPolygonF>& polygons, bool closed) {
  // Open figures each become a poly-line and a lone closed one a polygon, while several closed
  // figures go out as one poly-polygon so the fill mode decides holes. Every figure is cut to
  // 65535 points.
  if (!closed || polygons.size() == 1) {
    for (const QPolygonF& polygon : polygons) {
      Out.Begin(closed ? 0x0324 : 0x0325);
      // A figure of 70000 points writes 65535 as its count, and only those points follow.
      Out.u16(WORD(std::min<qsizetype>(polygon.size(), 0xFFFF)));
      for (qsizetype i = 0; i < std::min<qsizetype>(polygon.size(), 0xFFFF); ++i) {
        Out.s16(polygon[i].x());
        Out.s16(polygon[i].y());
      }
      Out.End();
    }
    return;
  }
  // Layout: the figure count, each figure's point count, then all points in order.
  const qsizetype count = std::min<qsizetype>(polygons.size(), 0xFFFF);
  Out.Begin(0x0538);
  Out.u16(WORD(count));
  for (qsizetype i = 0; i < count; ++i) Out.u16(WORD(std::min<qsizetype>(polygons[i].size(), 0xFFFF)));
  for (qsizetype i = 0; i < count; ++i)
    for (qsizetype k = 0; k < std::min<qsizetype>(polygons[i].size(), 0xFFFF); ++k) {
      Out.s16(polygons[i][k].x());
      Out.s16(polygons[i][k].y());
    }
  Out.End();
}

// ReadPolyShape builds the figure, starting "-to" forms at Dc.current.
bool Writer::Poly(DWORD type, ByteCursor& in) {
  const emr::PolyForm form = emr::PolyFormOf(type);
  QPainterPath shape;
  if (!ReadPolyShape(type, in, Dc.current, shape)) return false;
  // The shape is kept for the path instead of being written.
  if (InPath) {
    // The "-to" forms go on with the figure in hand.
    if (form.continues) Path.connectPath(shape);
    else Path.addPath(shape);
    return true;
  }
  // Qt flattens any curves into these polygons.
  Polygons(shape.toSubpathPolygons(), form.closed);
  // A move to Dc.current leaves the reader's current position where the enhanced one is, for a
  // following LINETO.
  if (form.continues) Out.Simple(0x0214, {Dc.current.y(), Dc.current.x()});
  return true;
}

// ENDPATH stops collecting but keeps Path for the fill, stroke or clip that uses it; ABORTPATH
// throws it away.
bool Writer::PathRecord(DWORD type, ByteCursor& in) {
  using namespace emr;
  switch (type) {
    case BEGINPATH:
      InPath = true;
      Path = QPainterPath();
      return true;
    case ENDPATH: InPath = false; return true;
    case CLOSEFIGURE: Path.closeSubpath(); return true;
    case ABORTPATH:
      InPath = false;
      Path = QPainterPath();
      return true;
    // The path is kept as it is.
    case FLATTENPATH: case WIDENPATH: return true;
  }
  // Every other path record uses the path up and ends path mode, also on a failed read.
  const QPainterPath shape = Path;
  Path = QPainterPath();
  InPath = false;
  if (type == SELECTCLIPPATH) {
    const DWORD mode = in.u32le();
    if (in.failed()) return false;
    // Only what 16-bit numbers reach: a region's rows cost memory.
    QPainterPath reach;
    reach.addRect(k16BitReach);
    QRegion region;
    // Each fill polygon is rounded to integers and added to the region.
    for (const QPolygonF& polygon : shape.intersected(reach).toFillPolygons())
      region += QRegion(polygon.toPolygon());
    // Other modes leave the clipping as it was.
    if (mode == DWORD(RGN_COPY) || mode == 1) SelectRegion(region);
    return true;
  }
  if (type == STROKEPATH) {
    // Drawn as poly-lines, so no brush fills them.
    Polygons(shape.toSubpathPolygons(), false);
    return true;
  }
  // Filled alone: outlined by no pen, the selected one coming back after.
  if (type == FILLPATH) {
    // Save, then a pen of style 5 (the style SelectStock gives the null pen) is made and selected.
    // After drawing, the restore brings the former pen back before the temporary one is deleted.
    Out.Simple(0x001E, {});
    Out.Simple(0x02FA, {5, 0, 0, 0, 0});
    const WORD pen = NewSlot();
    Out.Simple(0x012D, {double(pen)});
    Polygons(shape.toFillPolygons(), true);
    // -1 restores the save made just above.
    Out.Simple(0x0127, {-1});
    Out.Simple(0x01F0, {double(pen)});
    FreeSlot(pen);
    return true;
  }
  // The remaining path records draw filled and outlined with the selected pen.
  Polygons(shape.toFillPolygons(), true);
  return true;
}

// A region object of the rectangles (banded as QRegion bands them), held
// just long enough to clip to it.
void Writer::SelectRegion(const QRegion& region) {
  // Rectangles in a row with the same top and height form one scan; QRegion yields them band by
  // band.
  std::vector<std::vector<QRect>> scans;
  for (const QRect& r : region) {
    if (scans.empty() || scans.back().front().top() != r.top() ||
        scans.back().front().height() != r.height())
      scans.emplace_back();
    scans.back().push_back(r);
  }
  const QRect bounds = region.boundingRect();
  // Words 4 and 6 are filled in below, and word 5 is the scan count. Right and bottom are
  // exclusive: QRect(0, 0, 10, 5) has right() 9, so 10 is written.
  std::vector<WORD> words = {0, 6, 0, 0, 0, WORD(scans.size()), 0, WORD(Clamp16(bounds.left())),
                             WORD(Clamp16(bounds.top())), WORD(Clamp16(bounds.right() + 1)),
                             WORD(Clamp16(bounds.bottom() + 1))};
  WORD widest = 0;
  for (const auto& scan : scans) {
    // Two x values per rectangle, capped at 0xFFFE so the count stays even.
    const WORD xs = WORD(std::min<std::size_t>(2 * scan.size(), 0xFFFE));
    widest = std::max(widest, xs);
    words.push_back(xs);
    words.push_back(WORD(Clamp16(scan.front().top())));
    words.push_back(WORD(Clamp16(scan.front().bottom() + 1)));
    for (std::size_t i = 0; i < xs / 2u; ++i) {
      words.push_back(WORD(Clamp16(scan[i].left())));
      words.push_back(WORD(Clamp16(scan[i].right() + 1)));
    }
    // Each scan ends with its count again.
    words.push_back(xs);
  }
  // The byte size of all the region words.
  words[4] = WORD(std::min<std::size_t>(words.size() * 2, 0xFFFF));
  words[6] = widest;
  Out.Begin(0x06FF);
  for (WORD w : words) Out.u16(w);
  Out.End();
  // The region is selected as the clip and deleted at once; the clip stays, and the slot is free
  // again.
  const WORD slot = NewSlot();
  Out.Simple(0x012C, {double(slot)});
  Out.Simple(0x01F0, {double(slot)});
  FreeSlot(slot);
}

bool Writer::Clip(DWORD type, ByteCursor& in) {
  using namespace emr;
  if (type == INTERSECTCLIPRECT || type == EXCLUDECLIPRECT) {
    LONG v[4];
    for (LONG& x : v) x = in.i32le();
    if (in.failed()) return false;
    // Like shapes, the rectangle goes in reverse order.
    Out.Simple(type == INTERSECTCLIPRECT ? 0x0416 : 0x0415,
               {double(v[3]), double(v[2]), double(v[1]), double(v[0])});
    return true;
  }
  if (type == OFFSETCLIPRGN) {
    const LONG x = in.i32le(), y = in.i32le();
    if (in.failed()) return false;
    // y before x.
    Out.Simple(0x0220, {double(y), double(x)});
    return true;
  }
  if (type != EXTSELECTCLIPRGN) return true;
  const DWORD size = in.u32le(), mode = in.u32le();
  if (in.failed()) return false;
  // With any other mode, an empty region changes nothing.
  if (size == 0) {
    // No region object in that slot: the clipping ends.
    if (mode == DWORD(RGN_COPY)) Out.Simple(0x012C, {double(0xFFFF)});
    return true;
  }
  // The region is in device pixels: back into logical units.
  if (size < 32 || size > in.remaining()) return false;
  // 8 + 4 + 20 bytes skip the rest of that header around the rectangle count.
  in.skip(8);
  const DWORD count = in.u32le();
  in.skip(20);
  // The rectangles must fit after the header: a size of 64 leaves room for 2.
  if (in.failed() || std::uint64_t(count) * 16 > size - 32) return false;
  bool invertible = false;
  // If the mapping has no inverse, the rectangles are still read but nothing is selected.
  const QTransform toLogical = (Dc.world * PageTransformOf(Dc, PixelsPerMm)).inverted(&invertible);
  QRegion region;
  // Only the first 4096 rectangles count.
  for (DWORD i = 0; i < count && i < 4096; ++i) {
    const LONG l = in.i32le(), t = in.i32le(), r = in.i32le(), b = in.i32le();
    // Only what 16-bit numbers reach, also for a transform that blows the
    // rectangle up beyond what an int holds.
    const QRectF logical = toLogical.mapRect(QRectF(QPointF(l, t), QPointF(r, b)));
    // Each rectangle is clipped to the reach, then widened to whole pixels.
    region += (logical & k16BitReach).toAlignedRect();
  }
  if (invertible && (mode == DWORD(RGN_COPY) || mode == 1)) SelectRegion(region);
  return true;
}

// Takes the lowest free slot: in {used, free, used} it is 1, and with all three used a fourth is
// added and 3 returned.
WORD Writer::NewSlot() {
  const auto free = std::find(Slots.begin(), Slots.end(), false);
  const auto slot = WORD(free - Slots.begin());
  if (free == Slots.end()) Slots.push_back(true);
  else *free = true;
  return slot;
}

// Unknown slots are ignored.
void Writer::FreeSlot(WORD slot) {
  if (slot < Slots.size()) Slots[slot] = false;
}

// The slot an object record just filled now answers for the handle.
void Writer::Bind(DWORD handle, WORD slot) {
  // Binding a handle that is still live deletes the object it had first.
  const auto old = Handles.find(handle);
  if (old != Handles.end()) {
    Out.Simple(0x01F0, {double(old->second)});
    FreeSlot(old->second);
  }
  Handles[handle] = slot;
}

// Stock objects have no handle in a Windows metafile: made, selected and
// deleted again (what is selected stays).
void Writer::SelectStock(DWORD index) {
  // Indices 0 to 4 are solid brushes in these greys and 5 a style-1 brush. 6 to 8 are pens (white,
  // black, style 5), and 10 to 17 fonts of height -13. Index 9 and those above 17 write nothing.
  static const DWORD greys[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
  if (index <= 5) {
    Out.Begin(0x02FC);
    Out.u16(index == 5 ? 1 : 0);
    Out.u32(index < 5 ? greys[index] : 0);
    Out.u16(0);
    Out.End();
  } else if (index <= 8) {
    Out.Begin(0x02FA);
    Out.u16(index == 8 ? 5 : 0);
    Out.u16(0);
    Out.u16(0);
    Out.u32(index == 6 ? 0xFFFFFF : 0);
    Out.End();
  } else if (index >= 10 && index <= 17) {
    Out.Begin(0x02FB);
    Out.s16(-13);
    // Three zero words, then 400 as the weight.
    for (int i = 0; i < 4; ++i) Out.u16(i == 3 ? 400 : 0);
    // Eight zero flag bytes.
    for (int i = 0; i < 8; ++i) Out.bytes(reinterpret_cast<const BYTE*>("\0"), 1);
    const char* face = index == 10 || index == 11 || index == 16 ? "Monospace" : "";
    Out.bytes(reinterpret_cast<const BYTE*>(face), std::strlen(face) + 1);
    Out.End();
  } else {
    return;
  }
  const WORD slot = NewSlot();
  Out.Simple(0x012D, {double(slot)});
  Out.Simple(0x01F0, {double(slot)});
  FreeSlot(slot);
}

bool Writer::Object(DWORD type, ByteCursor& in) {
  using namespace emr;
  const DWORD handle = in.u32le();
  if (in.failed()) return false;
  if (type == SELECTOBJECT || type == DELETEOBJECT) {
    // A stock handle is only selected; deleting one finds no entry below and writes nothing.
    if (type == SELECTOBJECT && (handle & kStockFlag)) {
      SelectStock(handle & ~kStockFlag);
      return true;
    }
    const auto found = Handles.find(handle);
    // Handles never created here, or already deleted, are passed over.
    if (found == Handles.end()) return true;
    Out.Simple(type == SELECTOBJECT ? 0x012D : 0x01F0, {double(found->second)});
    if (type == DELETEOBJECT) {
      FreeSlot(found->second);
      Handles.erase(found);
    }
    return true;
  }
  switch (type) {
    case CREATEPEN: case EXTCREATEPEN: {
      // EXTCREATEPEN has 16 more bytes before the style. The 4 bytes skipped after the width are
      // not written.
      if (type == EXTCREATEPEN) in.skip(16);
      const DWORD style = in.u32le();
      const LONG width = in.i32le();
      in.skip(4);
      const DWORD colour = in.u32le();
      if (in.failed()) return false;
      Out.Begin(0x02FA);
      // Style and width shrink to 16 bits.
      Out.u16(WORD(style));
      Out.s16(width);
      Out.u16(0);
      Out.u32(colour);
      Out.End();
      break;
    }
    case CREATEBRUSHINDIRECT: {
      const DWORD style = in.u32le(), colour = in.u32le(), hatch = in.u32le();
      if (in.failed()) return false;
      Out.Begin(0x02FC);
      Out.u16(WORD(style));
      Out.u32(colour);
      Out.u16(WORD(hatch));
      Out.End();
      break;
    }
    case CREATEDIBPATTERNBRUSHPT: case CREATEMONOBRUSH: {
      const DWORD usage = in.u32le();
      const DWORD offBmi = in.u32le(), cbBmi = in.u32le(), offBits = in.u32le(), cbBits = in.u32le();
      if (in.failed()) return false;
      // Usage follows the brush style, then the packed bitmap read from the whole record.
      Out.Begin(0x0142);
      Out.u16(5);  // BS_DIBPATTERN
      Out.u16(WORD(usage));
      Dib(ByteCursor(Metafile.Data().data() + Current->Offset, Current->Size), offBmi, cbBmi,
          offBits, cbBits);
      Out.End();
      break;
    }
    case EXTCREATEFONTINDIRECTW: {
      // Five 32-bit values, each clamped to 16 bits, then eight flag bytes copied as they are.
      LONG v[5];
      for (LONG& x : v) x = in.i32le();
      BYTE flags[8];
      for (BYTE& b : flags) b = in.u8();
      if (in.failed()) return false;
      Out.Begin(0x02FB);
      for (LONG x : v) Out.s16(x);
      Out.bytes(flags, 8);
      // Up to 32 UTF-16 units are narrowed, with any above 0xFF turned into '?'. The copy stops
      // after the first zero, which is written: "Arial" takes 6 bytes. A failed read writes a zero
      // and stops.
      for (int i = 0; i < 32; ++i) {
        const WORD c = in.u16le();
        const BYTE narrow = in.failed() || c > 0xFF ? (c ? '?' : 0) : BYTE(c);
        Out.bytes(&narrow, 1);
        if (narrow == 0) break;
      }
      Out.End();
      break;
    }
    case CREATEPALETTE:
      // Palettes are written without entries; the handle is still bound, so its select and delete
      // records find a slot.
      Out.Simple(0x00F7, {0x300, 0});
      break;
    default:
      return true;
  }
  // A created object takes the lowest free slot, matching the reader's order of filling its table.
  Bind(handle, NewSlot());
  return true;
}

// A record's bitmap as a packed DIB: header and colour table, then the rows.
void Writer::Dib(ByteCursor record, DWORD offBmi, DWORD cbBmi, DWORD offBits, DWORD cbBits) {
  // The sums are taken in 64 bits so a huge offset cannot wrap. Out of range, no bytes are added,
  // and the record still closes.
  const std::size_t size = record.remaining();
  if (std::uint64_t(offBmi) + cbBmi > size || std::uint64_t(offBits) + cbBits > size) return;
  const BYTE* base = record.here();
  Out.bytes(base + offBmi, cbBmi);
  Out.bytes(base + offBits, cbBits);
}

bool Writer::Text(ByteCursor& in) {
  // 28 bytes of bounds, graphics mode and scales come before the reference point.
  const bool wide = Current->Type == emr::EXTTEXTOUTW;
  in.skip(16 + 4 + 8);
  const LONG x = in.i32le(), y = in.i32le();
  const DWORD count = in.u32le(), offString = in.u32le(), options = in.u32le();
  LONG box[4];
  for (LONG& v : box) v = in.i32le();
  const DWORD offDx = in.u32le();
  constexpr DWORD ETO_GLYPH_INDEX = 0x10, ETO_PDY = 0x2000;
  // Glyph indices name glyphs of one font; eight-bit text cannot hold them.
  if (in.failed() || (options & ETO_GLYPH_INDEX) || count > 0x7FFF) return !in.failed();
  // The string and spacing offsets count from the record's start.
  ByteCursor record(Metafile.Data().data() + Current->Offset, Current->Size);
  record.seek(offString);
  std::vector<BYTE> text;
  for (DWORD i = 0; i < count; ++i) {
    const WORD c = wide ? record.u16le() : record.u8();
    text.push_back(c > 0xFF ? '?' : BYTE(c));
  }
  // A string reaching past the record skips the record.
  if (record.failed()) return true;
  std::vector<LONG> dx;
  // One spacing per character; with ETO_PDY each is followed by a vertical one, which is skipped.
  // If any read fails, all spacings are dropped.
  if (offDx) {
    record.seek(offDx);
    for (DWORD i = 0; i < count; ++i) {
      dx.push_back(record.i32le());
      if (options & ETO_PDY) record.skip(4);
    }
    if (record.failed()) dx.clear();
  }
  Out.Begin(0x0A32);
  Out.s16(y);
  Out.s16(x);
  Out.u16(WORD(count));
  // Only option bits 2 and 4 are kept, and the box is written only when one of them is set.
  Out.u16(WORD(options & 6));
  if (options & 6)
    for (LONG v : box) Out.s16(v);
  Out.bytes(text.data(), text.size());
  // Text of odd length is padded to a whole word.
  if (text.size() % 2) Out.bytes(reinterpret_cast<const BYTE*>("\0"), 1);
  for (LONG v : dx) Out.s16(v);
  Out.End();
  return true;
}

bool Writer::Bitmap(DWORD type, ByteCursor& in) {
  using namespace emr;
  if (type == EXTFLOODFILL) {
    const LONG x = in.i32le(), y = in.i32le();
    const DWORD colour = in.u32le(), mode = in.u32le();
    if (in.failed()) return false;
    Out.Begin(0x0548);
    Out.u16(WORD(mode));
    Out.u32(colour);
    Out.s16(y);
    Out.s16(x);
    Out.End();
    return true;
  }
  const ByteCursor record(Metafile.Data().data() + Current->Offset, Current->Size);
  // Skips the 16-byte bounds.
  in.skip(16);
  if (type == STRETCHDIBITS || type == SETDIBITSTODEVICE) {
    LONG v[6];  // xDest, yDest, xSrc, ySrc, cxSrc, cySrc
    for (LONG& x : v) x = in.i32le();
    const DWORD offBmi = in.u32le(), cbBmi = in.u32le(), offBits = in.u32le(), cbBits = in.u32le();
    const DWORD usage = in.u32le();
    // Without a raster operation, SETDIBITSTODEVICE gets a fixed one, and its destination size
    // equals its source size.
    const DWORD rop = type == STRETCHDIBITS ? in.u32le() : 0xCC0020;
    const LONG cx = type == STRETCHDIBITS ? in.i32le() : v[4];
    const LONG cy = type == STRETCHDIBITS ? in.i32le() : v[5];
    if (in.failed()) return false;
    Out.Begin(0x0F43);
    Out.u32(rop);
    Out.u16(WORD(usage));
    // Reverse order: source size and origin, then destination size and origin.
    for (LONG x : {v[5], v[4], v[3], v[2], cy, cx, v[1], v[0]}) Out.s16(x);
    Dib(record, offBmi, cbBmi, offBits, cbBits);
    Out.End();
    return true;
  }
  if (type != BITBLT && type != STRETCHBLT) return true;  // left out
  LONG dest[4];
  for (LONG& x : dest) x = in.i32le();
  const DWORD rop = in.u32le();
  const LONG xSrc = in.i32le(), ySrc = in.i32le();
  // Skips the 32 bytes between the source origin and the bitmap offsets.
  in.skip(24 + 4 + 4);
  const DWORD offBmi = in.u32le(), cbBmi = in.u32le(), offBits = in.u32le(), cbBits = in.u32le();
  // BITBLT draws at the source size: the destination's.
  const LONG cxSrc = type == STRETCHBLT ? in.i32le() : dest[2];
  const LONG cySrc = type == STRETCHBLT ? in.i32le() : dest[3];
  if (in.failed()) return false;
  // Without a bitmap, only the operation and the destination rectangle are written.
  if (cbBmi == 0) {
    Out.Begin(0x061D);
    Out.u32(rop);
    for (LONG x : {dest[3], dest[2], dest[1], dest[0]}) Out.s16(x);
    Out.End();
    return true;
  }
  Out.Begin(0x0B41);
  Out.u32(rop);
  for (LONG x : {cySrc, cxSrc, ySrc, xSrc, dest[3], dest[2], dest[1], dest[0]}) Out.s16(x);
  Dib(record, offBmi, cbBmi, offBits, cbBits);
  Out.End();
  return true;
}
}  // namespace

// Only MM_ANISOTROPIC is served. With no buffer, the needed size is returned; a buffer too small
// gets 0. Each call converts the whole metafile again.
UINT GetWinMetaFileBits(HENHMETAFILE metafile, UINT size, BYTE* buffer, int mapMode) {
  if (!metafile || mapMode != MM_ANISOTROPIC) return 0;
  const std::vector<BYTE> bytes = Writer(*metafile).Write();
  if (bytes.size() > kMaxRecordWords) return 0;
  if (!buffer) return UINT(bytes.size());
  if (size < bytes.size()) return 0;
  std::memcpy(buffer, bytes.data(), bytes.size());
  return UINT(bytes.size());
}
