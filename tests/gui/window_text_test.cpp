// Measuring and shortening texts for a window, and the modifier keys.
#include <gtest/gtest.h>

#include <QWidget>
#include <QWindow>

#include "platform/ui/application.h"
#include "platform/ui/text_metrics.h"
#include "tests/gui/top_window_fixture.h"
#include "tests/support/qt_support.h"
#include "util/window_strings.h"
#include "util/window_text.h"

namespace {
// A 160 x 40 top-level window, narrow enough that a long path must be shortened.
class WindowText : public TopWindowTest {
 protected:
  WindowText() : TopWindowTest("Text", 160, 40) {}
};
}  // namespace

TEST_F(WindowText, WidthIsMeasuredInTheWindowsFont) {
  // A null window, null text or empty text each measure as zero.
  EXPECT_EQ(TextWidth(nullptr, "abc"), 0);
  EXPECT_EQ(TextWidth(&window, nullptr), 0);
  EXPECT_EQ(TextWidth(&window, ""), 0);
  int one = TextWidth(&window, "mmmm");
  EXPECT_GT(one, 0);
  // Doubling the same characters doubles the width, so the measure adds character widths with no
  // fixed overhead.
  EXPECT_EQ(TextWidth(&window, "mmmmmmmm"), 2 * one);
}

TEST_F(WindowText, FitTextKeepsWhatFitsAndShortensTheRestFromTheFront) {
  // A null window or empty text gives a null pointer rather than a string.
  EXPECT_EQ(FitText(nullptr, "x"), nullptr);
  EXPECT_EQ(FitText(&window, ""), nullptr);
  const char* shortText = "a.bmp";
  // Text that fits is returned as the very same pointer, not a copy.
  EXPECT_EQ(FitText(&window, shortText), shortText);

  const std::string path = "/home/someone/pictures/holidays/2025/summer/beach/sunset.bmp";
  const std::string fitted = FitText(&window, path.c_str());
  // rfind with position 0 tests for "..." as a prefix.
  ASSERT_EQ(fitted.rfind("...", 0), 0u);
  const std::string tail = fitted.substr(3);
  // After the dots comes an unchanged tail of the path, so the text was shortened from the front.
  EXPECT_EQ(path.substr(path.size() - tail.size()), tail);
  EXPECT_NE(tail.find("sunset.bmp"), std::string::npos);
  // The fitted text must fit the client width of the window.
  const int room = GetClientWidth(window.GetHandle());
  EXPECT_LE(TextWidth(&window, fitted.c_str()), room);
  // One character more would not have fitted.
  const std::string longer = "..." + path.substr(path.size() - tail.size() - 1);
  // The kept tail is the longest that fits: one more character from the path would exceed the
  // room.
  EXPECT_GT(TextWidth(&window, longer.c_str()), room);

  // Not even one character fits: the whole text follows the dots.
  window.GetHandle()->resize(2, 40);
  EXPECT_EQ(std::string(FitText(&window, "abc")), "...abc");
}

TEST_F(WindowText, ModifierKeysAreThoseOfTheCurrentEvent) {
  // The window is shown so that it has a native QWindow to which QTest can send key events.
  window.ShowWindow(1);
  QWindow* handle = window.GetHandle()->windowHandle();
  ASSERT_NE(handle, nullptr);
  EXPECT_FALSE(IsShiftDown());
  EXPECT_FALSE(IsControlDown());
  // The key event carries the Shift modifier; the helpers read the modifiers of the event being
  // handled, not a global key state.
  QTest::keyPress(handle, Qt::Key_Shift, Qt::ShiftModifier);
  EXPECT_TRUE(IsShiftDown());
  EXPECT_FALSE(IsControlDown());
  QTest::keyPress(handle, Qt::Key_Control, Qt::ShiftModifier | Qt::ControlModifier);
  EXPECT_TRUE(IsControlDown());
  // Releasing with no modifiers clears both flags again.
  QTest::keyRelease(handle, Qt::Key_Control, Qt::NoModifier);
  QTest::keyRelease(handle, Qt::Key_Shift, Qt::NoModifier);
  EXPECT_FALSE(IsShiftDown());
  EXPECT_FALSE(IsControlDown());
}

TEST(LoadResString, GivesTheProgramsStringOrNothing) {
  std::string umlauts;
  for (int i = 0; i < 128; ++i) umlauts += "\xC3\xB6";
  // Module strings with IDs 7 and 8; ID 8 is 256 bytes of two-byte characters.
  const TStringTemplate strings[] = {{7, "Bild laden"}, {8, umlauts.c_str()}};
  TModule module({}, {}, nullptr, strings);
  std::string out = "stale";
  // No application exists yet, so the stale contents are replaced by an empty string.
  LoadResString(out, 7);
  EXPECT_EQ(out, "");  // no program yet
  TApplication app("Probe", module);
  LoadResString(out, 7);
  EXPECT_EQ(out, "Bild laden");
  LoadResString(out, 8);
  // The long string is cut to 254 bytes, whole characters only.
  EXPECT_EQ(out, umlauts.substr(0, 254));
  // An ID the module does not have also clears the output.
  LoadResString(out, 9);
  EXPECT_EQ(out, "");
}

TEST_F(WindowText, WindowStringOfAWindowObjectIsItsCaption) {
  std::string out = "stale";
  // The window has been created by the fixture, so its caption "Text" comes back.
  GetWindowString(out, window);
  EXPECT_EQ(out, "Text");
  // This window is never created, so its title is not read and the result is empty.
  TWindow unmade(nullptr, "nie gezeigt");
  GetWindowString(out, unmade);
  EXPECT_EQ(out, "");
}
