/*
 * Builds the starting record from a fresh one, so every field not set here goes back to 0 except
 * the error field, which is carried over.
 */
#include "util/font_data.h"

#include <cstring>

namespace {
constexpr DWORD kScreenPrinterEffectsExisting = 65795;  // CF_BOTH | CF_EFFECTS | CF_FORCEFONTEXIST
constexpr DWORD kTrueTypeOnly = 262144;                 // CF_TTONLY
constexpr WORD kScreenAndPrinterFont = 24576;
constexpr BYTE kOutTrueTypeOnly = 7;  // OUT_TT_ONLY_PRECIS
}  // namespace

void InitFontData(TFontRecord& record, LONG points, bool trueTypeOnly, const char* face) {
  TFontRecord fresh;
  fresh.Error = record.Error;
  fresh.Flags = kScreenPrinterEffectsExisting | (trueTypeOnly ? kTrueTypeOnly : 0);
  fresh.FontType = kScreenAndPrinterFont;
  fresh.Height = points;
  if (trueTypeOnly) fresh.OutPrecision = kOutTrueTypeOnly;
  // At most 31 bytes are copied, and the fresh record's zeroed last byte keeps the name
  // terminated.
  std::strncpy(fresh.FaceName, face ? face : "Arial", sizeof fresh.FaceName - 1);
  // In tenths of a point: 12 points gives 120.
  fresh.PointSize = points * 10;
  record = fresh;
}
