// The player of enhanced-metafile records on a QPainter: the device
// context's state as GDI keeps it, and one handler per group of records.
#pragma once

#include <QBrush>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QTransform>
#include <array>
#include <map>
#include <vector>

#include "platform/gdi/metafile.h"

// Little helpers the player's files share.
float ReadFloat(ByteCursor& in);
QRectF ReadRectL(ByteCursor& in);
QColor ColorOf(COLORREF c);
QRectF DeviceLimit();
bool WithinDeviceLimit(const QRectF& bounds);

// A drawing object of the metafile's handle table.
struct TEmfObject {
  enum Kind { None, Pen, Brush, Font, Palette } kind = None;
  QPen pen;
  QBrush brush;
  QFont font;
  LONG fontHeight = 0;  // logical units, signed as the file has it
  LONG escapement = 0;  // tenths of a degree
};

// What SaveDC keeps.
struct TDcState {
  int mapMode = MM_TEXT;
  QPointF windowOrg, viewportOrg;
  QSizeF windowExt{1, 1}, viewportExt{1, 1};
  QTransform world;
  TEmfObject pen, brush, font;
  COLORREF textColor = 0, bkColor = 0xFFFFFF;
  int bkMode = 2;  // OPAQUE
  int polyFillMode = 1;  // ALTERNATE
  int rop2 = 13;         // R2_COPYPEN
  UINT textAlign = 0;
  int arcDirection = 1;  // AD_COUNTERCLOCKWISE
  LONG charExtra = 0;    // logical units after each character of text without spacing
  LONG breakExtra = 0;   // logical units shared among the spaces of such text
  LONG breakCount = 0;
  QPointF current;       // logical units
  QPointF brushOrigin;
  bool clipped = false;
  QPainterPath clip;  // device pixels
};

// A record of the mapping group (window, viewport, mapping mode, world
// transform, brush origin) applied to the state; false when it is short.
bool UpdateMapping(TDcState& state, DWORD type, ByteCursor& in);
// The figures of a poly record as a path in logical units; the "-to" forms
// start at the current position and move it. False when the record is short.
bool ReadPolyShape(DWORD type, ByteCursor& in, QPointF& current, QPainterPath& shape);
// Logical units onto the reference device's pixels by the mapping mode,
// window and viewport of the state.
QTransform PageTransformOf(const TDcState& state, QSizeF pixelsPerMm);

class TEmfPlayer {
 public:
  TEmfPlayer(QPainter& painter, const TEnhMetaFile& metafile, const RECT& target);
  // False when a record stopped the picture.
  bool Play();

 private:
  bool PlayRecord(DWORD type, ByteCursor& in);
  bool PlayState(DWORD type, ByteCursor& in);
  bool PlayMapping(DWORD type, ByteCursor& in);
  bool PlayShape(DWORD type, ByteCursor& in);
  bool PlayPoly(DWORD type, ByteCursor& in);
  bool PlayPolyDraw(DWORD type, ByteCursor& in);
  bool PlayPath(DWORD type, ByteCursor& in);
  bool PlayClip(DWORD type, ByteCursor& in);
  bool PlayRegion(DWORD type, ByteCursor& in);
  bool PlayObject(DWORD type, ByteCursor& in);
  bool PlayText(DWORD type, ByteCursor& in);
  bool PlayBitmap(DWORD type, ByteCursor& in);

  // Object records (emf_objects.cpp).
  bool CreatePen(ByteCursor& in);
  bool ExtCreatePen(ByteCursor& in);
  bool CreateBrush(ByteCursor& in);
  bool CreateDibBrush(ByteCursor& in);
  bool CreateFont(ByteCursor& in);
  bool SelectObject(DWORD handle);
  bool StoreObject(DWORD handle, const TEmfObject& object);
  bool TextOut(ByteCursor& in, bool wide);
  bool SmallTextOut(ByteCursor& in);
  void ShowText(QPointF reference, DWORD options, const QRectF& box, const QString& text,
                const std::vector<double>& advances);
  // With glyphs, the text's characters are glyph indices of the font.
  void DrawTextRun(QPointF reference, const QString& text, const std::vector<double>& advances,
                   bool glyphs);

  // Bitmap records (emf_bitmaps.cpp).
  bool StretchDib(ByteCursor& in);
  bool Blit(DWORD type, ByteCursor& in);
  bool ParallelogramBlit(ByteCursor& in);
  bool GradientFill(ByteCursor& in);
  bool FloodFill(ByteCursor& in);
  void ShadeTriangle(const std::array<QPointF, 3>& logical, const std::array<QColor, 3>& colours);
  bool SetDibToDevice(ByteCursor& in);
  // The bitmap a record carries; with alpha, 32-bit rows keep their
  // premultiplied alpha.
  QImage RecordDib(DWORD offBmi, DWORD cbBmi, DWORD offBits, DWORD cbBits, bool alpha) const;
  void PatternBlit(const QRectF& dest, DWORD rop);
  void MaskedBlit(const QRectF& dest, const QImage& image, const QRectF& source,
                  const QImage& mask, QPoint maskOffset, DWORD rop);
  void DrawImage(const QRectF& dest, const QImage& image, const QRectF& source, DWORD rop);

  // Drawing helpers.
  void ApplyTransform();
  QTransform PageTransform() const;
  QTransform DeviceTransform() const;
  QRectF InclusiveBox(const QRectF& box) const;
  void ApplyRop2();
  void Draw(const QPainterPath& shape, bool fill, bool stroke);
  void ApplyClip();
  void CombineClip(const QPainterPath& device, int mode);
  QPainterPath ArcPath(const QRectF& box, QPointF start, QPointF end, int closing) const;
  QPointF ReadPoint(ByteCursor& in, bool small) const;
  // A region's rectangles (reference-device pixels) from its RGNDATA of size bytes.
  bool ReadRegion(ByteCursor& in, DWORD size, QPainterPath& region) const;
  const TEmfObject* ObjectAt(DWORD handle) const;

  QPainter& Painter;
  const TEnhMetaFile& Metafile;
  QTransform Base;  // reference-device pixels onto the target
  QSizeF PixelsPerMm;
  TDcState State;
  std::vector<TDcState> Saved;
  std::vector<TEmfObject> Objects;
  const TEmfRecord* Current = nullptr;
  bool InPath = false;
  QPainterPath Path;  // logical units
};
