/*
 * Implements the QtGui side of the drawing layer: colour conversion, polygon regions, DIB drawing
 * limited to what can be seen, and screen metrics. SetDIBitsToDevice asks PaintableArea for the
 * part the painter can change and converts only that part of the DIB.
 */
#include "platform/gdi/gdi.h"

#include <QGuiApplication>
#include <QPaintEngine>
#include <QPolygon>
#include <QScreen>

// The alpha channel is dropped.
COLORREF ColorRefFromRgb(QRgb rgb) { return RGB(BYTE(qRed(rgb)), BYTE(qGreen(rgb)), BYTE(qBlue(rgb))); }

TRegion::TRegion(const POINT* points, int count, int fillMode) {
  if (!points || count < 2) throw TXGdi();
  QPolygon polygon(count);
  for (int i = 0; i < count; ++i) polygon.setPoint(i, points[i].x, points[i].y);
  Region = QRegion(polygon, fillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
}

int TDC::SetDIBitsToDevice(const RECT& dest, const POINT& src, const TDib& dib) {
  // The picture's rectangle that lands in dest, and of it what can be seen.
  const QPoint offset(dest.left - src.x, dest.top - src.y);
  const QRect source =
      QRect(src.x, src.y, dest.right - dest.left, dest.bottom - dest.top) &
      PaintableArea().translated(-offset);
  QImage image = DibToQImage(dib, source);
  if (image.isNull()) return 0;
  // source may reach past the DIB, so it is clipped to the picture to match the converted image's
  // placement and row count.
  const QRect shown = source & QRect(QPoint(0, 0), QSize(dib.Width(), dib.Height()));
  Painter.drawImage(shown.topLeft() + offset, image);
  return shown.height();
}

QRect TDC::PaintableArea() const {
  QPaintDevice* device = Painter.device();
  QRect area(0, 0, device->width(), device->height());
  // A widget's paint event reaches only its exposed region, which the engine
  // holds in device pixels.
  const QRegion exposed = Painter.paintEngine()->systemClip();
  if (!exposed.isEmpty())
    area &= Painter.deviceTransform().inverted().mapRect(exposed.boundingRect());
  if (Painter.hasClipping()) area &= Painter.clipBoundingRect().toAlignedRect();
  return area;
}

TInfoStruct::TInfoStruct() : ScreenWidth(0), ScreenHeight(0), BitsPixel(0) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Without a primary screen, all three values stay zero.
  if (!screen) return;
  ScreenWidth = screen->geometry().width();
  ScreenHeight = screen->geometry().height();
  BitsPixel = screen->depth();
}
