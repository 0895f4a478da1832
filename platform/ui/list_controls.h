// List boxes and combo boxes: lists of texts, each item with a 32-bit value
// of the program's own.
#pragma once

#include <string>

#include "platform/ui/controls.h"

// What list boxes and combo boxes share.
class TListControl : public TControl {
 public:
  using TControl::TControl;

  // Appends the text (UTF-8); its index, or -1 without a window.
  int AddString(const char* text);
  // The item's value; false (and nothing set) for no such item.
  bool SetItemData(int index, LPARAM data);
  LPARAM GetItemData(int index) const;
  // The selected item, or -1.
  int GetSelIndex() const;
  bool SetSelIndex(int index);
  // The item's text; empty for no such item.
  std::string GetString(int index) const;
  int GetCount() const;
};

class TListBox : public TListControl {
 public:
  using TListControl::TListControl;

 protected:
  QWidget* MakeControl(QWidget* parent) override;
};

class TComboBox : public TListControl {
 public:
  using TListControl::TListControl;

 protected:
  QWidget* MakeControl(QWidget* parent) override;
};
