// Quorin's file dialogs and its colour dialog on their own.
#include <gtest/gtest.h>

#include <ostream>

#include <QGuiApplication>
#include <QListView>
#include <QScreen>
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "quorin_app/file_dialogs.h"
#include "quorin_app/quorin_app.h"
#include "quorin_app/touch_window.h"
#include "tests/support/qt_support.h"
#include "tests/support/test_support.h"

namespace {
// Description and pattern list alternate, each ended by '|': the first filter lists image
// patterns, the second is all files.
const char* const kImageFilter =
    "Bitmap-Dateien|*.bmp;*.gif;*.jpg;*.pcd;*.pcx;*.tga;*.tif;*.wmf|Alle Dateien (*.*)|*.*|";

QString NameField(QWidget* dialog) {
  // Relies on the dialog having a QLineEdit child whose object name is fileNameEdit.
  return dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
}

// The names the dialog lists once its folder is read.
std::vector<std::string> Listed(QWidget* dialog) {
  auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
  std::vector<std::string> names;
  // Polls every 20 ms for up to 250 rounds, about 5 s, because the folder is read in the
  // background; it stops at the first listing that is not empty.
  for (int wait = 0; wait < 250 && names.empty(); ++wait) {
    QTest::qWait(20);
    for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
      names.push_back(view->model()->index(row, 0, view->rootIndex()).data().toString().toStdString());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AskForFileName, CancelLeavesTheNameAsItWas) {
  TempDir dir;
  char name[MAX_PATH];
  std::strcpy(name, dir.File("vorher").c_str());
  QString shown;
  ScriptedUser user;
  // The step records what the name field offers, then presses Escape to cancel.
  user.Then([&](QWidget* dialog) {
    shown = NameField(dialog);
    QTest::keyClick(dialog, Qt::Key_Escape);
  });
  // A cancel returns false; the field showed only the file part, while name keeps its full path.
  EXPECT_FALSE(AskForFileName(nullptr, name, false, "Quorin-Dateien(*.QuorinDaten)|*.QuorinDaten|"));
  EXPECT_EQ(shown, QStringLiteral("vorher"));  // the initial name is offered
  EXPECT_EQ(std::string(name), dir.File("vorher"));
}

// A path the file system takes but that is longer than a path may be here:
// the user is told which, and the dialog comes once more with an empty name.
TEST(AskForFileName, TooLongAPathIsNamedAndTheDialogRunsOnceMoreWithAnEmptyName) {
  TempDir dir;
  // Folders of 250-character names, deep enough to pass the path limit.
  // Made one level at a time from the level above, as the kernel takes no
  // longer path in one call.
  std::string deep = dir.Path();
  int parent = ::open(deep.c_str(), O_RDONLY | O_DIRECTORY);
  // Each level adds 251 characters; the loop stops once the path reaches MAX_PATH, and the final
  // name of another 251 puts tooLong past the limit.
  while (deep.size() < std::size_t(MAX_PATH)) {
    const std::string level(250, 'd');
    ASSERT_EQ(::mkdirat(parent, level.c_str(), 0700), 0);
    int child = ::openat(parent, level.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(parent);
    // Each new level is created and opened relative to the level above, whose descriptor is then
    // closed, so at most two are open at once.
    parent = child;
    deep += "/" + level;
  }
  ::close(parent);
  const std::string tooLong = deep + "/" + std::string(250, 'a');
  ASSERT_GE(tooLong.size(), std::size_t(MAX_PATH));
  // The expected message gives the limit as MAX_PATH - 1 bytes and the full path after a newline.
  const std::string told = "message: Quorinerkennung: Der Pfad ist zu lang (höchstens " +
                           std::to_string(MAX_PATH - 1) + " Bytes):\n" + tooLong;
  struct Case {
    const char* what;
    std::string second;  // typed into the second dialog
    bool confirmed;
    std::vector<std::string> seen;
  };
  // Both cases type tooLong first; the second dialog then gets either a short name, which is
  // accepted, or tooLong again, which brings a second message and a false return with no third
  // dialog.
  const Case cases[] = {
      {"short name next", dir.File("kurz"), true, {"save dialog", told, "save dialog"}},
      {"too long again", tooLong, false, {"save dialog", told, "save dialog", told}},
  };
  for (const Case& c : cases) {
    QString secondField = QStringLiteral("?");
    ScriptedUser user;
    // Type the long name and press Return, which brings up the message; in the second dialog,
    // record its field and then type c.second.
    user.Then(TypeFileName(tooLong)).Then(PressKey(Qt::Key_Return)).Then([&](QWidget* dialog) {
      secondField = NameField(dialog);
      TypeFileName(c.second)(dialog);
    });
    char name[MAX_PATH] = "";
    EXPECT_EQ(AskForFileName(nullptr, name, false, "Alle|*|"), c.confirmed) << c.what;
    EXPECT_EQ(user.Seen(), c.seen) << c.what;
    // The second dialog's field is empty, not the rejected long name.
    EXPECT_TRUE(secondField.isEmpty()) << c.what;
    // On refusal the caller's buffer stays empty.
    EXPECT_EQ(std::string(name), c.confirmed ? c.second : "") << c.what;
  }
}

TEST(AskForFileName, OpenFilterMatchesAnyLetterCaseAndAllFilesMeansAll) {
  TempDir dir;
  // Under the image filter only BILD.BMP and foto.Jpg appear, so upper and mixed case both match;
  // ohne has no extension yet shows under *.*.
  for (const char* file : {"BILD.BMP", "foto.Jpg", "notiz.txt", "ohne"}) WriteFileBytes(dir.File(file), {});
  std::vector<std::string> images, all;
  ScriptedUser user;
  user.Then([&](QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    dialog->setDirectory(QString::fromStdString(dir.Path()));
    images = Listed(dialog);
    // Switches to the second filter, all files, and lists again.
    dialog->selectNameFilter(dialog->nameFilters().at(1));
    all = Listed(dialog);
    QTest::keyClick(dialog, Qt::Key_Escape);
  });
  char name[MAX_PATH] = "";
  // The step cancels, so the call returns false even with OFN_FILEMUSTEXIST.
  EXPECT_FALSE(AskForFileName(nullptr, name, true, kImageFilter, nullptr, OFN_FILEMUSTEXIST));
  EXPECT_EQ(images, (std::vector<std::string>{"BILD.BMP", "foto.Jpg"}));
  EXPECT_EQ(all, (std::vector<std::string>{"BILD.BMP", "foto.Jpg", "notiz.txt", "ohne"}));
}

// The folder each dialog starts in follows the file chosen last, open or
// save alike; a cancelled dialog changes nothing, a folder the caller names
// wins, and a folder that has gone since is not offered.
TEST(AskForFileName, NextDialogStartsInTheFolderOfTheFileChosenLast) {
  TempDir dir;
  const std::string first = dir.File("erste"), second = dir.File("zweite"),
                    named = dir.File("genannt"), gone = dir.File("weg");
  for (const std::string& folder : {first, second, named, gone}) std::filesystem::create_directory(folder);
  WriteFileBytes(first + "/bild.bmp", {});
  struct Step {
    const char* what;
    bool open;
    const char* initialDir;  // null: none
    std::string typed;       // "": cancel
    std::string startsIn;    // "": the dialog's own choice, not checked
  };
  // The steps build on each other in order: "save beside it" starts in first because the open
  // before it chose first/bild.bmp, and "after a save" starts in second because the save before it
  // chose second/ziel.
  const Step steps[] = {
      {"open, chosen", true, nullptr, first + "/bild.bmp", ""},
      {"save beside it", false, nullptr, "", first},
      {"after a cancel", false, nullptr, second + "/ziel", first},
      {"after a save", true, nullptr, "", second},
      {"folder named", false, named.c_str(), gone + "/ziel", named},
      {"folder gone", false, nullptr, "", ""},
  };
  for (const Step& step : steps) {
    // The step "folder named" saved into gone; that folder is deleted just before the last dialog,
    // which then must not start there.
    if (std::string(step.what) == "folder gone") std::filesystem::remove(gone);
    std::string startsIn;
    ScriptedUser user;
    user.Then([&](QWidget* dialog) {
      startsIn = qobject_cast<QFileDialog*>(dialog)->directory().absolutePath().toStdString();
      if (step.typed.empty()) QTest::keyClick(dialog, Qt::Key_Escape);
      else TypeFileName(step.typed)(dialog);
    });
    char name[MAX_PATH] = "";
    // The call returns true exactly when a name was typed; Escape gives false.
    EXPECT_EQ(AskForFileName(nullptr, name, step.open, "Alle|*|", nullptr, 0, nullptr,
                             step.initialDir),
              !step.typed.empty())
        << step.what;
    // Where no start folder is fixed for a step, the only check is that the dialog does not start
    // in the deleted folder.
    if (!step.startsIn.empty()) EXPECT_EQ(startsIn, step.startsIn) << step.what;
    else EXPECT_NE(startsIn, gone) << step.what;
  }
}

// One click scenario: bit depth, colour table, clicks in window coordinates, the expected result
// of Execute, whether a colour was picked, and which one.
struct PickCase {
  const char* name;
  int bitCount;
  std::vector<COLORREF> colours;
  std::vector<QPoint> clicks;
  int result;
  int picked;
  COLORREF colour;
};
// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const PickCase& c, std::ostream* os) { *os << c.name; }

class TouchWindowTest : public testing::TestWithParam<PickCase> {};

// Pixel values of the 8-bit images: index 1 in the object, 0 around it.
TEST_P(TouchWindowTest, ClickInsideTheImagePicksItsColour) {
  const PickCase& c = GetParam();
  TQuorinApp app;  // the program's resources
  // A 10×10 object covering x 10 to 19 and y 5 to 14; the clicks at (12, 7) land inside it.
  auto inside = [](int x, int y) { return x >= 10 && x <= 19 && y >= 5 && y <= 14; };
  // At 24 bits the function gives RGB colours; at 8 bits it gives palette indices.
  PixelFn pixel = c.bitCount == 24
                      ? PixelFn([&](int x, int y) { return inside(x, y) ? RGB(200, 10, 20) : RGB(1, 2, 3); })
                      : PixelFn([&](int x, int y) { return inside(x, y) ? 1u : 0u; });
  // The image is 300×200, so its pixels run over x 0 to 299 and y 0 to 199.
  TDib dib(MakePackedDib(300, 200, c.bitCount, pixel, c.colours), AutoDelete);
  ScriptedUser user;
  user.Then([&c](QWidget* touch) {
    for (QPoint p : c.clicks) QTest::mouseClick(touch, Qt::LeftButton, {}, p);
    // Escape is pressed only if the window is still shown after the clicks, which gives IDCANCEL.
    if (touch->isVisible()) QTest::keyClick(touch, Qt::Key_Escape);
  });
  TTouchWindow touch(nullptr, &dib);
  EXPECT_EQ(touch.Execute(), c.result);
  // The pick is read back from ColourPicked and PickedColour after Execute returns.
  EXPECT_EQ(ColourPicked, c.picked);
  if (c.picked) {
    EXPECT_EQ(PickedColour, c.colour);
  }
}

TEST(TouchWindow, CoversTheScreenAndShowsTheImageAtItsCorner) {
  TQuorinApp app;
  TDib dib(MakePackedDib(300, 200, 24, [](int x, int) { return x < 150 ? RGB(255, 0, 0) : RGB(0, 0, 255); }),
           AutoDelete);
  QRect geometry;
  QImage shown;
  Qt::CursorShape cursor = Qt::BlankCursor;
  bool frameless = false;
  ScriptedUser user;
  user.Then([&](QWidget* touch) {
    geometry = touch->geometry();
    shown = touch->grab().toImage();
    cursor = touch->cursor().shape();
    frameless = touch->windowFlags() & Qt::FramelessWindowHint;
    QTest::keyClick(touch, Qt::Key_Escape);
  });
  TTouchWindow touch(nullptr, &dib);
  EXPECT_EQ(touch.Execute(), IDCANCEL);
  // The window must cover the primary screen, have no frame and show a cross cursor.
  EXPECT_EQ(geometry, QGuiApplication::primaryScreen()->geometry());
  EXPECT_TRUE(frameless);
  EXPECT_EQ(cursor, Qt::CrossCursor);
  ASSERT_FALSE(shown.isNull());
  // The image is drawn unscaled from the top-left corner: (0, 0) comes from the red half, (299,
  // 199) from the blue half, and (300, 100) lies outside the image.
  EXPECT_EQ(shown.pixel(0, 0), qRgb(255, 0, 0));
  EXPECT_EQ(shown.pixel(299, 199), qRgb(0, 0, 255));
  EXPECT_NE(shown.pixel(300, 100), qRgb(0, 0, 255));  // beyond the image: the dialog's own background
}

// A repaint of part of the window draws exactly that part of the image.
TEST(TouchWindow, RepaintsAnExposedPartWithTheImagesPixelsThere) {
  TQuorinApp app;
  // Each pixel encodes its own position, x % 256 in red and y in green, so a part drawn from the
  // wrong place shows wrong values.
  TDib dib(MakePackedDib(300, 200, 24, [](int x, int y) { return RGB(x % 256, y, 7); }),
           AutoDelete);
  // Parts in the middle, at the top-left pixel, across the bottom-right corner, and one pixel wide
  // on the last column.
  const QRect parts[] = {{100, 50, 120, 80}, {0, 0, 1, 1}, {290, 190, 40, 40}, {299, 3, 1, 150}};
  std::vector<QImage> drawn;
  ScriptedUser user;
  user.Then([&](QWidget* touch) {
    for (const QRect& part : parts) {
      QImage image(part.size(), QImage::Format_RGB32);
      image.fill(qRgb(1, 2, 3));
      // Renders only that region of the window into an image first filled with (1, 2, 3).
      touch->render(&image, QPoint(0, 0), QRegion(part));
      drawn.push_back(image);
    }
    QTest::keyClick(touch, Qt::Key_Escape);
  });
  TTouchWindow touch(nullptr, &dib);
  touch.Execute();
  ASSERT_EQ(drawn.size(), std::size(parts));
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    // Only the overlap with the 300×200 image is compared, mapped back to image coordinates;
    // pixels outside the image are not checked.
    const QRect inside = parts[i] & QRect(0, 0, 300, 200);
    int wrong = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
      for (int x = inside.left(); x <= inside.right(); ++x)
        wrong += drawn[i].pixel(x - parts[i].x(), y - parts[i].y()) != qRgb(x % 256, y, 7);
    EXPECT_EQ(wrong, 0) << "part " << i;
  }
}

std::vector<COLORREF> Table(int size) {
  // Entry 0 is the colour around the object, entry 1 the object's colour, and every other entry is
  // grey.
  std::vector<COLORREF> colours(size, RGB(90, 90, 90));
  colours[0] = RGB(1, 2, 3);
  colours[1] = RGB(200, 10, 20);
  return colours;
}

// The 24-bit cases pick at the right column, the bottom row and inside the object, while clicks
// one past the right and bottom edges are ignored; the 8-bit cases look up index 1 in a 256-entry
// table and in a 16-entry table, and both must give the object's colour.
INSTANTIATE_TEST_SUITE_P(
    Clicks, TouchWindowTest,
    testing::Values(
        PickCase{"RightEdgeColumn", 24, {}, {{299, 0}}, IDOK, 1, RGB(1, 2, 3)},
        PickCase{"LastRow", 24, {}, {{0, 199}}, IDOK, 1, RGB(1, 2, 3)},
        PickCase{"TrueColourObject", 24, {}, {{12, 7}}, IDOK, 1, RGB(200, 10, 20)},
        PickCase{"JustOutsideIsIgnored", 24, {}, {{300, 0}, {0, 200}}, IDCANCEL, 0, 0},
        PickCase{"FullTableEntryOfTheIndex", 8, Table(256), {{12, 7}}, IDOK, 1, RGB(200, 10, 20)},
        PickCase{"ShortTableEntryNearestTheScreen", 8, Table(16), {{12, 7}}, IDOK, 1, RGB(200, 10, 20)}),
    [](const auto& info) { return std::string(info.param.name); });
}  // namespace
