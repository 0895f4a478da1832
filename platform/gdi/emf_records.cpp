/*
 * Maps each enhanced-metafile record type to the handler group the player dispatches it to, and
 * decodes a poly record's type into flags describing how its points are laid out. RecordGroup is a
 * flat switch that falls back to Ignored. PolyFormOf relies on the 16-bit poly types running in
 * the same order as the 32-bit ones.
 */
#include "platform/gdi/emf_records.h"

namespace emr {
Group RecordGroup(DWORD type) {
  switch (type) {
    case SAVEDC: case RESTOREDC: case SETBKMODE: case SETPOLYFILLMODE: case SETROP2:
    case SETTEXTALIGN: case SETTEXTCOLOR: case SETBKCOLOR: case SETARCDIRECTION:
    case SETMITERLIMIT: case SETTEXTJUSTIFICATION: case SETTEXTCHAREXTRA:
      return Group::State;
    case SETMAPMODE: case SETWINDOWEXTEX: case SETWINDOWORGEX: case SETVIEWPORTEXTEX:
    case SETVIEWPORTORGEX: case SETBRUSHORGEX: case SCALEVIEWPORTEXTEX: case SCALEWINDOWEXTEX:
    case SETWORLDTRANSFORM: case MODIFYWORLDTRANSFORM:
      return Group::Mapping;
    case MOVETOEX: case LINETO: case SETPIXELV: case ANGLEARC: case RECTANGLE: case ELLIPSE:
    case ROUNDRECT: case ARC: case CHORD: case PIE: case ARCTO:
      return Group::Shape;
    case POLYBEZIER: case POLYGON: case POLYLINE: case POLYBEZIERTO: case POLYLINETO:
    case POLYPOLYLINE: case POLYPOLYGON: case POLYBEZIER16: case POLYGON16: case POLYLINE16:
    case POLYBEZIERTO16: case POLYLINETO16: case POLYPOLYLINE16: case POLYPOLYGON16:
      return Group::Poly;
    case POLYDRAW: case POLYDRAW16:
      return Group::PolyDraw;
    case BEGINPATH: case ENDPATH: case CLOSEFIGURE: case FILLPATH: case STROKEANDFILLPATH:
    case STROKEPATH: case FLATTENPATH: case WIDENPATH: case SELECTCLIPPATH: case ABORTPATH:
      return Group::Path;
    case OFFSETCLIPRGN: case SETMETARGN: case EXCLUDECLIPRECT: case INTERSECTCLIPRECT:
    case EXTSELECTCLIPRGN:
      return Group::Clip;
    case FILLRGN: case FRAMERGN: case INVERTRGN: case PAINTRGN:
      return Group::Region;
    case SELECTOBJECT: case CREATEPEN: case CREATEBRUSHINDIRECT: case DELETEOBJECT:
    case EXTCREATEFONTINDIRECTW: case CREATEDIBPATTERNBRUSHPT: case CREATEMONOBRUSH:
    case EXTCREATEPEN: case CREATEPALETTE:
      return Group::Object;
    case EXTTEXTOUTA: case EXTTEXTOUTW: case POLYTEXTOUTA: case POLYTEXTOUTW: case SMALLTEXTOUT:
      return Group::Text;
    case BITBLT: case STRETCHBLT: case SETDIBITSTODEVICE: case STRETCHDIBITS: case MASKBLT:
    case PLGBLT: case ALPHABLEND: case TRANSPARENTBLT: case GRADIENTFILL: case EXTFLOODFILL:
      return Group::Bitmap;
    default:
      // Header, EOF, comments, palette selection, stretch mode and any unknown type land here, so
      // the player skips them.
      return Group::Ignored;
  }
}

PolyForm PolyFormOf(DWORD type) {
  PolyForm f;
  // POLYBEZIER16..POLYPOLYGON16 (85..91) run parallel to POLYBEZIER..POLYPOLYGON (2..8), so
  // POLYLINETO16 (89) maps to 89 - 85 + 2 = 6, POLYLINETO, and the other flags are tested once on
  // the 32-bit type.
  f.small = type >= POLYBEZIER16 && type <= POLYPOLYGON16;
  const DWORD wide = f.small ? type - POLYBEZIER16 + POLYBEZIER : type;
  f.multi = wide == POLYPOLYLINE || wide == POLYPOLYGON;
  f.closed = wide == POLYGON || wide == POLYPOLYGON;
  f.bezier = wide == POLYBEZIER || wide == POLYBEZIERTO;
  // A type outside both poly ranges, such as POLYDRAW, yields every flag false.
  f.continues = wide == POLYBEZIERTO || wide == POLYLINETO;
  return f;
}
}  // namespace emr
