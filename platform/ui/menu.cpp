/*
 * Builds a window's menu bar as a QMenuBar whose actions are the items. An HMENU is the QMenuBar
 * pointer cast to an opaque type, and each action keeps its command id in a dynamic property.
 * GetMenu finds or makes the bar, AppendMenu and InsertMenu add actions, and the other calls read
 * them back by position.
 */
#include "platform/ui/menu.h"

#include <QAction>
#include <QMenuBar>
#include <QWidget>

namespace {
// Separators store 0 here, so GetMenuItemID reports 0 for them.
constexpr const char* kCommandId = "quorinCommandId";

QAction* MakeAction(QMenuBar* bar, UINT flags, UINT id, const char* text) {
  // The bar is the action's QObject parent, so deleting the bar deletes its items.
  auto* action = new QAction(QString::fromUtf8(text ? text : ""), bar);
  action->setSeparator(flags & MF_SEPARATOR);
  action->setProperty(kCommandId, flags & MF_SEPARATOR ? 0u : id);
  return action;
}

QMenuBar* BarOf(HMENU menu) { return reinterpret_cast<QMenuBar*>(menu); }
}  // namespace

HMENU GetMenu(HWND window) {
  if (!window) return nullptr;
  // Only a direct child counts, so the menu bar of a nested widget is not taken for the window's
  // own.
  auto* bar = window->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly);
  if (!bar) bar = new QMenuBar(window);
  return reinterpret_cast<HMENU>(bar);
}

BOOL AppendMenu(HMENU menu, UINT flags, UINT id, const char* text) {
  if (!menu) return FALSE;
  BarOf(menu)->addAction(MakeAction(BarOf(menu), flags, id, text));
  return TRUE;
}

BOOL InsertMenu(HMENU menu, UINT before, UINT flags, UINT id, const char* text) {
  if (!menu) return FALSE;
  // Separators are skipped, so before = 0 never matches one. When ids repeat, the first item with
  // the id wins.
  for (QAction* action : BarOf(menu)->actions())
    if (!action->isSeparator() && action->property(kCommandId).toUInt() == before) {
      BarOf(menu)->insertAction(action, MakeAction(BarOf(menu), flags, id, text));
      return TRUE;
    }
  return FALSE;
}

int GetMenuItemCount(HMENU menu) { return menu ? int(BarOf(menu)->actions().size()) : 0; }

int GetMenuItemID(HMENU menu, int position) {
  // A null menu has count 0, so every position yields -1.
  if (position < 0 || position >= GetMenuItemCount(menu)) return -1;
  return int(BarOf(menu)->actions()[position]->property(kCommandId).toUInt());
}

std::string GetMenuString(HMENU menu, int position) {
  if (position < 0 || position >= GetMenuItemCount(menu)) return "";
  return BarOf(menu)->actions()[position]->text().toUtf8().toStdString();
}

BOOL DrawMenuBar(HWND window) {
  if (!window) return FALSE;
  // No bar is made here: a window without one still gets TRUE.
  if (auto* bar = window->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly)) bar->update();
  return TRUE;
}
