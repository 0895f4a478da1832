// The menu bar of a window: items with command ids and separators.
#pragma once

#include <string>

#include "platform/core/wintypes.h"
#include "platform/ui/window.h"

struct TMenuBar;
using HMENU = TMenuBar*;

constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_SEPARATOR = 0x0800;

// The window's menu bar, made on first use; null without a window.
HMENU GetMenu(HWND window);
// Appends an item (or a separator) at the end of the bar.
BOOL AppendMenu(HMENU menu, UINT flags, UINT id, const char* text);
// Inserts an item (or a separator) before the item with command id before.
// FALSE when there is no such item.
BOOL InsertMenu(HMENU menu, UINT before, UINT flags, UINT id, const char* text);
int GetMenuItemCount(HMENU menu);
// The command id of the item at position; 0 for a separator, -1 beyond the end.
int GetMenuItemID(HMENU menu, int position);
// The text of the item at position ("" for a separator).
std::string GetMenuString(HMENU menu, int position);
BOOL DrawMenuBar(HWND window);
