// Drawing objects (pens, brushes, fonts), text and region records of the
// enhanced-metafile player.
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QRawFont>
#include <QPainterPathStroker>
#include <algorithm>
#include <cmath>

#include "platform/gdi/emf_player.h"
#include "platform/gdi/emf_records.h"

namespace {
// Handles with this top bit set name stock objects; ObjectAt strips the bit and uses the rest as
// an index into its stock table instead of the metafile's handle table.
constexpr DWORD kStockFlag = 0x80000000;
// The low four bits of a pen style hold its dash kind, compared against PS_NULL, PS_USERSTYLE and
// PS_ALTERNATE, while PS_GEOMETRIC is a separate bit that ExtCreatePen tests.
constexpr DWORD PS_NULL = 5, PS_USERSTYLE = 7, PS_ALTERNATE = 8, PS_GEOMETRIC = 0x10000;
constexpr DWORD BS_SOLID = 0, BS_NULL = 1, BS_HATCHED = 2;
// TA_CENTER contains the TA_RIGHT bit and TA_BASELINE contains the TA_BOTTOM bit, so alignment is
// tested by masking and comparing: masked with TA_CENTER, 6 is centred, 2 right and 0 left; masked
// with TA_BASELINE, 24 is baseline, 8 bottom and 0 top.
constexpr UINT TA_UPDATECP = 1, TA_RIGHT = 2, TA_CENTER = 6, TA_BOTTOM = 8, TA_BASELINE = 24;
constexpr DWORD ETO_OPAQUE = 2, ETO_CLIPPED = 4, ETO_GLYPH_INDEX = 0x10, ETO_PDY = 0x2000;
// DrawTextRun draws nothing when the font's device height would exceed this many pixels.
constexpr double kMaxFontPixels = 4096;

TEmfObject BrushObject(const QBrush& brush) {
  TEmfObject o;
  o.kind = TEmfObject::Brush;
  o.brush = brush;
  return o;
}

TEmfObject PenObject(const QPen& pen) {
  TEmfObject o;
  o.kind = TEmfObject::Pen;
  o.pen = pen;
  return o;
}

// A zero-width cosmetic pen strokes one device pixel wide under any painter transform.
QPen CosmeticPen(QColor colour) {
  QPen pen(colour, 0);
  pen.setCosmetic(true);
  return pen;
}

// The system's stock objects, numbered as GetStockObject numbers them.
TEmfObject StockObject(DWORD n) {
  // Numbers with no case here (9, 15 and anything past 17) yield a default-constructed object,
  // which ObjectAt then reports as missing unless its kind says otherwise.
  switch (n) {
    case 0: return BrushObject(QBrush(Qt::white));
    case 1: return BrushObject(QBrush(QColor(192, 192, 192)));
    case 2: return BrushObject(QBrush(QColor(128, 128, 128)));
    case 3: return BrushObject(QBrush(QColor(64, 64, 64)));
    case 4: return BrushObject(QBrush(Qt::black));
    case 5: return BrushObject(QBrush(Qt::NoBrush));
    case 6: return PenObject(CosmeticPen(Qt::white));
    case 7: return PenObject(CosmeticPen(Qt::black));
    case 8: return PenObject(QPen(Qt::NoPen));
    case 10: case 11: case 12: case 13: case 14: case 16: case 17: {
      TEmfObject o;
      o.kind = TEmfObject::Font;
      // Stock fonts 10, 11 and 16 get a monospace face and the rest a sans face; the negative
      // height means a character height, which DrawTextRun turns into 13 pixels at unit scale.
      o.font = QFont(n == 10 || n == 11 || n == 16 ? "Monospace" : "Sans Serif");
      o.fontHeight = -13;
      return o;
    }
    default: return {};
  }
}

Qt::PenStyle DashOf(DWORD style) {
  // Only the low four bits choose the dash; PS_ALTERNATE is drawn as dots, and every other value,
  // including inside-frame and user styles, falls back to a solid line.
  switch (style & 0xF) {
    case 1: return Qt::DashLine;
    case 2: case PS_ALTERNATE: return Qt::DotLine;
    case 3: return Qt::DashDotLine;
    case 4: return Qt::DashDotDotLine;
    default: return Qt::SolidLine;
  }
}

// A pen as GDI draws it: cosmetic pens one pixel wide whatever the mapping,
// geometric ones as wide as their logical width, with their caps and joins.
QPen MakePen(DWORD style, LONG width, COLORREF colour, bool cosmetic) {
  // A null pen returns at once, so no colour, width or cap is read for it.
  if ((style & 0xF) == PS_NULL) return QPen(Qt::NoPen);
  QPen pen = CosmeticPen(ColorOf(colour));
  if (!cosmetic) {
    pen.setCosmetic(false);
    // The width's sign is dropped and it is capped at 1e7 logical units, so a negative or huge
    // width in a broken file still gives a usable pen.
    pen.setWidthF(std::min(std::abs(double(width)), 1e7));
    // Caps live in bits 8 to 11 and joins in bits 12 to 15; 0x100 means square and 0x200 flat
    // caps, 0x1000 bevel and 0x2000 miter joins, and zero means round for both.
    const DWORD cap = style & 0xF00, join = style & 0xF000;
    pen.setCapStyle(cap == 0x100 ? Qt::SquareCap : cap == 0x200 ? Qt::FlatCap : Qt::RoundCap);
    pen.setJoinStyle(join == 0x1000 ? Qt::BevelJoin : join == 0x2000 ? Qt::MiterJoin : Qt::RoundJoin);
  }
  // A user-styled pen keeps the solid style set by CosmeticPen, because its dash array is never
  // read.
  if ((style & 0xF) != PS_USERSTYLE) pen.setStyle(DashOf(style));
  return pen;
}

QBrush HatchBrush(COLORREF colour, DWORD hatch) {
  static const Qt::BrushStyle kHatches[] = {Qt::HorPattern,   Qt::VerPattern,
                                            Qt::FDiagPattern, Qt::BDiagPattern,
                                            Qt::CrossPattern, Qt::DiagCrossPattern};
  // Hatch numbers 0 to 5 index the table; any larger number paints a solid brush in the hatch
  // colour instead of reading past the table.
  return QBrush(ColorOf(colour), hatch < 6 ? kHatches[hatch] : Qt::SolidPattern);
}
}  // namespace

const TEmfObject* TEmfPlayer::ObjectAt(DWORD handle) const {
  // The table is built once, on the first call, holding stock numbers 0 to 17 in order, so the
  // index is the stock number itself.
  static const TEmfObject kStock[] = {StockObject(0),  StockObject(1),  StockObject(2),
                                      StockObject(3),  StockObject(4),  StockObject(5),
                                      StockObject(6),  StockObject(7),  StockObject(8),
                                      StockObject(9),  StockObject(10), StockObject(11),
                                      StockObject(12), StockObject(13), StockObject(14),
                                      StockObject(15), StockObject(16), StockObject(17)};
  if (handle & kStockFlag) {
    const DWORD n = handle & ~kStockFlag;
    // For example, handle 0x80000007 gives n = 7, the black cosmetic pen; a number past 17, or an
    // entry of kind None, yields null.
    return n < std::size(kStock) && kStock[n].kind != TEmfObject::None ? &kStock[n] : nullptr;
  }
  // Handles index the table sized from the header's handle count; a handle beyond it, or a slot
  // that was deleted or never filled, yields null.
  if (handle >= Objects.size() || Objects[handle].kind == TEmfObject::None) return nullptr;
  return &Objects[handle];
}

bool TEmfPlayer::StoreObject(DWORD handle, const TEmfObject& object) {
  // Index 0 is the metafile itself; a handle beyond the table is a broken file.
  if (handle == 0 || handle >= Objects.size()) return false;
  // Creating an object on a handle already in use simply replaces the old object.
  Objects[handle] = object;
  return true;
}

// Selection copies the object into State, so later deleting or recreating the handle does not
// change what is drawn with it; palettes and empty kinds are accepted but change nothing.
bool TEmfPlayer::SelectObject(DWORD handle) {
  const TEmfObject* object = ObjectAt(handle);
  if (!object) return true;  // GDI ignores a selection that fails
  switch (object->kind) {
    case TEmfObject::Pen: State.pen = *object; break;
    case TEmfObject::Brush: State.brush = *object; break;
    case TEmfObject::Font: State.font = *object; break;
    default: break;
  }
  return true;
}

// Creation records are parsed by their own readers; the rest of this group (selection, deletion,
// palette creation) carry only a handle, read below.
bool TEmfPlayer::PlayObject(DWORD type, ByteCursor& in) {
  using namespace emr;
  switch (type) {
    case CREATEPEN: return CreatePen(in);
    case EXTCREATEPEN: return ExtCreatePen(in);
    case CREATEBRUSHINDIRECT: return CreateBrush(in);
    case CREATEDIBPATTERNBRUSHPT:
    case CREATEMONOBRUSH: return CreateDibBrush(in);
    case EXTCREATEFONTINDIRECTW: return CreateFont(in);
  }
  const DWORD handle = in.u32le();
  if (in.failed()) return false;
  if (type == SELECTOBJECT) return SelectObject(handle);
  TEmfObject object;
  // A palette is stored as a placeholder of kind Palette, which SelectObject ignores.
  if (type == CREATEPALETTE) object.kind = TEmfObject::Palette;
  // Deletion and palette creation both overwrite the slot; a default object marks it as deleted,
  // while handle 0 and handles past the table are ignored without failing the record.
  if (handle != 0 && handle < Objects.size()) Objects[handle] = object;  // DELETEOBJECT too
  return true;
}

bool TEmfPlayer::CreatePen(ByteCursor& in) {
  // The record holds the handle, the style, a two-part width of which only the first value is used
  // (the second is skipped below), and the colour.
  const DWORD handle = in.u32le(), style = in.u32le();
  const LONG width = in.i32le();
  in.skip(4);
  const COLORREF colour = in.u32le();
  if (in.failed()) return false;
  // Widths from -1 to 1 give a cosmetic one-pixel pen; for example, width 5 gives a geometric pen
  // five logical units wide, scaled with the mapping.
  return StoreObject(handle, PenObject(MakePen(style, width, colour, width >= -1 && width <= 1)));
}

bool TEmfPlayer::ExtCreatePen(ByteCursor& in) {
  const DWORD handle = in.u32le();
  in.skip(16);  // the pattern bitmap of a DIB-pattern pen; drawn in its colour here
  const DWORD style = in.u32le();
  const LONG width = in.i32le();
  // The four bytes after the width are skipped; the pen takes only its colour from here.
  in.skip(4);
  const COLORREF colour = in.u32le();
  if (in.failed()) return false;
  // Without the PS_GEOMETRIC bit the pen is cosmetic and one pixel wide, whatever width the record
  // gives.
  return StoreObject(handle, PenObject(MakePen(style, width, colour, !(style & PS_GEOMETRIC))));
}

bool TEmfPlayer::CreateBrush(ByteCursor& in) {
  const DWORD handle = in.u32le(), style = in.u32le();
  const COLORREF colour = in.u32le();
  const DWORD hatch = in.u32le();
  if (in.failed()) return false;
  QBrush brush(ColorOf(colour));
  if (style == BS_NULL) brush = QBrush(Qt::NoBrush);
  else if (style == BS_HATCHED) brush = HatchBrush(colour, hatch);
  else if (style != BS_SOLID) brush = QBrush(ColorOf(colour));
  return StoreObject(handle, BrushObject(brush));
}

bool TEmfPlayer::CreateDibBrush(ByteCursor& in) {
  const DWORD handle = in.u32le();
  in.skip(4);  // colour usage
  const DWORD offBmi = in.u32le(), cbBmi = in.u32le(), offBits = in.u32le(), cbBits = in.u32le();
  if (in.failed()) return false;
  // The four offsets and sizes locate the bitmap header and bits inside the current record;
  // RecordDib returns a null image when they do not fit.
  const QImage pattern = RecordDib(offBmi, cbBmi, offBits, cbBits, false);
  // A pattern the file does not hold paints as a grey of average weight.
  const QBrush brush = pattern.isNull() ? QBrush(Qt::gray) : QBrush(pattern);
  return StoreObject(handle, BrushObject(brush));
}

bool TEmfPlayer::CreateFont(ByteCursor& in) {
  const DWORD handle = in.u32le();
  TEmfObject o;
  o.kind = TEmfObject::Font;
  // The sign of the height is kept: negative for a character height, positive for a cell height,
  // zero for a default; DrawTextRun handles each case.
  o.fontHeight = in.i32le();
  in.skip(4);  // width: the face's own proportions are kept
  // The escapement, in tenths of a degree, later rotates the whole text run in DrawTextRun.
  o.escapement = in.i32le();
  in.skip(4);
  const LONG weight = in.i32le();
  const BYTE italic = in.u8(), underline = in.u8(), strikeOut = in.u8();
  // The five single-byte fields after the style flags are skipped; none of them affect drawing
  // here.
  in.skip(5);
  QString face;
  // The face name holds at most 32 UTF-16 units and ends early at the first NUL; bytes after the
  // NUL are left unread.
  for (int i = 0; i < 32; ++i) {
    const char16_t c = in.u16le();
    if (c == 0) break;
    face.append(QChar(c));
  }
  if (in.failed()) return false;
  o.font = QFont(face.isEmpty() ? QStringLiteral("Sans Serif") : face);
  // A weight of 0 means the default, taken as 400, and every weight is clamped to 100 to 900, the
  // span of QFont::Weight values.
  o.font.setWeight(QFont::Weight(std::clamp(weight == 0 ? 400 : weight, LONG(100), LONG(900))));
  o.font.setItalic(italic);
  o.font.setUnderline(underline);
  o.font.setStrikeOut(strikeOut);
  // Glyphs are drawn without antialiasing, matching the aliased rendering that Play sets for
  // everything else.
  o.font.setStyleStrategy(QFont::NoAntialias);
  return StoreObject(handle, o);
}

namespace {
// The characters and their advances (logical units, 0 when the file gives none).
struct TextRun {
  QString text;
  // One entry per character when the record gives a spacing array, otherwise empty; DrawTextRun
  // scales these by the device's x scale.
  std::vector<double> advances;
};

// The cursor is taken by value and covers the whole record, because the string and spacing offsets
// are measured from the record's start, not from the cursor's position.
bool ReadRun(ByteCursor record, DWORD count, DWORD offString, DWORD offDx, DWORD options,
             bool wide, TextRun& run) {
  record.seek(offString);
  // A string that does not fit in the record fails the whole record, which ends playback; the
  // 64-bit product cannot overflow even for a count near 2^32.
  if (record.failed() || std::uint64_t(count) * (wide ? 2 : 1) > record.remaining()) return false;
  for (DWORD i = 0; i < count; ++i)
    run.text.append(wide ? QChar(char16_t(record.u16le())) : QChar::fromLatin1(char(record.u8())));
  if (offDx == 0) return true;
  record.seek(offDx);
  // With ETO_PDY each spacing entry is an x and y pair of 8 bytes; only the x advance is kept.
  const std::uint64_t step = options & ETO_PDY ? 8 : 4;
  // A spacing array that does not fit is dropped while the text is still drawn, with natural
  // advances.
  if (record.failed() || count * step > record.remaining()) return true;  // no usable spacing
  for (DWORD i = 0; i < count; ++i) {
    run.advances.push_back(record.i32le());
    if (step == 8) record.skip(4);
  }
  return true;
}
}  // namespace

bool TEmfPlayer::PlayText(DWORD type, ByteCursor& in) {
  using namespace emr;
  if (type == SMALLTEXTOUT) return SmallTextOut(in);
  // The 16 bytes of bounds, 4 of graphics mode and 8 of x and y scales are skipped; the scales are
  // not applied.
  in.skip(16 + 4 + 8);  // bounds, graphics mode, scales
  // Only the poly-text records carry a string count; each string's fixed part follows the previous
  // one in the cursor, which TextOut advances.
  const DWORD strings = type == POLYTEXTOUTA || type == POLYTEXTOUTW ? in.u32le() : 1;
  const bool wide = type == EXTTEXTOUTW || type == POLYTEXTOUTW;
  // The first string that fails stops the record and, through Play, the whole playback.
  for (DWORD i = 0; i < strings; ++i)
    if (!TextOut(in, wide)) return false;
  return true;
}

// One string of a text record: where, what, and how it is boxed.
bool TEmfPlayer::TextOut(ByteCursor& in, bool wide) {
  const QPointF reference = ReadPoint(in, false);
  const DWORD count = in.u32le(), offString = in.u32le(), options = in.u32le();
  // The box is normalised so that fills and clips get a non-negative size whatever the corner
  // order in the file.
  const QRectF box = ReadRectL(in).normalized();
  const DWORD offDx = in.u32le();
  if (in.failed()) return false;
  TextRun run;
  // A fresh cursor over the whole current record lets ReadRun seek to offsets measured from the
  // record's start; Play sets Current before each record.
  const ByteCursor record(Metafile.Data().data() + Current->Offset, Current->Size);
  // A count of zero reads nothing, yet ShowText still paints an opaque box when the options ask
  // for one.
  if (count && !ReadRun(record, count, offString, offDx, options, wide, run)) return false;
  ShowText(reference, options, box, run.text, run.advances);
  return true;
}

bool TEmfPlayer::SmallTextOut(ByteCursor& in) {
  constexpr DWORD ETO_NO_RECT = 0x100, ETO_SMALL_CHARS = 0x200;
  const QPointF reference = ReadPoint(in, false);
  const DWORD count = in.u32le(), options = in.u32le();
  in.skip(4 + 8);  // graphics mode, scales
  // With ETO_NO_RECT the record omits the box entirely, so nothing is read for it and the box is
  // empty.
  const QRectF box = options & ETO_NO_RECT ? QRectF() : ReadRectL(in).normalized();
  // ETO_SMALL_CHARS means one byte per character, read as Latin-1; otherwise each character is a
  // UTF-16 unit.
  const bool wide = !(options & ETO_SMALL_CHARS);
  // The characters follow directly in the record, so the count is checked against the remaining
  // bytes before any is read.
  if (in.failed() || std::uint64_t(count) * (wide ? 2 : 1) > in.remaining()) return false;
  QString text;
  for (DWORD i = 0; i < count; ++i)
    text.append(wide ? QChar(char16_t(in.u16le())) : QChar::fromLatin1(char(in.u8())));
  ShowText(reference, options & ~ETO_NO_RECT, box, text, {});
  return true;
}

void TEmfPlayer::ShowText(QPointF reference, DWORD options, const QRectF& box, const QString& text,
                          const std::vector<double>& advances) {
  // The save and restore confine this string's opaque box, clip, font and painter transform
  // changes to the string.
  Painter.save();
  // The opaque box and clip are given in logical units and use the painter's current device
  // transform.
  if (options & ETO_OPAQUE) Painter.fillRect(box, ColorOf(State.bkColor));
  if (options & ETO_CLIPPED) Painter.setClipRect(box, Qt::IntersectClip);
  // With TA_UPDATECP the record's reference point is ignored and the text starts at the current
  // position, which DrawTextRun then advances.
  if (State.textAlign & TA_UPDATECP) reference = State.current;
  if (!text.isEmpty()) DrawTextRun(reference, text, advances, options & ETO_GLYPH_INDEX);
  Painter.restore();
}

void TEmfPlayer::DrawTextRun(QPointF reference, const QString& text,
                             const std::vector<double>& advances, bool glyphs) {
  // Text is laid out in device pixels: the reference point is mapped once, and the two scales are
  // the mapped lengths of unit logical steps along x and y.
  const QTransform device = DeviceTransform();
  const QPointF origin = device.map(reference);
  // For example, a mapping that doubles x gives scaleX = 2, so a 10-unit advance becomes 20
  // pixels.
  const double scaleX = QLineF(device.map(QPointF(0, 0)), device.map(QPointF(1, 0))).length();
  const double scaleY = QLineF(device.map(QPointF(0, 0)), device.map(QPointF(0, 1))).length();
  // Without a selected font, the stock font 13 and its height of -13 are used.
  QFont font = State.font.kind == TEmfObject::Font ? State.font.font : StockObject(13).font;
  const LONG height = State.font.kind == TEmfObject::Font ? State.font.fontHeight : -13;
  // For example, a height of -20 at scaleY 0.5 gives 10 pixels, while a height of 0 always gives
  // 13 pixels, unscaled.
  double pixels = height == 0 ? 13 : std::abs(double(height)) * scaleY;
  // The negated comparison also rejects a NaN size; text too small or too large to draw is
  // skipped.
  if (!(pixels >= 1) || pixels > kMaxFontPixels) return;
  font.setPixelSize(std::max(1, int(std::lround(pixels))));
  if (height > 0) {
    // A positive height is the cell's height, leading included.
    const double cell = QFontMetricsF(font).height();
    // For example, a requested cell of 20 pixels whose font at 20 pixels has a line height of 24
    // is set to 20 × 20 / 24 ≈ 17 pixels, shrinking the cell back to about 20.
    if (cell > 0) font.setPixelSize(std::max(1, int(std::lround(pixels * pixels / cell))));
  }
  const QFontMetricsF metrics(font);
  // Glyph indices name glyphs of the writer's font; ours stands in for it.
  const QRawFont raw = glyphs ? QRawFont::fromFont(font) : QRawFont();
  QList<quint32> indexes;
  // In glyph-index mode each UTF-16 unit of the string is a glyph index into the raw font; the
  // list is built in both modes but read only in that one.
  for (QChar c : text) indexes.push_back(c.unicode());
  const QList<QPointF> glyphAdvances = glyphs ? raw.advancesForGlyphIndexes(indexes) : QList<QPointF>();
  // A natural advance comes from the raw font's glyph advances in glyph mode (0 past the end of
  // that list), otherwise from the font's metrics, in device pixels.
  auto natural = [&](qsizetype i) {
    return glyphs ? (i < glyphAdvances.size() ? glyphAdvances[i].x() : 0)
                  : metrics.horizontalAdvance(text[i]);
  };
  // Text without a spacing array gets the character spacing and the share
  // of the justification's extra space at each space.
  const double breakShare = State.breakCount > 0 ? double(State.breakExtra) / State.breakCount : 0;
  auto extra = [&](qsizetype i) {
    return State.charExtra + (!glyphs && text[i] == QLatin1Char(' ') ? breakShare : 0);
  };
  // Any spacing at all forces placing characters one by one; plain text without it is drawn as a
  // single string so the font's own shaping applies.
  const bool spaced = !advances.empty() || State.charExtra != 0 || breakShare != 0;
  std::vector<double> x;  // device pixels along the baseline
  double total = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    x.push_back(total);
    // Each x entry holds the start of its character; characters past the end of a short spacing
    // array take their natural advance with no extra.
    if (size_t(i) < advances.size()) total += advances[i] * scaleX;
    else total += natural(i) + (advances.empty() ? extra(i) * scaleX : 0);
  }
  const UINT align = State.textAlign;
  // The run is shifted by half its total width when centred and by all of it when right-aligned;
  // for example, a 100-pixel run centred starts at -50.
  double dx = (align & TA_CENTER) == TA_CENTER ? -total / 2 : (align & TA_CENTER) == TA_RIGHT ? -total : 0;
  // Text is drawn with its baseline at y, so top alignment moves it down by the ascent, bottom
  // alignment moves it up by the descent, and baseline alignment leaves it.
  double dy = (align & TA_BASELINE) == TA_BASELINE ? 0
              : (align & TA_BASELINE) == TA_BOTTOM ? -metrics.descent()
                                                   : metrics.ascent();
  // The painter's transform is replaced by a device-pixel translation plus a rotation of the
  // escapement in tenths of a degree, negated because device y grows downward; for example, 900
  // turns the text to run upward. ShowText's restore undoes this.
  Painter.setTransform(QTransform::fromTranslate(origin.x(), origin.y())
                           .rotate(-State.font.escapement / 10.0));
  // In opaque background mode (2), the run's full cell, from ascent to descent and as wide as the
  // total advance, is filled with the background colour before the text.
  if (State.bkMode == 2)
    Painter.fillRect(QRectF(dx, dy - metrics.ascent(), total, metrics.height()),
                     ColorOf(State.bkColor));
  Painter.setFont(font);
  Painter.setPen(ColorOf(State.textColor));
  if (glyphs) {
    QList<QPointF> positions;
    for (double at : x) positions.push_back(QPointF(dx + at, dy));
    QGlyphRun run;
    run.setRawFont(raw);
    run.setGlyphIndexes(indexes);
    run.setPositions(positions);
    Painter.drawGlyphRun(QPointF(0, 0), run);
  } else if (!spaced) {
    Painter.drawText(QPointF(dx, dy), text);
  } else {
    // Each character is drawn on its own at its computed offset, so the spacing array and extras
    // set the layout rather than the font.
    for (qsizetype i = 0; i < text.size(); ++i) Painter.drawText(QPointF(dx + x[i], dy), QString(text[i]));
  }
  // The current position advances by the run's width converted back to logical units along x; for
  // example, 100 pixels at scaleX 2 moves it 50 units.
  if (State.textAlign & TA_UPDATECP && scaleX > 0)
    State.current = State.current + QPointF(total / scaleX, 0);
}

bool TEmfPlayer::PlayRegion(DWORD type, ByteCursor& in) {
  using namespace emr;
  in.skip(16);  // bounds
  const DWORD size = in.u32le();
  // Fill and frame records name a brush by handle; paint records use the selected brush, and
  // invert records use none.
  const DWORD brushHandle = type == FILLRGN || type == FRAMERGN ? in.u32le() : 0;
  const LONG frame = type == FRAMERGN ? in.i32le() : 0;
  // Frame records carry a width and a height; only the width is used and the height is skipped.
  if (type == FRAMERGN) in.skip(4);
  QPainterPath region;
  if (in.failed() || !ReadRegion(in, size, region)) return false;
  // Region rectangles are in the reference device's pixels, so only Base maps them onto the
  // target, not the world or page transform.
  region = Base.map(region);
  const TEmfObject* brush = type == PAINTRGN ? &State.brush : ObjectAt(brushHandle);
  Painter.save();
  // The region is already in target device pixels, so it is drawn under an identity transform.
  Painter.setTransform(QTransform());
  if (type == INVERTRGN) {
    // Inverting ignores the fill colour: the composition mode flips every destination pixel under
    // the region.
    Painter.setCompositionMode(QPainter::RasterOp_NotDestination);
    Painter.fillPath(region, Qt::black);
  } else if (brush && brush->kind == TEmfObject::Brush) {
    if (type == FRAMERGN) {
      QPainterPathStroker stroker;
      // A stroke twice the frame width, centred on the edge and intersected with the region,
      // leaves a border of the frame width on the inside; for example, 3 gives a 6-pixel stroke, 3
      // pixels of which remain, and the width is clamped to 1 to 10000 pixels.
      stroker.setWidth(std::clamp(2.0 * frame, 1.0, 1e4));
      region = stroker.createStroke(region).intersected(region);
    }
    Painter.fillPath(region, brush->brush);
  }
  Painter.restore();
  return true;
}
