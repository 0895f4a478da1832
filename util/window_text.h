// Measuring and shortening texts for a window, and the modifier keys.
#pragma once

#include <string>

#include "platform/ui/window.h"

// The width of the text in the window's font; 0 for a null window or text.
int TextWidth(TWindow* window, const char* text);
// The text when it fits the window's client area; otherwise "..." and the
// longest end of it that fits with the dots (the whole text after them when
// not one character fits). Null for a null window or an empty text. The
// shortened text stays valid until the next call.
const char* FitText(TWindow* window, const char* text);
// Whether Shift or Ctrl is held at the current event.
bool IsShiftDown();
bool IsControlDown();

// The program's string resource id, at most 255 bytes of it (cut at a
// character boundary); "" when the program has none of that id.
void LoadResString(std::string& out, UINT id);
