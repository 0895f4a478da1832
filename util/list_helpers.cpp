#include "util/list_helpers.h"

namespace {
// The item's text has always been taken into a buffer of 256 bytes.
constexpr std::size_t kMaxItemText = 255;

void AddWithData(TListControl* control, const char* text, LPARAM data) {
  if (!control) return;
  control->SetItemData(control->AddString(text), data);
}
}  // namespace

bool GetSelectedString(TListBox* control, std::string& out) {
  if (!control) return false;
  const int index = control->GetSelIndex();
  if (index < 0) return false;
  std::string text = control->GetString(index);
  if (text.size() > kMaxItemText) {
    std::size_t end = kMaxItemText;
    // Never half a UTF-8 character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
  }
  out = text;
  return true;
}

void AddStringWithData(TListBox* control, const char* text, LPARAM data) {
  AddWithData(control, text, data);
}

void AddStringWithData(TComboBox* control, const char* text, LPARAM data) {
  AddWithData(control, text, data);
}
