// Measuring text in a window's font, and the keyboard's state.
#pragma once

#include <string>

#include "platform/core/wintypes.h"
#include "platform/ui/window.h"

// The width in pixels of the text (UTF-8) in the window's font; 0 without a
// window.
int GetTextExtent(HWND window, const std::string& text);
// The width of the window's client area; 0 without a window.
int GetClientWidth(HWND window);

constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
// The key's state at the current event: negative (high bit set) while it is
// held down. Only VK_SHIFT and VK_CONTROL are known.
short GetKeyState(int virtualKey);
