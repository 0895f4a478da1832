// Playing enhanced-metafile records: the device context's mapping, state,
// shapes, paths and clipping. GDI's rules throughout; antialiasing off.
#include "platform/gdi/emf_player.h"

#include <QPainterPathStroker>
#include <bit>
#include <cmath>
#include <numbers>

#include "platform/gdi/emf_records.h"

namespace {
// A SAVEDC beyond this depth fails its record, which ends playback instead of growing the state
// stack without limit.
constexpr std::size_t kMaxSavedStates = 4096;

// Millimetres per logical unit of the fixed mapping modes.
double MillimetresPerUnit(int mapMode) {
  switch (mapMode) {
    case MM_LOMETRIC: return 0.1;
    case MM_HIMETRIC: return 0.01;
    case MM_LOENGLISH: return 0.254;
    case MM_HIENGLISH: return 0.0254;
    case MM_TWIPS: return 25.4 / 1440;
    default: return 0;
  }
}

QPainterPath RectPath(const QRectF& rect) {
  QPainterPath path;
  path.addRect(rect);
  return path;
}
}  // namespace

// Device coordinates beyond this are cut off before drawing, so absurd
// extents cannot overflow the rasteriser's fixed-point arithmetic.
QRectF DeviceLimit() {
  // The limit is 2^20 = 1048576 pixels in each direction from the device origin.
  constexpr double limit = 1 << 20;
  return QRectF(-limit, -limit, 2 * limit, 2 * limit);
}

// Also for the flat bounds of horizontal and vertical lines, which
// QRectF::contains counts as outside everything.
bool WithinDeviceLimit(const QRectF& bounds) {
  const QRectF limit = DeviceLimit();
  return bounds.left() >= limit.left() && bounds.right() <= limit.right() &&
         bounds.top() >= limit.top() && bounds.bottom() <= limit.bottom();
}

// The 32 bits are reinterpreted as an IEEE float, not converted from an integer.
float ReadFloat(ByteCursor& in) { return std::bit_cast<float>(in.u32le()); }

QRectF ReadRectL(ByteCursor& in) {
  const LONG left = in.i32le(), top = in.i32le(), right = in.i32le(), bottom = in.i32le();
  // The corners are kept in file order, so the rectangle may be unnormalised; callers normalise it
  // where a positive size matters.
  return QRectF(QPointF(left, top), QPointF(right, bottom));
}

// Red sits in the low byte of a COLORREF; the top byte's flags are ignored.
QColor ColorOf(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

TEmfPlayer::TEmfPlayer(QPainter& painter, const TEnhMetaFile& metafile, const RECT& target)
    : Painter(painter), Metafile(metafile) {
  const ENHMETAHEADER& h = metafile.Header();
  const bool sane = h.szlDevice.cx > 0 && h.szlDevice.cy > 0 && h.szlMillimeters.cx > 0 &&
                    h.szlMillimeters.cy > 0;
  // The reference device's pixels per millimetre come from the header; for example, 1920 pixels
  // over 508 mm give about 3.78, and missing or non-positive sizes fall back to 96 dpi.
  PixelsPerMm = sane ? QSizeF(double(h.szlDevice.cx) / h.szlMillimeters.cx,
                              double(h.szlDevice.cy) / h.szlMillimeters.cy)
                     : QSizeF(96 / 25.4, 96 / 25.4);
  // The frame is stored in hundredths of a millimetre, so multiplying by pixels per millimetre and
  // dividing by 100 gives reference-device pixels.
  const QRectF frame(QPointF(h.rclFrame.left * PixelsPerMm.width() / 100,
                             h.rclFrame.top * PixelsPerMm.height() / 100),
                     QPointF(h.rclFrame.right * PixelsPerMm.width() / 100,
                             h.rclFrame.bottom * PixelsPerMm.height() / 100));
  // For example, a frame 1000 pixels wide played into a 500-pixel target gives sx = 0.5; an empty
  // frame keeps the scale at 1.
  const double sx = frame.width() != 0 ? (target.right - target.left) / frame.width() : 1;
  const double sy = frame.height() != 0 ? (target.bottom - target.top) / frame.height() : 1;
  // Base shifts the frame's corner to the origin, scales it to the target and moves it onto the
  // target's corner; every logical coordinate ends up under Base.
  Base = QTransform::fromTranslate(-frame.left(), -frame.top()) * QTransform::fromScale(sx, sy) *
         QTransform::fromTranslate(target.left, target.top);
  // The handle table has as many slots as the header declares; creation records naming a handle
  // beyond it fail in StoreObject.
  Objects.resize(h.nHandles);
  // Before any selection, lines use a black one-pixel cosmetic pen and fills use a white brush.
  State.pen.kind = TEmfObject::Pen;
  State.pen.pen = QPen(Qt::black, 0);
  State.pen.pen.setCosmetic(true);
  State.brush.kind = TEmfObject::Brush;
  State.brush.brush = QBrush(Qt::white);
}

bool TEmfPlayer::Play() {
  Painter.save();
  Painter.setRenderHint(QPainter::Antialiasing, false);
  Painter.setRenderHint(QPainter::TextAntialiasing, false);
  ApplyTransform();
  bool ok = true;
  // Records are played in file order up to the end-of-file record; Current must be set before each
  // one because text and bitmap readers seek within the whole record.
  for (const TEmfRecord& record : Metafile.Records()) {
    if (record.Type == emr::EOF_) break;
    Current = &record;
    ByteCursor in = Metafile.Parameters(record);
    // The first record that fails stops playback, and Play then returns false.
    if (!PlayRecord(record.Type, in)) {
      ok = false;
      break;
    }
  }
  // Every SAVEDC left unrestored still holds a painter save, so these are undone before the outer
  // restore, which returns the painter to the caller's state.
  while (!Saved.empty()) {
    Saved.pop_back();
    Painter.restore();
  }
  Painter.restore();
  return ok;
}

bool TEmfPlayer::PlayRecord(DWORD type, ByteCursor& in) {
  using namespace emr;
  switch (RecordGroup(type)) {
    case Group::State: return PlayState(type, in);
    case Group::Mapping: return PlayMapping(type, in);
    case Group::Shape: return PlayShape(type, in);
    case Group::Poly: return PlayPoly(type, in);
    case Group::PolyDraw: return PlayPolyDraw(type, in);
    case Group::Path: return PlayPath(type, in);
    case Group::Clip: return PlayClip(type, in);
    case Group::Region: return PlayRegion(type, in);
    case Group::Object: return PlayObject(type, in);
    case Group::Text: return PlayText(type, in);
    case Group::Bitmap: return PlayBitmap(type, in);
    case Group::Ignored: return true;
  }
  return true;
}

bool TEmfPlayer::PlayState(DWORD type, ByteCursor& in) {
  using namespace emr;
  // Each saved State is paired with a painter save, keeping both stacks at the same depth for
  // RESTOREDC.
  if (type == SAVEDC) {
    if (Saved.size() >= kMaxSavedStates) return false;
    Saved.push_back(State);
    Painter.save();
    return true;
  }
  const LONG value = in.i32le();
  if (in.failed()) return false;
  switch (type) {
    case RESTOREDC: {
      // Negative: relative to the newest state; positive: the n-th saved one.
      const LONG n = Saved.size();
      // For example, with 3 states saved, -1 selects index 2, the newest, and 1 selects index 0,
      // the oldest; indices out of range are ignored without failing.
      const LONG index = value < 0 ? n + value : value - 1;
      if (index < 0 || index >= n) return true;
      // Every state newer than the chosen one is discarded together with its painter save.
      while (LONG(Saved.size()) > index + 1) {
        Saved.pop_back();
        Painter.restore();
      }
      State = Saved.back();
      Saved.pop_back();
      Painter.restore();
      // The painter's transform and clip are rebuilt from the restored State so that they match
      // its mapping and clip.
      ApplyTransform();
      ApplyClip();
      return true;
    }
    case SETBKMODE: State.bkMode = value; return true;
    case SETPOLYFILLMODE: State.polyFillMode = value; return true;
    case SETROP2: State.rop2 = value; return true;
    case SETTEXTALIGN: State.textAlign = UINT(value); return true;
    case SETTEXTCOLOR: State.textColor = COLORREF(value); return true;
    case SETBKCOLOR: State.bkColor = COLORREF(value); return true;
    case SETARCDIRECTION: State.arcDirection = value; return true;
    case SETTEXTCHAREXTRA: State.charExtra = value; return true;
    case SETTEXTJUSTIFICATION: {
      const LONG breaks = in.i32le();
      if (in.failed()) return false;
      // A break count of zero or less means no extra space is added at breaks.
      State.breakExtra = breaks > 0 ? value : 0;
      State.breakCount = breaks;
      return true;
    }
    case SETMITERLIMIT: {
      const float limit = std::bit_cast<float>(value);
      // The value's bits are read as a float; values that are not finite or are below 1 are
      // ignored, and only the currently selected pen's copy gets the halved limit, so selecting
      // another pen later loses it.
      if (std::isfinite(limit) && limit >= 1) State.pen.pen.setMiterLimit(limit / 2);
      return true;
    }
  }
  return true;
}

bool UpdateMapping(TDcState& state, DWORD type, ByteCursor& in) {
  using namespace emr;
  if (type == SETWORLDTRANSFORM || type == MODIFYWORLDTRANSFORM) {
    float m[6];
    // The six floats fill QTransform's m11, m12, m21, m22, dx and dy in order; SETWORLDTRANSFORM
    // always replaces the transform, which is mode 4 below.
    for (float& v : m) v = ReadFloat(in);
    const DWORD mode = type == SETWORLDTRANSFORM ? 4 : in.u32le();
    if (in.failed()) return false;
    for (float v : m)
      if (!std::isfinite(v) || std::fabs(v) > 1e9f) return true;
    const QTransform x(m[0], m[1], m[2], m[3], m[4], m[5]);
    // Mode 1 resets to identity, 2 applies the new matrix before the old one, 3 applies it after,
    // and 4 replaces it; other modes change nothing.
    if (mode == 1) state.world = QTransform();
    else if (mode == 2) state.world = x * state.world;
    else if (mode == 3) state.world = state.world * x;
    else if (mode == 4) state.world = x;
    return true;
  }
  const LONG a = in.i32le();
  // SETMAPMODE carries one value; the other records carry two.
  const LONG b = type == SETMAPMODE ? 0 : in.i32le();
  if (type == SCALEVIEWPORTEXTEX || type == SCALEWINDOWEXTEX) {
    // The scale records give x and y as numerator and denominator pairs; for example, an extent of
    // 100 scaled by 3/2 becomes 150.
    const LONG c = in.i32le(), d = in.i32le();
    if (in.failed()) return false;
    // A zero denominator leaves the extent unchanged rather than dividing by zero.
    if (b == 0 || d == 0) return true;
    QSizeF& ext = type == SCALEVIEWPORTEXTEX ? state.viewportExt : state.windowExt;
    const QSizeF scaled(ext.width() * a / b, ext.height() * c / d);
    // A result of zero is rejected, so extents stay non-zero for the divisions in PageTransformOf.
    if (scaled.width() != 0 && scaled.height() != 0) ext = scaled;
    return true;
  }
  if (in.failed()) return false;
  switch (type) {
    case SETMAPMODE:
      // A mapping mode outside MM_TEXT to MM_ANISOTROPIC is ignored.
      if (a >= MM_TEXT && a <= MM_ANISOTROPIC) state.mapMode = a;
      break;
    case SETWINDOWEXTEX:
      // Zero extents are ignored for the same reason as in the scale records.
      if (a != 0 && b != 0) state.windowExt = QSizeF(a, b);
      break;
    case SETVIEWPORTEXTEX:
      if (a != 0 && b != 0) state.viewportExt = QSizeF(a, b);
      break;
    case SETWINDOWORGEX: state.windowOrg = QPointF(a, b); break;
    case SETVIEWPORTORGEX: state.viewportOrg = QPointF(a, b); break;
    case SETBRUSHORGEX: state.brushOrigin = QPointF(a, b); break;
  }
  return true;
}

bool TEmfPlayer::PlayMapping(DWORD type, ByteCursor& in) {
  // Every mapping change rebuilds the painter's transform at once, so later drawing already uses
  // the new mapping.
  if (!UpdateMapping(State, type, in)) return false;
  ApplyTransform();
  return true;
}

QTransform PageTransformOf(const TDcState& state, QSizeF pixelsPerMm) {
  double sx = 1, sy = 1;
  const int mode = state.mapMode;
  if (const double mm = MillimetresPerUnit(mode)) {
    // The fixed modes count upwards from the origin.
    sx = mm * pixelsPerMm.width();
    // For example, MM_LOMETRIC at 3.78 pixels per millimetre gives sx = 0.378 and sy = -0.378.
    sy = -mm * pixelsPerMm.height();
  } else if (mode == MM_ISOTROPIC || mode == MM_ANISOTROPIC) {
    // Stretched modes scale by viewport extent over window extent on each axis.
    sx = state.viewportExt.width() / state.windowExt.width();
    sy = state.viewportExt.height() / state.windowExt.height();
    if (mode == MM_ISOTROPIC) {
      // Isotropic mapping uses the smaller magnitude on both axes while keeping each sign; for
      // example, sx 2 and sy -0.5 become 0.5 and -0.5.
      const double m = std::min(std::fabs(sx), std::fabs(sy));
      sx = std::copysign(m, sx);
      sy = std::copysign(m, sy);
    }
  }
  // The window origin is moved to zero, scaled, then placed on the viewport origin, so the window
  // origin always lands on the viewport origin.
  return QTransform::fromTranslate(-state.windowOrg.x(), -state.windowOrg.y()) *
         QTransform::fromScale(sx, sy) *
         QTransform::fromTranslate(state.viewportOrg.x(), state.viewportOrg.y());
}

QTransform TEmfPlayer::PageTransform() const { return PageTransformOf(State, PixelsPerMm); }

// With Qt's row-vector order, a point goes through the world transform first, then the page
// mapping, then Base onto the target.
QTransform TEmfPlayer::DeviceTransform() const { return State.world * PageTransform() * Base; }

void TEmfPlayer::ApplyTransform() { Painter.setTransform(DeviceTransform()); }

// Rectangles, ellipses and rounded rectangles leave out their right and
// bottom edge on the device: the shape ends one device pixel before them.
// Under a rotating transform the box stays as it is.
QRectF TEmfPlayer::InclusiveBox(const QRectF& box) const {
  const QTransform device = DeviceTransform();
  bool invertible = false;
  const QTransform back = device.inverted(&invertible);
  // A non-invertible transform, or one with rotation or shear, leaves the box merely normalised.
  if (!invertible || device.m12() != 0 || device.m21() != 0) return box.normalized();
  const QRectF onDevice = device.mapRect(box.normalized());
  // For example, a 10 by 10 box at scale 2 covers 20 by 20 device pixels, shrinks to 19 by 19, and
  // maps back as 9.5 by 9.5 logical units; a box under one pixel wide shrinks to zero width.
  const QRectF shrunk = onDevice.adjusted(0, 0, -std::min(1.0, onDevice.width()),
                                          -std::min(1.0, onDevice.height()));
  return back.mapRect(shrunk);
}

QPointF TEmfPlayer::ReadPoint(ByteCursor& in, bool small) const {
  if (small) {
    // Sixteen-bit points are signed, so 0xFFFF reads as -1.
    const auto x = std::int16_t(in.u16le());
    const auto y = std::int16_t(in.u16le());
    return QPointF(x, y);
  }
  const LONG x = in.i32le();
  return QPointF(x, in.i32le());
}

void TEmfPlayer::Draw(const QPainterPath& shape, bool fill, bool stroke) {
  // Inside a path bracket shapes only extend Path; nothing is drawn until a fill, stroke or clip
  // record uses it.
  if (InPath) {
    Path.addPath(shape);
    return;
  }
  if (State.rop2 == 11) return;  // R2_NOP
  QPen pen = stroke ? State.pen.pen : QPen(Qt::NoPen);
  QBrush brush = fill ? State.brush.brush : QBrush(Qt::NoBrush);
  ApplyRop2();
  if (State.rop2 == 1 || State.rop2 == 16 || State.rop2 == 4) {
    // Black, white and the inverted pen colour replace whatever the pen and brush hold.
    auto recolour = [&](QColor c) {
      if (State.rop2 == 1) return QColor(Qt::black);
      if (State.rop2 == 16) return QColor(Qt::white);
      return QColor(255 - c.red(), 255 - c.green(), 255 - c.blue());
    };
    pen.setColor(recolour(pen.color()));
    if (brush.style() != Qt::NoBrush) brush = QBrush(recolour(brush.color()), brush.style());
  }
  Painter.setPen(pen);
  Painter.setBrush(brush);
  // Opaque background mode (2) also fills the gaps of dashed lines and hatch patterns with the
  // background colour.
  Painter.setBackgroundMode(State.bkMode == 2 ? Qt::OpaqueMode : Qt::TransparentMode);
  Painter.setBackground(ColorOf(State.bkColor));
  Painter.setBrushOrigin(DeviceTransform().map(State.brushOrigin));
  const QTransform device = DeviceTransform();
  const QRectF bounds = device.mapRect(shape.boundingRect());
  // Ordinary shapes are drawn under the painter's transform; shapes whose device bounds exceed the
  // limit are mapped to device pixels and clipped to it first.
  if (WithinDeviceLimit(bounds)) {
    Painter.drawPath(shape);
  } else {
    // Absurd coordinates: draw what lies near the device, in device pixels.
    Painter.setTransform(QTransform());
    Painter.drawPath(device.map(shape).intersected(RectPath(DeviceLimit())));
    ApplyTransform();
  }
  Painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void TEmfPlayer::ApplyRop2() {
  QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
  switch (State.rop2) {
    // Value 6 inverts the destination, 7 XORs with it, 9 ANDs and 15 ORs; every other value paints
    // normally.
    case 6: mode = QPainter::RasterOp_NotDestination; break;
    case 7: mode = QPainter::RasterOp_SourceXorDestination; break;
    case 9: mode = QPainter::RasterOp_SourceAndDestination; break;
    case 15: mode = QPainter::RasterOp_SourceOrDestination; break;
  }
  Painter.setCompositionMode(mode);
}

QPainterPath TEmfPlayer::ArcPath(const QRectF& box, QPointF start, QPointF end,
                                 int closing) const {
  const QRectF r = box.normalized();
  const QPointF c = r.center();
  auto angle = [&](QPointF p) {
    // Points are scaled into the unit square of the box, so the angle is measured on the ellipse's
    // own proportions; the y term is negated because Qt angles run counter-clockwise with y
    // pointing down.
    const double dx = (p.x() - c.x()) / std::max(r.width(), 1e-9);
    const double dy = (p.y() - c.y()) / std::max(r.height(), 1e-9);
    // For example, a start point directly right of the centre gives 0 degrees and one directly
    // above gives 90.
    return std::atan2(-dy, dx) * 180 / std::numbers::pi;
  };
  const double a0 = angle(start);
  double sweep = angle(end) - a0;
  // Clockwise arcs get a negative sweep and counter-clockwise ones a positive sweep; equal start
  // and end angles give a full 360-degree sweep either way.
  if (State.arcDirection == 2) {  // AD_CLOCKWISE
    if (sweep >= 0) sweep -= 360;
  } else if (sweep <= 0) {
    sweep += 360;
  }
  QPainterPath path;
  if (closing == 2) {
    // A pie starts at the centre, so arcTo adds the line out to the arc's start and closing adds
    // the line back.
    path.moveTo(c);
    path.arcTo(r, a0, sweep);
  } else {
    // Open arcs and chords start on the arc itself; a chord's closing line joins its two ends.
    path.arcMoveTo(r, a0);
    path.arcTo(r, a0, sweep);
  }
  if (closing) path.closeSubpath();
  return path;
}

bool TEmfPlayer::PlayShape(DWORD type, ByteCursor& in) {
  using namespace emr;
  if (type == MOVETOEX || type == LINETO || type == SETPIXELV) {
    const QPointF p = ReadPoint(in, false);
    const COLORREF colour = type == SETPIXELV ? in.u32le() : 0;
    if (in.failed()) return false;
    if (type == SETPIXELV) {
      const QPointF pixel = DeviceTransform().map(p);
      // A pixel whose device position lies outside the limit is skipped.
      if (DeviceLimit().contains(pixel)) {
        Painter.setTransform(QTransform());
        // Exactly one device pixel is filled, under an identity transform.
        Painter.fillRect(QRectF(pixel, QSizeF(1, 1)).toRect(), ColorOf(colour));
        ApplyTransform();
      }
      return true;  // a pixel does not move the current position
    }
    if (type == MOVETOEX) {
      if (InPath) Path.moveTo(p);
    } else {
      // A line runs from the current position, which every move and line record keeps in logical
      // units.
      QPainterPath line(State.current);
      line.lineTo(p);
      if (InPath) Path.lineTo(p);
      else Draw(line, false, true);
    }
    State.current = p;
    return true;
  }
  if (type == ANGLEARC) {
    const QPointF centre = ReadPoint(in, false);
    // The radius is read unsigned, and the start and sweep are degrees stored as floats.
    const double radius = in.u32le(), start = ReadFloat(in), sweep = ReadFloat(in);
    if (in.failed()) return false;
    if (!std::isfinite(start) || !std::isfinite(sweep) || radius > 1e9) return true;
    // Starting the arc at the current position makes arcTo add a line from it to the arc's start.
    QPainterPath arc(State.current);
    const QRectF box(centre - QPointF(radius, radius), QSizeF(2 * radius, 2 * radius));
    arc.arcTo(box, start, sweep);
    // The current position moves to the arc's end whether or not a path is being recorded.
    State.current = arc.currentPosition();
    if (InPath) Path.connectPath(arc);
    else Draw(arc, false, true);
    return true;
  }
  // Every remaining record in this group starts with a bounding box.
  const QRectF box = ReadRectL(in);
  QPainterPath shape;
  if (type == RECTANGLE) {
    shape.addRect(InclusiveBox(box));
  } else if (type == ELLIPSE) {
    shape.addEllipse(InclusiveBox(box));
  } else if (type == ROUNDRECT) {
    const LONG cx = in.i32le(), cy = in.i32le();
    // The record gives the corner ellipse's width and height; halving them gives Qt's corner
    // radii.
    shape.addRoundedRect(InclusiveBox(box), std::fabs(cx / 2.0), std::fabs(cy / 2.0));
  } else {
    const QPointF start = ReadPoint(in, false), end = ReadPoint(in, false);
    if (in.failed()) return false;
    const int closing = type == CHORD ? 1 : type == PIE ? 2 : 0;
    shape = ArcPath(box, start, end, closing);
    if (type == ARCTO) {
      // An arc-to joins the current position to the arc's start and leaves the current position at
      // the arc's end.
      QPainterPath joined(State.current);
      joined.connectPath(shape);
      shape = joined;
      State.current = shape.currentPosition();
      if (InPath) {
        Path.connectPath(shape);
        return true;
      }
    }
    // Chords and pies are filled and stroked; plain arcs are only stroked.
    Draw(shape, closing != 0, true);
    return true;
  }
  // Rectangle, ellipse and rounded-rectangle reads are checked only here, so a short record fails
  // before anything is drawn.
  if (in.failed()) return false;
  Draw(shape, true, true);
  return true;
}

bool ReadPolyShape(DWORD type, ByteCursor& in, QPointF& current, QPainterPath& shape) {
  const emr::PolyForm form = emr::PolyFormOf(type);
  in.skip(16);  // bounds
  DWORD figures = 1;
  if (form.multi) figures = in.u32le();
  const DWORD points = in.u32le();
  const std::size_t pointBytes = form.small ? 4 : 8;
  const std::uint64_t countBytes = form.multi ? std::uint64_t(figures) * 4 : 0;
  // The counts and all points must fit in the remaining bytes before anything is read; the 64-bit
  // sums cannot overflow.
  if (in.failed() || countBytes + std::uint64_t(points) * pointBytes > in.remaining()) return false;
  // Single-figure forms use one count equal to the total point count; multi-figure forms overwrite
  // each entry below.
  std::vector<DWORD> counts(figures, points);
  if (form.multi) {
    std::uint64_t total = 0;
    for (DWORD& n : counts) total += n = in.u32le();
    // Figure counts whose sum exceeds the point count fail the record.
    if (total > points) return false;
  }
  auto point = [&] {
    if (form.small) {
      const auto x = std::int16_t(in.u16le());
      return QPointF(x, std::int16_t(in.u16le()));
    }
    const LONG x = in.i32le();
    return QPointF(x, in.i32le());
  };
  QPointF last = current;
  for (DWORD n : counts) {
    if (n == 0) continue;
    std::size_t i = 0;
    // Continuing forms start each figure at the current position and use every point as a target;
    // the others take their first point as the figure's start.
    if (form.continues) {
      shape.moveTo(current);
    } else {
      shape.moveTo(point());
      i = 1;
    }
    if (form.bezier) {
      // Beziers take three points per curve after the start; for example, 7 points of a
      // non-continuing figure give two curves, while 6 give one curve and two leftover points.
      for (; i + 3 <= n; i += 3) {
        const QPointF c1 = point(), c2 = point();
        shape.cubicTo(c1, c2, point());
      }
      // Leftover points are still read, so the next figure starts at the right place in the
      // record.
      for (; i < n; ++i) point();  // an incomplete curve is not drawn
    } else {
      for (; i < n; ++i) shape.lineTo(point());
    }
    if (form.closed) shape.closeSubpath();
    last = shape.currentPosition();
  }
  // Only continuing forms move the current position, to the end of the last figure drawn.
  if (form.continues) current = last;
  return true;
}

bool TEmfPlayer::PlayPoly(DWORD type, ByteCursor& in) {
  const emr::PolyForm form = emr::PolyFormOf(type);
  QPainterPath shape;
  // Fill mode 2 fills by winding; every other value fills even-odd.
  shape.setFillRule(State.polyFillMode == 2 ? Qt::WindingFill : Qt::OddEvenFill);
  if (!ReadPolyShape(type, in, State.current, shape)) return false;
  // Inside a path bracket, continuing forms join Path at the current position; other forms reach
  // Path through Draw, each as its own subpath.
  if (InPath && form.continues) {
    Path.connectPath(shape);
    return true;
  }
  // Closed forms are filled and stroked; open ones are only stroked.
  Draw(shape, form.closed, true);
  return true;
}

// Points, each with its own instruction: move, line, one third of a curve,
// and whether it closes the figure.
bool TEmfPlayer::PlayPolyDraw(DWORD type, ByteCursor& in) {
  const bool small = type == emr::POLYDRAW16;
  in.skip(16);  // bounds
  const DWORD count = in.u32le();
  // Each point takes 4 or 8 bytes plus one byte for its instruction, so the whole list must fit
  // before anything is read.
  if (in.failed() || std::uint64_t(count) * (small ? 5 : 9) > in.remaining()) return false;
  std::vector<QPointF> points(count);
  for (QPointF& p : points) p = ReadPoint(in, small);
  std::vector<BYTE> kinds(count);
  for (BYTE& k : kinds) k = in.u8();
  constexpr BYTE PT_CLOSEFIGURE = 1, PT_LINETO = 2, PT_BEZIERTO = 4, PT_MOVETO = 6;
  // The figure starts at the current position, so a leading line or curve begins from there.
  QPainterPath shape(State.current);
  for (DWORD i = 0; i < count; ++i) {
    const BYTE kind = kinds[i] & ~PT_CLOSEFIGURE;
    if (kind == PT_MOVETO) {
      shape.moveTo(points[i]);
    } else if (kind == PT_LINETO) {
      shape.lineTo(points[i]);
    } else if (kind == PT_BEZIERTO && i + 2 < count) {
      // A curve instruction consumes this point and the next two; the close flag is then tested on
      // the third point.
      shape.cubicTo(points[i], points[i + 1], points[i + 2]);
      i += 2;
    } else {
      // This also catches a curve instruction without two more points; nothing is drawn and the
      // current position stays.
      return true;  // GDI draws nothing of a list with an unknown instruction
    }
    if (kinds[i] & PT_CLOSEFIGURE) shape.closeSubpath();
  }
  State.current = shape.currentPosition();
  if (InPath) Path.connectPath(shape);
  else Draw(shape, false, true);
  return true;
}

bool TEmfPlayer::PlayPath(DWORD type, ByteCursor& in) {
  using namespace emr;
  switch (type) {
    case BEGINPATH:
      InPath = true;
      Path = QPainterPath();
      // The new path starts at the current position, so a leading line or curve record begins from
      // it.
      Path.moveTo(State.current);
      return true;
    case ENDPATH: InPath = false; return true;
    case CLOSEFIGURE: Path.closeSubpath(); return true;
    case ABORTPATH:
      InPath = false;
      Path = QPainterPath();
      return true;
    // Flattening does nothing: curves stay curves in Path.
    case FLATTENPATH: return true;
    case WIDENPATH: {
      QPainterPathStroker stroker(State.pen.pen);
      // Widening replaces the path with the outline of its stroke under the selected pen.
      Path = stroker.createStroke(Path);
      return true;
    }
  }
  if (type == SELECTCLIPPATH) {
    const DWORD mode = in.u32le();
    if (in.failed()) return false;
    // The path is mapped to device pixels before combining, because the clip is kept in device
    // pixels; selecting it as the clip consumes the path.
    CombineClip(DeviceTransform().map(Path), int(mode));
    Path = QPainterPath();
    return true;
  }
  in.skip(16);  // bounds
  if (in.failed()) return false;
  Path.setFillRule(State.polyFillMode == 2 ? Qt::WindingFill : Qt::OddEvenFill);
  const QPainterPath shape = Path;
  Path = QPainterPath();
  InPath = false;
  // Every other path record is a draw: it fills unless it is STROKEPATH and strokes unless it is
  // FILLPATH, and it ends the bracket first, so Draw paints instead of recording.
  Draw(shape, type != STROKEPATH, type != FILLPATH);
  return true;
}

void TEmfPlayer::CombineClip(const QPainterPath& device, int mode) {
  const QPainterPath everything = RectPath(DeviceLimit());
  // Without a clip, the whole device limit stands for everything; for example, excluding a
  // rectangle when nothing was clipped leaves the limit minus that rectangle.
  const QPainterPath current = State.clipped ? State.clip : everything;
  switch (mode) {
    case 1: State.clip = current.intersected(device); break;   // RGN_AND
    case 2: State.clip = current.united(device); break;        // RGN_OR
    // Mode 3 keeps the parts covered by exactly one of the two regions.
    case 3: State.clip = current.subtracted(device).united(device.subtracted(current)); break;
    case 4: State.clip = current.subtracted(device); break;    // RGN_DIFF
    case 5: State.clip = device; break;                        // RGN_COPY
    // An unknown mode leaves the clip untouched.
    default: return;
  }
  State.clipped = true;
  ApplyClip();
}

void TEmfPlayer::ApplyClip() {
  // The clip path is in device pixels, so it is set under an identity transform, after which the
  // device transform is restored.
  Painter.setTransform(QTransform());
  if (State.clipped) Painter.setClipPath(State.clip);
  else Painter.setClipping(false);
  ApplyTransform();
}

bool TEmfPlayer::PlayClip(DWORD type, ByteCursor& in) {
  using namespace emr;
  // Meta-regions are not tracked, so the record is accepted and ignored.
  if (type == SETMETARGN) return true;
  if (type == INTERSECTCLIPRECT || type == EXCLUDECLIPRECT) {
    const QRectF rect = ReadRectL(in).normalized();
    if (in.failed()) return false;
    CombineClip(DeviceTransform().map(RectPath(rect)), type == INTERSECTCLIPRECT ? 1 : 4);
    return true;
  }
  if (type == OFFSETCLIPRGN) {
    const QPointF offset = ReadPoint(in, false);
    if (in.failed()) return false;
    if (State.clipped) {
      const QTransform d = DeviceTransform();
      // Mapping both the offset and the origin and subtracting cancels the translation part; for
      // example, a scale of 2 turns an offset of (5, 0) into 10 pixels.
      State.clip.translate(d.map(offset) - d.map(QPointF(0, 0)));
      ApplyClip();
    }
    return true;
  }
  // EXTSELECTCLIPRGN: the region in the reference device's pixels.
  const DWORD size = in.u32le();
  const DWORD mode = in.u32le();
  if (in.failed()) return false;
  // An empty region with mode 5 removes the clip entirely.
  if (size == 0 && mode == 5) {
    State.clipped = false;
    ApplyClip();
    return true;
  }
  QPainterPath region;
  if (!ReadRegion(in, size, region)) return false;
  // The region is in reference-device pixels, so only Base maps it, as in PlayRegion.
  CombineClip(Base.map(region), int(mode));
  return true;
}

bool TEmfPlayer::ReadRegion(ByteCursor& in, DWORD size, QPainterPath& region) const {
  // The region data is a 32-byte header followed by its rectangles, and the whole of it must lie
  // inside the record.
  if (size < 32 || size > in.remaining()) return false;
  in.skip(8);  // header size and type
  const DWORD count = in.u32le();
  in.skip(4 + 16);  // data size and bounds
  // The rectangles must fit in the bytes after the header; because size is at least 32, the
  // subtraction cannot wrap.
  if (in.failed() || std::uint64_t(count) * 16 > size - 32) return false;
  for (DWORD i = 0; i < count; ++i) region.addRect(ReadRectL(in).normalized());
  // Winding fill makes overlapping rectangles add up rather than cancel each other.
  region.setFillRule(Qt::WindingFill);
  return !in.failed();
}

BOOL PlayEnhMetaFile(QPainter& painter, HENHMETAFILE metafile, const RECT& target) {
  if (!metafile) return FALSE;
  EnsureGuiApplication();
  // The result is false only for a null handle or a record that failed during playback.
  return TEmfPlayer(painter, *metafile, target).Play();
}
