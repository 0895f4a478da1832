// Shortcuts for list boxes and combo boxes.
#pragma once

#include <string>

#include "platform/ui/list_controls.h"

// The selected item's text, at most 255 bytes of it (cut at a character
// boundary); false (out unchanged) when nothing is selected.
bool GetSelectedString(TListBox* control, std::string& out);
// Appends the text and gives the new item the value; nothing for a null
// control.
void AddStringWithData(TListBox* control, const char* text, LPARAM data);
void AddStringWithData(TComboBox* control, const char* text, LPARAM data);
