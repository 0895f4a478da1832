// The recent-file list in its INI file and in the main window's menu.
#include <gtest/gtest.h>

#include "platform/core/profile.h"
#include "platform/ui/application.h"
#include "platform/ui/frame.h"
#include "platform/ui/menu.h"
#include "tests/support/qt_support.h"
#include "tests/support/test_support.h"
#include "util/recent_files.h"

namespace {
// Command ID given to the first recent-file menu item; later ones follow it, as the second test
// shows.
constexpr UINT kFirst = 500;
// ID of the menu item the recent files are inserted before.
constexpr UINT kExit = 24;

// A module with no resources, shared by the test application.
TModule kModule({}, {}, nullptr);

// An application whose constructor installs a frame window as its main window, so the menu test
// has a main window with a menu to update.
class TRecentApp : public TApplication {
 public:
  TRecentApp() : TApplication("Probe", kModule) {
    SetMainWindow(new TFrameWindow(nullptr, "Probe", nullptr));
  }
};

// Reads FILEi from the "Recent" section of the given INI file; "-" is returned only when the key
// is absent, so an empty string means the key was written empty.
std::string Entry(const std::string& file, int i) {
  char value[300];
  GetPrivateProfileString("Recent", ("FILE" + std::to_string(i)).c_str(), "-", value, sizeof value,
                          file.c_str());
  return value;
}
}  // namespace

TEST(RecentFiles, NewPathsGoLastTheSixthDropsTheFirstAndKnownOnesStay) {
  TempDir dir;
  const std::string file = dir.File("probe.ini");
  TWindow window(nullptr, "w");
  for (const char* path : {"/a/One.bmp", "/b/two.gif", "/a/One.bmp"})
    UpdateRecentFiles(&window, kFirst, kExit, file.c_str(), "Recent", path);
  EXPECT_EQ(Entry(file, 0), "/a/One.bmp");  // kept as written, and kept in place
  EXPECT_EQ(Entry(file, 1), "/b/two.gif");
  // Empty rather than "-": the unused slot is written with an empty value.
  EXPECT_EQ(Entry(file, 2), "");
  // Four more paths make six in all; the list keeps five, so "/a/One.bmp" drops out, "/b/two.gif"
  // moves to FILE0 and "/f" ends in FILE4.
  for (const char* path : {"/c", "/d", "/e", "/f"})
    UpdateRecentFiles(&window, kFirst, kExit, file.c_str(), "Recent", path);
  EXPECT_EQ(Entry(file, 0), "/b/two.gif");
  EXPECT_EQ(Entry(file, 4), "/f");
  // Nothing without a window or a file.
  UpdateRecentFiles(nullptr, kFirst, kExit, file.c_str(), "Recent", "/g");
  UpdateRecentFiles(&window, kFirst, kExit, nullptr, "Recent", "/g");
  // FILE4 still holds "/f", so neither call wrote to the file.
  EXPECT_EQ(Entry(file, 4), "/f");
}

TEST(RecentFiles, TheListShowsInTheMainWindowsMenuBeforeTheAnchor) {
  TempDir dir;
  const std::string file = dir.File("probe.ini");
  // FILE1 is left out on purpose, so the menu must number the two entries 1 and 2 without a gap.
  ASSERT_TRUE(WritePrivateProfileString("Recent", "FILE0", "/x/a.bmp", file.c_str()));
  ASSERT_TRUE(WritePrivateProfileString("Recent", "FILE2", "/x/c.bmp", file.c_str()));
  TRecentApp app;
  TFrameWindow* main = app.GetMainWindow();
  ASSERT_TRUE(main->Create());
  HMENU menu = GetMenu(main->GetHandle());
  ASSERT_TRUE(AppendMenu(menu, MF_STRING, 1, "&Datei"));
  ASSERT_TRUE(AppendMenu(menu, MF_STRING, kExit, "&Beenden"));
  // A null path adds nothing to the list and only rebuilds the menu from the file.
  UpdateRecentFiles(main, kFirst, kExit, file.c_str(), "Recent", nullptr);
  // Five items: "&Datei", a separator, the two recent files, then "&Beenden".
  ASSERT_EQ(GetMenuItemCount(menu), 5);
  EXPECT_EQ(GetMenuItemID(menu, 1), 0);  // the separator
  EXPECT_EQ(GetMenuString(menu, 2), "&1 /x/a.bmp");
  EXPECT_EQ(GetMenuItemID(menu, 2), int(kFirst));
  EXPECT_EQ(GetMenuString(menu, 3), "&2 /x/c.bmp");
  EXPECT_EQ(GetMenuItemID(menu, 3), int(kFirst + 1));
  EXPECT_EQ(GetMenuItemID(menu, 4), int(kExit));
}
