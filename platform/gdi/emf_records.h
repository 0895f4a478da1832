// Record types of enhanced metafiles and how the player groups them.
#pragma once

#include "platform/core/wintypes.h"

namespace emr {
enum : DWORD {
  HEADER = 1, POLYBEZIER = 2, POLYGON = 3, POLYLINE = 4, POLYBEZIERTO = 5, POLYLINETO = 6,
  POLYPOLYLINE = 7, POLYPOLYGON = 8, SETWINDOWEXTEX = 9, SETWINDOWORGEX = 10,
  SETVIEWPORTEXTEX = 11, SETVIEWPORTORGEX = 12, SETBRUSHORGEX = 13, EOF_ = 14, SETPIXELV = 15,
  SETMAPPERFLAGS = 16, SETMAPMODE = 17, SETBKMODE = 18, SETPOLYFILLMODE = 19, SETROP2 = 20,
  SETSTRETCHBLTMODE = 21, SETTEXTALIGN = 22, SETCOLORADJUSTMENT = 23, SETTEXTCOLOR = 24,
  SETBKCOLOR = 25, OFFSETCLIPRGN = 26, MOVETOEX = 27, SETMETARGN = 28, EXCLUDECLIPRECT = 29,
  INTERSECTCLIPRECT = 30, SCALEVIEWPORTEXTEX = 31, SCALEWINDOWEXTEX = 32, SAVEDC = 33,
  RESTOREDC = 34, SETWORLDTRANSFORM = 35, MODIFYWORLDTRANSFORM = 36, SELECTOBJECT = 37,
  CREATEPEN = 38, CREATEBRUSHINDIRECT = 39, DELETEOBJECT = 40, ANGLEARC = 41, ELLIPSE = 42,
  RECTANGLE = 43, ROUNDRECT = 44, ARC = 45, CHORD = 46, PIE = 47, SELECTPALETTE = 48,
  CREATEPALETTE = 49, SETPALETTEENTRIES = 50, RESIZEPALETTE = 51, REALIZEPALETTE = 52,
  EXTFLOODFILL = 53, LINETO = 54, ARCTO = 55, POLYDRAW = 56, SETARCDIRECTION = 57,
  SETMITERLIMIT = 58, BEGINPATH = 59, ENDPATH = 60, CLOSEFIGURE = 61, FILLPATH = 62,
  STROKEANDFILLPATH = 63, STROKEPATH = 64, FLATTENPATH = 65, WIDENPATH = 66,
  SELECTCLIPPATH = 67, ABORTPATH = 68, GDICOMMENT = 70, FILLRGN = 71, FRAMERGN = 72,
  INVERTRGN = 73, PAINTRGN = 74, EXTSELECTCLIPRGN = 75, BITBLT = 76, STRETCHBLT = 77,
  MASKBLT = 78, PLGBLT = 79, SETDIBITSTODEVICE = 80, STRETCHDIBITS = 81,
  EXTCREATEFONTINDIRECTW = 82, EXTTEXTOUTA = 83, EXTTEXTOUTW = 84, POLYBEZIER16 = 85,
  POLYGON16 = 86, POLYLINE16 = 87, POLYBEZIERTO16 = 88, POLYLINETO16 = 89, POLYPOLYLINE16 = 90,
  POLYPOLYGON16 = 91, POLYDRAW16 = 92, CREATEMONOBRUSH = 93, CREATEDIBPATTERNBRUSHPT = 94,
  EXTCREATEPEN = 95, POLYTEXTOUTA = 96, POLYTEXTOUTW = 97, SETICMMODE = 98,
  SMALLTEXTOUT = 108, ALPHABLEND = 114, SETLAYOUT = 115, TRANSPARENTBLT = 116,
  GRADIENTFILL = 118, SETTEXTJUSTIFICATION = 120,
  // Not a record of enhanced-metafile files, which bake the character
  // spacing into their spacing arrays as they are written: the conversion of
  // Windows metafiles keeps SetTextCharacterExtra as a record of its own, of
  // a type outside those the files use.
  SETTEXTCHAREXTRA = 0x10108,
};

enum class Group { Ignored, State, Mapping, Shape, Poly, PolyDraw, Path, Clip, Region, Object, Text, Bitmap };

// The handler group of a record type; Ignored for records that change
// nothing on a white bitmap (comments, colour management, palette realising)
// and for types this player does not know.
Group RecordGroup(DWORD type);

// The shape of a poly record's points.
struct PolyForm {
  bool small = false;           // 16-bit points
  bool multi = false;           // several figures with a count each
  bool closed = false;          // polygons
  bool bezier = false;
  bool continues = false;       // the "-To" forms start at and move the current position
};
PolyForm PolyFormOf(DWORD type);
}  // namespace emr
