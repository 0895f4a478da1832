/*
 * Implements the item calls shared by list boxes and combo boxes over Qt widgets. Each call tries
 * the control's handle first as a QListWidget, then as a QComboBox, and acts on whichever it is.
 * An item's value is kept in the item's user data role. TListBox and TComboBox differ only in the
 * widget their MakeControl builds, so every shared call works on both.
 */
#include "platform/ui/list_controls.h"

#include <QComboBox>
#include <QListWidget>

namespace {
// Qt::UserRole is the first role Qt leaves to programs, so the stored value never disturbs the
// item's text.
constexpr int kDataRole = Qt::UserRole;

// Null when the handle is no QListWidget, or is null, which lets each call fall through to the
// combo box case.
QListWidget* ListOf(HWND window) { return qobject_cast<QListWidget*>(window); }
QComboBox* ComboOf(HWND window) { return qobject_cast<QComboBox*>(window); }
}  // namespace

int TListControl::AddString(const char* text) {
  const QString item = QString::fromUtf8(text ? text : "");
  if (auto* list = ListOf(GetHandle())) {
    list->addItem(item);
    // The new item is appended last, so its index is one below the new count: a list with 3 items
    // returns 3.
    return list->count() - 1;
  }
  if (auto* combo = ComboOf(GetHandle())) {
    combo->addItem(item);
    return combo->count() - 1;
  }
  return -1;
}

int TListControl::GetCount() const {
  if (auto* list = ListOf(GetHandle())) return list->count();
  if (auto* combo = ComboOf(GetHandle())) return combo->count();
  return 0;
}

bool TListControl::SetItemData(int index, LPARAM data) {
  // The bounds check also guards the unchecked ComboOf below: with neither a list nor a combo the
  // count is 0, so every index is rejected first.
  if (index < 0 || index >= GetCount()) return false;
  // Widened to qint64, so the toLongLong in GetItemData gives back the value stored.
  const QVariant value = QVariant::fromValue<qint64>(qint64(data));
  if (auto* list = ListOf(GetHandle())) list->item(index)->setData(kDataRole, value);
  else ComboOf(GetHandle())->setItemData(index, value, kDataRole);
  return true;
}

LPARAM TListControl::GetItemData(int index) const {
  // A missing item reads as 0, the same as a stored 0 or an item never given a value.
  if (index < 0 || index >= GetCount()) return 0;
  if (auto* list = ListOf(GetHandle())) return LPARAM(list->item(index)->data(kDataRole).toLongLong());
  return LPARAM(ComboOf(GetHandle())->itemData(index, kDataRole).toLongLong());
}

int TListControl::GetSelIndex() const {
  if (auto* list = ListOf(GetHandle())) {
    QListWidgetItem* current = list->currentItem();
    // The current item counts only while it is selected: after the user clears the selection, a
    // list keeps its current row, yet this returns -1.
    return current && current->isSelected() ? list->row(current) : -1;
  }
  if (auto* combo = ComboOf(GetHandle())) return combo->currentIndex();
  return -1;
}

bool TListControl::SetSelIndex(int index) {
  // -1 is let through to clear the selection. Without a window the count is 0, so only -1 passes
  // and nothing is set.
  if (index < -1 || index >= GetCount()) return false;
  if (auto* list = ListOf(GetHandle())) list->setCurrentRow(index);
  else if (auto* combo = ComboOf(GetHandle())) combo->setCurrentIndex(index);
  return true;
}

std::string TListControl::GetString(int index) const {
  if (index < 0 || index >= GetCount()) return "";
  QString text = ListOf(GetHandle()) ? ListOf(GetHandle())->item(index)->text()
                                     : ComboOf(GetHandle())->itemText(index);
  return text.toUtf8().toStdString();
}

QWidget* TListBox::MakeControl(QWidget* parent) {
  auto* list = new QListWidget(parent);
  // The control takes the attribute position and size as they are, with no conversion.
  list->setGeometry(Attr.X, Attr.Y, Attr.W, Attr.H);
  return list;
}

QWidget* TComboBox::MakeControl(QWidget* parent) {
  auto* combo = new QComboBox(parent);
  combo->setGeometry(Attr.X, Attr.Y, Attr.W, Attr.H);
  return combo;
}
