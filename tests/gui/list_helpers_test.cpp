// List boxes and combo boxes through the list shortcuts.
#include <gtest/gtest.h>

#include "tests/gui/top_window_fixture.h"
#include "tests/support/qt_support.h"
#include "util/list_helpers.h"

namespace {
// Each test gets one list box and one combo box as children of the fixture window, with pointers
// to them because the helpers take pointers.
class ListHelpers : public TopWindowTest {
 protected:
  ListHelpers() : TopWindowTest("Listen", 200, 120) {}
  TListBox listBox{&window, 10, "", 5, 5, 90, 100};
  TComboBox comboBox{&window, 11, "", 100, 5, 90, 20};
  TListBox* list = &listBox;
  TComboBox* combo = &comboBox;
};
}  // namespace

TEST_F(ListHelpers, AddStringWithDataGivesEachNewItemItsValue) {
  AddStringWithData(list, "eins", 11);
  AddStringWithData(list, "zwei", -22);
  AddStringWithData(combo, "drei", 33);
  // The cast selects the list-box overload for a null pointer; the call must add nothing to either
  // control, as the counts below show.
  AddStringWithData(static_cast<TListBox*>(nullptr), "x", 1);
  ASSERT_EQ(list->GetCount(), 2);
  EXPECT_EQ(list->GetString(1), "zwei");
  EXPECT_EQ(list->GetItemData(0), 11);
  EXPECT_EQ(list->GetItemData(1), -22);
  ASSERT_EQ(combo->GetCount(), 1);
  EXPECT_EQ(combo->GetItemData(0), 33);
}

TEST_F(ListHelpers, SelectedStringNeedsASelectionAndStaysWithin255Bytes) {
  std::string out = "unchanged";
  // With no items and no selection the helper reports false.
  EXPECT_FALSE(GetSelectedString(list, out));
  EXPECT_FALSE(GetSelectedString(nullptr, out));
  AddStringWithData(list, "kurz", 1);
  // 127 two-byte characters and one more: 256 bytes, cut before the last.
  std::string umlauts;
  // 128 two-byte characters make 256 bytes, one more than the 255 the helper takes.
  for (int i = 0; i < 128; ++i) umlauts += "\xC3\xA4";
  AddStringWithData(list, umlauts.c_str(), 2);
  // Items exist but none is selected: false, and out keeps its old contents.
  EXPECT_FALSE(GetSelectedString(list, out));
  EXPECT_EQ(out, "unchanged");
  ASSERT_TRUE(list->SetSelIndex(0));
  ASSERT_TRUE(GetSelectedString(list, out));
  EXPECT_EQ(out, "kurz");
  ASSERT_TRUE(list->SetSelIndex(1));
  ASSERT_TRUE(GetSelectedString(list, out));
  // Only whole characters are kept, so the string stops at 254 bytes rather than splitting the
  // last character at 255.
  EXPECT_EQ(out, umlauts.substr(0, 254));
}
