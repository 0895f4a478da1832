/*
 * Looks up resources by a linear search of the module's tables: the first entry whose id matches
 * is returned, and null when none does.
 */
#include "platform/ui/resources.h"

const TDialogTemplate* TModule::FindDialog(TResId id) const {
  for (const TDialogTemplate& dialog : Dialogs)
    if (dialog.Id == id) return &dialog;
  return nullptr;
}

const char* TModule::FindString(UINT id) const {
  for (const TStringTemplate& entry : Strings)
    if (entry.Id == id) return entry.Text;
  return nullptr;
}

const TIconTemplate* TModule::FindIcon(TResId id) const {
  for (const TIconTemplate& icon : Icons)
    if (icon.Id == id) return &icon;
  return nullptr;
}
