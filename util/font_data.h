// The font dialog's starting values.
#pragma once

#include "util/string_streams.h"

// Screen and printer fonts with effects, of an existing face (TrueType
// only when asked), black, points high, in face (null: "Arial"). The error
// field keeps its value; everything else not named here is 0.
void InitFontData(TFontRecord& record, LONG points, bool trueTypeOnly, const char* face);
