// The recent-file list: at most five paths in an INI section under the keys
// FILE0 to FILE4, oldest first, shown in the main window's menu.
#pragma once

#include "platform/ui/window.h"

// With a new path: adds it to the list in the file (dropping the oldest of
// five) unless the list holds it already. Without one: shows the list in the
// menu of the program's main window, before the item anchorId, after a
// separator, as "&1 path", "&2 path", ... with the command ids firstId,
// firstId + 1, ... Nothing without a window or a file name. Paths are kept
// as they are: file names here are case-sensitive, so they are not
// lower-cased, and the same path is the same bytes.
void UpdateRecentFiles(TWindow* window, UINT firstId, UINT anchorId, const char* file,
                       const char* section, const char* path);
