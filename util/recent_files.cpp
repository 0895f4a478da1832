/*
 * Keeps up to five recent paths in an INI section. Given a path, it records it; given none, it
 * lists the stored paths in the main window's menu. ReadList collects the non-empty FILE0 to FILE4
 * values in key order, so gaps close up. UpdateRecentFiles then either rewrites all five keys or
 * hands the list to ShowInMenu.
 */
#include "util/recent_files.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/core/profile.h"
#include "platform/ui/application.h"
#include "platform/ui/frame.h"
#include "platform/ui/menu.h"

namespace {
constexpr int kMaxRecent = 5;
constexpr DWORD kMaxValue = 257;  // 256 characters and the NUL

std::string KeyOf(int i) { return "FILE" + std::to_string(i); }

std::vector<std::string> ReadList(const char* file, const char* section) {
  std::vector<std::string> list;
  for (int i = 0; i < kMaxRecent; ++i) {
    char value[kMaxValue];
    GetPrivateProfileString(section, KeyOf(i).c_str(), "", value, sizeof value, file);
    // Empty values are skipped, so a section with only FILE3 set reads as a one-entry list.
    if (*value) list.push_back(value);
  }
  return list;
}

void ShowInMenu(const std::vector<std::string>& list, UINT firstId, UINT anchorId) {
  TApplication* app = TApplication::Current();
  TFrameWindow* main = app ? app->GetMainWindow() : nullptr;
  HMENU menu = main ? GetMenu(main->GetHandle()) : nullptr;
  if (!menu) return;
  // Each insert lands just above anchorId and below the items inserted before it, so the separator
  // comes first and the paths follow in list order.
  InsertMenu(menu, anchorId, MF_BYCOMMAND | MF_SEPARATOR, 0, nullptr);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string text = "&" + std::to_string(i + 1) + " " + list[i];
    InsertMenu(menu, anchorId, MF_BYCOMMAND | MF_STRING, firstId + UINT(i), text.c_str());
  }
}
}  // namespace

void UpdateRecentFiles(TWindow* window, UINT firstId, UINT anchorId, const char* file,
                       const char* section, const char* path) {
  if (!window || !file) return;
  std::vector<std::string> list = ReadList(file, section);
  if (path) {
    if (std::find(list.begin(), list.end(), path) == list.end()) {
      // With five held, the oldest entry at the front is dropped: A to E plus F becomes B to F.
      if (list.size() > kMaxRecent - 1) list.erase(list.begin());
      list.push_back(path);
    }
    for (int i = 0; i < kMaxRecent; ++i) {
      const std::string key = KeyOf(i);
      // Each key is cleared first, so the keys past the list's end are left empty.
      WritePrivateProfileString(section, key.c_str(), "", file);
      if (i < int(list.size()))
        WritePrivateProfileString(section, key.c_str(), list[std::size_t(i)].c_str(), file);
    }
  } else {
    ShowInMenu(list, firstId, anchorId);
  }
  // Redraws the menu bar of the window passed in, which is not necessarily the main window whose
  // menu was changed.
  DrawMenuBar(window->GetHandle());
}
