// Quorin from start to end, with its real dialogs driven as a user would:
// the open dialog, the colour dialog, the save dialog and the shaped window.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <unistd.h>
#include <string>
#include <vector>

#include "contour/contour_file.h"
#include "contour/key_colour.h"
#include "contour/tracer.h"
#include "contour/workflow.h"
#include "imagelib/loader.h"
#include "platform/core/global_memory.h"
#include "quorin_app/quorin_app.h"
#include "quorin_app/touch_window.h"
#include "tests/support/contour_fixtures.h"
#include "tests/support/metafile_builder.h"
#include "tests/support/png_builder.h"
#include "tests/support/qt_support.h"
#include "tests/support/test_support.h"

namespace {
// The contour file of the red-rectangle picture traced against white.
Bytes RedRectangleContour() { return ContourFileBytes(300, 200, RectangleBorder(10, 5, 19, 14)); }

// The red-rectangle picture as it should appear on the screen.
QImage RedRectangle() {
  QImage image(300, 200, QImage::Format_RGB32);
  image.fill(Qt::white);
  for (int y = 5; y <= 14; ++y)
    for (int x = 10; x <= 19; ++x) image.setPixel(x, y, qRgb(255, 0, 0));
  return image;
}

// The image file as the loader makes it here (a metafile's size follows the
// screen) and the contour the tracer finds in it against white, or against
// the colour of its top-left pixel.
struct Traced {
  QSize size;
  std::vector<POINT> points;
};
Traced TracedContour(const std::string& path, bool keyAtTopLeft) {
  TDib image(LoadImageFile(path.c_str()), AutoDelete);
  if (!image.IsOK()) return {};
  COLORREF key = keyAtTopLeft ? PixelColour(image, 0, 0) : RGB(255, 255, 255);
  std::size_t pixels = std::size_t(image.Width()) * std::size_t(image.Height());
  std::vector<BYTE> mask(pixels);
  BuildContourMask(image, key, mask.data());
  std::vector<POINT> points(pixels);
  points.resize(std::size_t(TraceContour(image.Height(), image.Width(), mask.data(), points.data())));
  return {QSize(image.Width(), image.Height()), points};
}

// What the shaped main window looked like.
struct Shown {
  QRect geometry;
  QRegion region;
  QImage picture;
  bool frameless = false;
  QString title;
  bool icon = false;
  qreal pixelRatio = 0;
};

QWidget* MainWindow() {
  TApplication* app = TApplication::Current();
  return app && app->GetMainWindow() ? app->GetMainWindow()->GetHandle() : nullptr;
}

// Notes the shaped window, then closes it with the key (Enter or Esc: the
// client's hidden OK and Cancel).
ScriptedUser::Step InspectAndClose(Shown& shown, Qt::Key key) {
  return [&shown, key](QWidget* frame) {
    TFrameWindow* mainWindow = TApplication::Current()->GetMainWindow();
    shown = {frame->geometry(), mainWindow->GetWindowRgn(), frame->grab().toImage(),
             bool(frame->windowFlags() & Qt::FramelessWindowHint), frame->windowTitle(),
             !frame->windowIcon().isNull(), frame->devicePixelRatioF()};
    QTest::keyClick(mainWindow->GetClientWindow()->GetHandle(), key);
  };
}

bool OnWayland() { return QGuiApplication::platformName() == QLatin1String("wayland"); }

// What the compositor shows, where it lets a client take a screenshot
// (weston started with --debug); a null image elsewhere.
QImage Screenshot(const TempDir& dir) {
  const std::string shooter = ProgramOnPath("weston-screenshooter");
  if (!OnWayland() || shooter.empty()) return {};
  RunCommand({"/bin/sh", "-c", "cd '" + dir.Path() + "' && exec timeout 10 '" + shooter + "'"});
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    if (entry.path().filename().string().rfind("wayland-screenshot", 0) != 0) continue;
    QImage image(QString::fromStdString(entry.path().string()));
    std::filesystem::remove(entry.path());
    return image.convertToFormat(QImage::Format_RGB32);
  }
  return {};
}

// Answers a question box with one of its buttons.
ScriptedUser::Step Answer(QMessageBox::StandardButton button) {
  return [button](QWidget* box) { qobject_cast<QMessageBox*>(box)->button(button)->click(); };
}

const std::vector<std::string> kFullRun = {"open dialog", "IDD_TOUCH", "save dialog",
                                           "shaped window"};

class QuorinRun : public testing::Test {
 protected:
  void SetUp() override { BlocksBefore = GlobalLiveBlocks(); }
  void TearDown() override {
    // Nothing stays behind: memory blocks, preview, cursor, capture.
    EXPECT_EQ(GlobalLiveBlocks(), BlocksBefore);
    EXPECT_EQ(PreviewDib, nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    GlobalFailAllocation(0);
  }

  std::string Image(const Bytes& bmp = MakeRedRectangleBmp()) {
    std::string path = Dir.File("bild.bmp");
    WriteFileBytes(path, bmp);
    return path;
  }
  // imagePath: the image given on the command line, or null.
  int RunQuorin(const char* imagePath = nullptr) {
    TQuorinApp app(imagePath);
    return app.Run();
  }
  // The whole way with white kept as the key colour and "ziel" as the
  // target; the shaped window is noted in Window.
  void TraceRedRectangle(const std::string& image) {
    ScriptedUser user;
    user.Then(TypeFileName(image))
        .Then(PressKey(Qt::Key_Return))
        .Then(TypeFileName(Dir.File("ziel")))
        .WhenShown(MainWindow, InspectAndClose(Window, Qt::Key_Escape));
    EXPECT_EQ(RunQuorin(), 0);
    EXPECT_EQ(user.Seen(), kFullRun);
    EXPECT_EQ(ReadFileBytes(Dir.File("ziel.QuorinDaten")), RedRectangleContour());
  }
  // The files in the folder besides the image.
  std::vector<std::string> Written() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Dir.Path()))
      if (entry.path().filename() != "bild.bmp") names.push_back(entry.path().filename());
    return names;
  }
  static QPoint Centred(QSize size) {
    QRect screen = QGuiApplication::primaryScreen()->geometry();
    return QPoint((screen.width() - size.width()) / 2, (screen.height() - size.height()) / 2);
  }

  TempDir Dir;
  Shown Window;
  std::size_t BlocksBefore = 0;
};

TEST_F(QuorinRun, OkWithoutClickTracesTheRedRectangleAndShowsIt) {
  TraceRedRectangle(Image());

  EXPECT_TRUE(Window.frameless);
  EXPECT_EQ(Window.title, QStringLiteral("Quorin"));
  EXPECT_TRUE(Window.icon);
  EXPECT_EQ(Window.geometry, QRect(Centred(QSize(300, 200)), QSize(300, 200)));
  EXPECT_EQ(Window.pixelRatio, 1.0);
  // The polygon's pixels without its right and bottom edges.
  EXPECT_EQ(Window.region, QRegion(10, 5, 9, 9));
  ASSERT_EQ(Window.picture.size(), QSize(300, 200));
  for (QPoint p : {QPoint(10, 5), QPoint(18, 13), QPoint(14, 9)})
    EXPECT_EQ(Window.picture.pixel(p), qRgb(255, 0, 0)) << p.x() << "," << p.y();
}

// A PNG whose background is transparent: the red rectangle on nothing is
// traced without a click, the clear pixels being composited onto white.
TEST_F(QuorinRun, TransparentBackgroundOfAPngIsTheDefaultKey) {
  std::vector<Bytes> rows(200, Bytes(300 * 4, 0));
  for (int y = 5; y <= 14; ++y)
    for (int x = 10; x <= 19; ++x) {
      const std::size_t at = std::size_t(x) * 4;
      rows[std::size_t(y)][at] = rows[std::size_t(y)][at + 3] = 255;
    }
  const std::string image = Dir.File("bild.png");
  WriteFileBytes(image, MakePng(PngHeader(300, 200, 8, 6), rows));
  TraceRedRectangle(image);
}

// The open dialog offers PNG and enhanced metafiles among the images.
TEST_F(QuorinRun, OpenDialogListsPngAndEnhancedMetafiles) {
  QStringList filters;
  ScriptedUser user;
  user.Then([&](QWidget* w) {
    filters = qobject_cast<QFileDialog*>(w)->nameFilters();
    QTest::keyClick(w, Qt::Key_Escape);
  });
  EXPECT_EQ(RunQuorin(), 0);
  ASSERT_FALSE(filters.isEmpty());
  for (const char* pattern : {"*.png", "*.emf", "*.bmp", "*.wmf"})
    EXPECT_TRUE(filters[0].contains(QString::fromLatin1(pattern))) << pattern;
}

// The window shows the picture inside its region and nothing outside it:
// there it is transparent where the platform makes it so (Wayland, where
// the region shapes only the input), and never the picture. Where the
// compositor takes screenshots, the screen around the region shows while
// the window is up what it shows once the window is gone.
TEST_F(QuorinRun, ShapedWindowPaintsOnlyInsideItsRegion) {
  QImage shown;
  ScriptedUser user;
  user.Then(TypeFileName(Image()))
      .Then(PressKey(Qt::Key_Return))
      .Then(TypeFileName(Dir.File("ziel")))
      .WhenShown(MainWindow, [&](QWidget* frame) {
        if (OnWayland()) {
          EXPECT_TRUE(QTest::qWaitForWindowExposed(frame));
          QTest::qWait(300);  // the first frame reaches the compositor
          shown = Screenshot(Dir);
        }
        InspectAndClose(Window, Qt::Key_Escape)(frame);
      });
  EXPECT_EQ(RunQuorin(), 0);
  ASSERT_EQ(Window.region, QRegion(10, 5, 9, 9));
  ASSERT_EQ(Window.picture.size(), QSize(300, 200));
  const QImage picture = RedRectangle();
  int wrongInside = 0, paintedOutside = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) {
      const QRgb pixel = Window.picture.pixel(x, y);
      if (Window.region.contains(QPoint(x, y))) wrongInside += pixel != picture.pixel(x, y);
      else paintedOutside += OnWayland() ? qAlpha(pixel) != 0 : pixel == picture.pixel(x, y);
    }
  EXPECT_EQ(wrongInside, 0);
  EXPECT_EQ(paintedOutside, 0);

  if (shown.isNull()) {
    if (OnWayland()) std::cout << "no screenshot from the compositor: its screen is not checked\n";
    return;
  }
  QTest::qWait(300);  // the compositor learns that the window has gone
  const QImage gone = Screenshot(Dir);
  ASSERT_EQ(gone.size(), shown.size());
  // The compositor's screenshots differ by a few steps of colour from one
  // to the next.
  const auto Near = [](QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= 16 && std::abs(qGreen(a) - qGreen(b)) <= 16 &&
           std::abs(qBlue(a) - qBlue(b)) <= 16;
  };
  // The red square on the screen is the region, wherever the window was put; then the ring of
  // pixels around it.
  QRect red;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) {
      const QRgb pixel = shown.pixel(x, y);
      if (qRed(pixel) > 200 && qGreen(pixel) < 50 && qBlue(pixel) < 50) red |= QRect(x, y, 1, 1);
    }
  ASSERT_EQ(red.size(), QSize(9, 9));
  int changed = 0;
  const QRect ring = red.adjusted(-1, -1, 1, 1);
  for (int y = ring.top(); y <= ring.bottom(); ++y)
    for (int x = ring.left(); x <= ring.right(); ++x)
      if (!red.contains(x, y)) changed += !Near(shown.pixel(x, y), gone.pixel(x, y));
  EXPECT_EQ(changed, 0);
}

TEST_F(QuorinRun, ClickOnRedTracesTheImageBorderAndPaintsThePicture) {
  ScriptedUser user;
  user.Then(TypeFileName(Image()))
      .Then(ClickAt(12, 7))
      .Then(TypeFileName(Dir.File("rand")))
      .WhenShown(MainWindow, InspectAndClose(Window, Qt::Key_Return));
  EXPECT_EQ(RunQuorin(), 0);
  EXPECT_EQ(user.Seen(), kFullRun);
  std::vector<POINT> border = RectangleBorder(0, 0, 299, 199);
  ASSERT_EQ(border.size(), 996u);
  EXPECT_EQ(ReadFileBytes(Dir.File("rand.QuorinDaten")), ContourFileBytes(300, 200, border));

  EXPECT_EQ(Window.region, QRegion(0, 0, 299, 199));
  EXPECT_EQ(Window.geometry.topLeft(), Centred(QSize(300, 200)));
  QImage expected = RedRectangle();
  int wrong = 0;
  for (int y = 0; y < 199; ++y)
    for (int x = 0; x < 299; ++x) wrong += Window.picture.pixel(x, y) != expected.pixel(x, y);
  EXPECT_EQ(wrong, 0);
}

TEST_F(QuorinRun, ClickOutsideTheImageIsIgnored) {
  ScriptedUser user;
  bool stayedOpen = false;
  user.Then(TypeFileName(Image()))
      .Then([&](QWidget* touch) {
        QTest::mouseClick(touch, Qt::LeftButton, {}, QPoint(300, 10));
        QTest::mouseClick(touch, Qt::LeftButton, {}, QPoint(10, 200));
        stayedOpen = touch->isVisible() && ColourPicked == 0;
        QTest::keyClick(touch, Qt::Key_Return);
      })
      .Then(TypeFileName(Dir.File("ziel")))
      .WhenShown(MainWindow, InspectAndClose(Window, Qt::Key_Escape));
  EXPECT_EQ(RunQuorin(), 0);
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(ReadFileBytes(Dir.File("ziel.QuorinDaten")), RedRectangleContour());
}

// Every dialog cancelled ends the program at once, writing nothing.
TEST_F(QuorinRun, CancellingAnyDialogEndsTheProgram) {
  const std::string image = Image();
  for (std::size_t cancelAt = 0; cancelAt < 3; ++cancelAt) {
    ScriptedUser user;
    std::vector<ScriptedUser::Step> steps = {TypeFileName(image), PressKey(Qt::Key_Return),
                                             TypeFileName(Dir.File("ziel"))};
    steps[cancelAt] = PressKey(Qt::Key_Escape);
    for (const auto& step : steps) user.Then(step);
    user.WhenShown(MainWindow, InspectAndClose(Window, Qt::Key_Escape));
    EXPECT_EQ(RunQuorin(), 0) << cancelAt;
    EXPECT_EQ(user.Seen(), std::vector<std::string>(kFullRun.begin(), kFullRun.begin() + cancelAt + 1));
    EXPECT_TRUE(Written().empty()) << cancelAt;
  }
}

TEST_F(QuorinRun, FourBitImageIsRefusedAfterTheColourDialog) {
  ScriptedUser user;
  Bytes bmp = MakeBmp(8, 4, 4, [](int x, int) { return x < 4 ? 0u : 1u; },
                      {RGB(255, 255, 255), RGB(255, 0, 0)});
  user.Then(TypeFileName(Image(bmp))).Then(PressKey(Qt::Key_Return));
  EXPECT_EQ(RunQuorin(), 1);
  EXPECT_EQ(user.Seen(),
            (std::vector<std::string>{
                "open dialog", "IDD_TOUCH",
                "message: Quorinerkennung: Es werden nur True Color oder 256-Farben-Bilder unterstützt"}));
  EXPECT_TRUE(Written().empty());
}

// An image that cannot be loaded, chosen in the open dialog or given on the
// command line, is named with the reason in a box; the program then ends
// with status 1.
TEST_F(QuorinRun, ImageThatDoesNotLoadIsExplainedAndEndsWithStatusOne) {
  Bytes cut = MakeRedRectangleBmp();
  cut.resize(1000);
  struct Case {
    std::string path;
    const char* reason;
    bool given;  // on the command line, else chosen in the open dialog
  };
  const Case cases[] = {
      {Image(cut), "Datei ist unvollständig", false},
      {Dir.File("notiz.txt"), "kein unterstützter Bildtyp im Dateinamen", false},
      {Dir.File("notiz.txt"), "kein unterstützter Bildtyp im Dateinamen", true},
      {Dir.File("fehlt.bmp"), "Datei nicht gefunden", true},
  };
  WriteFileBytes(Dir.File("notiz.txt"), Bytes{'B', 'i', 'l', 'd', '\n'});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + (c.given ? " given" : " chosen"));
    ScriptedUser user;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    if (!c.given) user.Then(TypeFileName(c.path));
    user.Then([&icon](QWidget* box) {
      if (auto* message = qobject_cast<QMessageBox*>(box)) icon = message->icon();
      QTest::keyClick(box, Qt::Key_Escape);
    });
    EXPECT_EQ(RunQuorin(c.given ? c.path.c_str() : nullptr), 1);
    std::vector<std::string> seen = {"message: Quorinerkennung: Die Bilddatei konnte nicht "
                                     "geladen werden:\n" + c.path + "\n" + c.reason};
    if (!c.given) seen.insert(seen.begin(), "open dialog");
    EXPECT_EQ(user.Seen(), seen);
    EXPECT_EQ(icon, QMessageBox::Information);
  }
}

// Types the name into the save dialog, but only when the dialog starts in
// the folder: a bare name is then written there.
ScriptedUser::Step TypeNameStartingIn(const std::string& folder, const std::string& name) {
  return [folder, name](QWidget* w) {
    const QString start = qobject_cast<QFileDialog*>(w)->directory().absolutePath();
    if (start.toStdString() == folder) return TypeFileName(name)(w);
    ADD_FAILURE() << "the dialog starts in " << start.toStdString() << ", not in " << folder;
    QTest::keyClick(w, Qt::Key_Escape);
  };
}

// An image given on the command line opens without the open dialog; the
// save dialog starts in the image's folder, wherever the image came from,
// so a bare name is written beside the image.
TEST_F(QuorinRun, ImageOpensFromTheCommandLineAndTheSaveDialogStartsBesideIt) {
  for (bool given : {true, false}) {
    SCOPED_TRACE(given ? "given" : "chosen");
    const std::string folder = Dir.File(given ? "given" : "chosen");
    std::filesystem::create_directory(folder);
    const std::string image = folder + "/bild.bmp";
    WriteFileBytes(image, MakeRedRectangleBmp());
    ScriptedUser user;
    if (!given) user.Then(TypeFileName(image));
    user.Then(PressKey(Qt::Key_Return))
        .Then(TypeNameStartingIn(folder, "ziel"))
        .WhenShown(MainWindow, InspectAndClose(Window, Qt::Key_Escape));
    EXPECT_EQ(RunQuorin(given ? image.c_str() : nullptr), 0);
    std::vector<std::string> seen = kFullRun;
    if (given) seen.erase(seen.begin());
    EXPECT_EQ(user.Seen(), seen);
    EXPECT_EQ(ReadFileBytes(folder + "/ziel.QuorinDaten"), RedRectangleContour());
    EXPECT_EQ(Window.region, QRegion(10, 5, 9, 9));
  }
}

struct TargetCase {
  const char* typed;
  const char* written;
};

TEST_F(QuorinRun, TargetNameGetsTheContourExtensionUnlessItCarriesIt) {
  const TargetCase cases[] = {
      {"ziel", "ziel.QuorinDaten"},
      {"ziel.bmp", "ziel.QuorinDaten"},
      {"ziel.quorindaten", "ziel.quorindaten"},
      {"x.QuorinDaten.alt", "x.QuorinDaten.alt"},
      {"GROSS.QUORINDATEN", "GROSS.QUORINDATEN"},
  };
  const std::string image = Image();
  for (const TargetCase& c : cases) {
    ScriptedUser user;
    user.Then(TypeFileName(image)).Then(PressKey(Qt::Key_Return)).Then(TypeFileName(Dir.File(c.typed)));
    user.WhenShown(MainWindow, InspectAndClose(Window, Qt::Key_Escape));
    EXPECT_EQ(RunQuorin(), 0) << c.typed;
    EXPECT_EQ(Written(), std::vector<std::string>{c.written}) << c.typed;
    std::filesystem::remove(Dir.File(c.written));
  }
}

TEST_F(QuorinRun, SaveDialogAsksBeforeReplacingAFile) {
  ScriptedUser user;
  WriteFileBytes(Dir.File("alt.QuorinDaten"), Bytes{'x'});
  user.Then(TypeFileName(Image()))
      .Then(PressKey(Qt::Key_Return))
      .Then(TypeFileName(Dir.File("alt.QuorinDaten")))
      .Then(Answer(QMessageBox::Yes))
      .WhenShown(MainWindow, InspectAndClose(Window, Qt::Key_Escape));
  EXPECT_EQ(RunQuorin(), 0);
  ASSERT_EQ(user.Seen().size(), 5u);
  EXPECT_EQ(user.Seen()[3].rfind("message: ", 0), 0u);
  EXPECT_EQ(ReadFileBytes(Dir.File("alt.QuorinDaten")), RedRectangleContour());
}

// A contour that encloses no pixel cannot shape the window: none at all (the
// picture is all background, or its object is one pixel) or one along a line.
// The file is written all the same; the user is told, and the program ends
// with status 1.
TEST_F(QuorinRun, ContourWithoutAreaIsReportedAfterTheFileIsWritten) {
  constexpr COLORREF kWhite = RGB(255, 255, 255), kBlack = RGB(0, 0, 0);
  const std::string told = "message: Quorinerkennung: Im Bild wurde keine Kontur gefunden, die eine "
                           "Fläche umschließt.\n";
  struct Case {
    const char* what;
    PixelFn pixel;
    std::vector<POINT> points;
    std::string told;
  };
  const Case cases[] = {
      {"all background", [](int, int) { return kWhite; }, {},
       "Die Konturdatei wurde ohne Punkte geschrieben:\n"},
      {"one pixel", [](int x, int y) { return x == 7 && y == 3 ? kBlack : kWhite; }, {},
       "Die Konturdatei wurde ohne Punkte geschrieben:\n"},
      {"a line", [](int x, int y) { return x >= 5 && x <= 6 && y == 3 ? kBlack : kWhite; },
       {{5, 3}, {6, 3}}, "Die Konturdatei wurde mit 2 Punkten geschrieben:\n"},
  };
  for (const Case& c : cases) {
    const std::string target = Dir.File("leer.QuorinDaten");
    ScriptedUser user;
    user.Then(TypeFileName(Image(MakeBmp(40, 30, 24, c.pixel))))
        .Then(PressKey(Qt::Key_Return))
        .Then(TypeFileName(target))
        .WhenShown(MainWindow, InspectAndClose(Window, Qt::Key_Escape));
    EXPECT_EQ(RunQuorin(), 1) << c.what;
    EXPECT_EQ(user.Seen(), (std::vector<std::string>{"open dialog", "IDD_TOUCH", "save dialog",
                                                     told + c.told + target}))
        << c.what;
    EXPECT_EQ(ReadFileBytes(target), ContourFileBytes(40, 30, c.points)) << c.what;
    std::filesystem::remove(target);
  }
}

// The user types a name without the contour extension, and the file of the
// full name exists: the question is about that file; "Nein" brings the save
// dialog back and keeps the file.
TEST_F(QuorinRun, ReplacingTheFileOfTheCompletedNameIsAskedFirst) {
  const std::string old = Dir.File("car.QuorinDaten");
  const std::string question = "message: Quorinerkennung: " + old + " existiert bereits. Ersetzen?";
  const std::string image = Image();
  for (bool replace : {false, true}) {
    WriteFileBytes(old, Bytes{'x'});
    ScriptedUser user;
    user.Then(TypeFileName(image))
        .Then(PressKey(Qt::Key_Return))
        .Then(TypeFileName(Dir.File("car")))
        .Then(Answer(replace ? QMessageBox::Yes : QMessageBox::No));
    if (!replace) user.Then(TypeFileName(Dir.File("anders")));
    user.WhenShown(MainWindow, InspectAndClose(Window, Qt::Key_Escape));
    EXPECT_EQ(RunQuorin(), 0) << replace;
    std::vector<std::string> seen = {"open dialog", "IDD_TOUCH", "save dialog", question};
    if (!replace) seen.push_back("save dialog");
    seen.push_back("shaped window");
    EXPECT_EQ(user.Seen(), seen) << replace;
    EXPECT_EQ(ReadFileBytes(old), replace ? RedRectangleContour() : Bytes{'x'}) << replace;
    if (!replace) {
      EXPECT_EQ(ReadFileBytes(Dir.File("anders.QuorinDaten")), RedRectangleContour());
    }
    std::filesystem::remove(Dir.File("anders.QuorinDaten"));
  }
}

// The contour file never goes over the picture it is traced from: not under
// the image's own name (which carries the contour extension), nor through a
// link to it. The user is told and asked again.
TEST_F(QuorinRun, TheImageItselfIsRefusedAsTarget) {
  const std::string image = Dir.File("foto.quorindaten.bmp"), link = Dir.File("link.QuorinDaten");
  WriteFileBytes(image, MakeRedRectangleBmp());
  ASSERT_EQ(::symlink(image.c_str(), link.c_str()), 0);
  for (const std::string& target : {image, link}) {
    ScriptedUser user;
    // Qt's own question first, as the file exists.
    user.Then(TypeFileName(image))
        .Then(PressKey(Qt::Key_Return))
        .Then(TypeFileName(target))
        .Then(Answer(QMessageBox::Yes));
    user.WhenShown(MainWindow, InspectAndClose(Window, Qt::Key_Escape));
    EXPECT_EQ(RunQuorin(), 0) << target;
    ASSERT_EQ(user.Seen().size(), 6u) << target;
    EXPECT_EQ(user.Seen()[4], "message: Quorinerkennung: Die Konturdatei kann nicht die Bilddatei "
                              "selbst ersetzen:\n" + target);
    EXPECT_EQ(user.Seen()[5], "save dialog");
    EXPECT_EQ(ReadFileBytes(image), MakeRedRectangleBmp()) << target;
  }
}

// A path longer than the old 260-byte limit opens like any other.
TEST_F(QuorinRun, LongImagePathOpens) {
  const std::string folder = Dir.Path() + "/" + std::string(266 - Dir.Path().size() - 10, 'l');
  std::filesystem::create_directory(folder);
  const std::string image = folder + "/bild.bmp";
  ASSERT_EQ(image.size(), 266u);
  WriteFileBytes(image, MakeRedRectangleBmp());
  TraceRedRectangle(image);
}

// On a scaled desktop the picture still shows 1:1. Qt reads its scaling
// settings when it starts, so this test program runs itself again, once per
// setting, for the test that checks the shaped window's pixels.
TEST(QuorinScaling, ScaledDesktopsShowThePictureOneToOne) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  const std::vector<std::vector<std::string>> settings = {
      {"QT_SCALE_FACTOR=2"},
      {"QT_SCREEN_SCALE_FACTORS=2"},
      {"QT_SCREEN_SCALE_FACTORS=1.5", "QT_SCALE_FACTOR_ROUNDING_POLICY=PassThrough"},
      {"QT_ENABLE_HIGHDPI_SCALING=1", "QT_USE_PHYSICAL_DPI=1"},
      {"QT_AUTO_SCREEN_SCALE_FACTOR=1"},
      {"QT_DEVICE_PIXEL_RATIO=2"},
  };
  for (const auto& setting : settings) {
    std::vector<std::string> argv = {"/usr/bin/env"};
    argv.insert(argv.end(), setting.begin(), setting.end());
    argv.insert(argv.end(), {"/usr/bin/timeout", "60", self,
                             "--gtest_filter=QuorinRun.OkWithoutClickTracesTheRedRectangleAndShowsIt"});
    CommandResult result = RunCommand(argv);
    EXPECT_EQ(result.status, 0) << setting.front() << "\n" << result.out;
    EXPECT_NE(result.out.find("[  PASSED  ] 1 test"), std::string::npos) << setting.front();
  }
}

TEST_F(QuorinRun, UnwritableContourFileIsReportedAndTheWindowStillShown) {
  ScriptedUser user;
  const std::string target = Dir.File("fehlt/ziel");
  user.Then(TypeFileName(Image()))
      .Then(PressKey(Qt::Key_Return))
      .Then(TypeFileName(target))
      .WhenShown(MainWindow, InspectAndClose(Window, Qt::Key_Escape));
  EXPECT_EQ(RunQuorin(), 0);
  EXPECT_EQ(user.Seen(),
            (std::vector<std::string>{"open dialog", "IDD_TOUCH", "save dialog",
                                      "message: Quorinerkennung: Die Konturdatei konnte nicht "
                                      "geschrieben werden:\n" + target + ".QuorinDaten",
                                      "shaped window"}));
  EXPECT_EQ(Window.region, QRegion(10, 5, 9, 9));
}

// The mask, the polygon buffer or the preview copy cannot be had: the user
// is told, and the program ends with status 1 without a shaped window.
TEST_F(QuorinRun, MissingMemoryIsReportedAndEndsTheProgram) {
  const std::string image = Image();
  const std::string message =
      "message: Quorinerkennung: Für die Konturerkennung ist nicht genügend Speicher frei.";
  struct Case {
    const char* what;
    int colourDialogFailure;  // the n-th allocation after the colour dialog fails
    int saveDialogFailure;    // the n-th allocation after the save dialog fails
    std::vector<std::string> seen;
  };
  const Case cases[] = {
      {"mask", 1, 0, {"open dialog", "IDD_TOUCH", message}},
      {"polygon", 2, 0, {"open dialog", "IDD_TOUCH", message}},
      {"preview", 0, 1, {"open dialog", "IDD_TOUCH", "save dialog", message}},
  };
  for (const Case& c : cases) {
    ScriptedUser user;
    user.Then(TypeFileName(image)).Then([&c](QWidget* touch) {
      GlobalFailAllocation(c.colourDialogFailure);
      QTest::keyClick(touch, Qt::Key_Return);
    });
    if (c.saveDialogFailure)
      user.Then([&c, this](QWidget* save) {
        GlobalFailAllocation(c.saveDialogFailure);
        TypeFileName(Dir.File("ziel"))(save);
      });
    user.WhenShown(MainWindow, InspectAndClose(Window, Qt::Key_Escape));
    EXPECT_EQ(RunQuorin(), 1) << c.what;
    EXPECT_EQ(user.Seen(), c.seen) << c.what;
    EXPECT_EQ(GlobalLiveBlocks(), BlocksBefore) << c.what;
    std::filesystem::remove(Dir.File("ziel.QuorinDaten"));
  }
}

// A GIF, TIFF, JPEG, Targa, PCX and Photo CD image and a Windows and an
// enhanced metafile (drawn on white) each go the whole way,
// the colour confirmed as it stands (white) or clicked at the top-left pixel:
// the contour file carries the image's size and the contour the tracer finds.
TEST_F(QuorinRun, ImagesOfEveryTypeAreTracedIntoTheContourFile) {
  SKIP_WITHOUT_CORPUS();
  struct Case {
    const char* file;  // below the corpus folder
    int width;
    int height;
    bool click;  // click pixel (0, 0), else confirm with Enter
    bool sizedByScreen = false;  // the size above is that on the test's own screen
  };
  const Case cases[] = {
      {"gif/pillow/hopper.gif", 128, 128, true},  // 8 bits, colour table
      {"tif/pillow/hopper.tif", 128, 128, false},
      {"jpg/pillow/hopper.jpg", 128, 128, true},
      {"tga/gbm/g24.tga", 127, 64, false},
      {"pcx/generated/rose_24bit_3planes.pcx", 70, 46, true},
      {"pcd/pillow/hopper.pcd", 768, 512, false},
      {"wmf/libwmf/ant.wmf", 211, 137, false, true},
      {"emf/libemf2svg/test-034.emf", 55, 42, false, true},
  };
  const bool ownScreen = QGuiApplication::platformName() == QLatin1String("offscreen");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string image = CorpusDir() + "/" + c.file, target = Dir.File("kontur.QuorinDaten");
    ScriptedUser user;
    user.Then(TypeFileName(image))
        .Then(c.click ? ClickAt(0, 0) : PressKey(Qt::Key_Return))
        .Then(TypeFileName(target))
        .WhenShown(MainWindow, InspectAndClose(Window, Qt::Key_Escape));
    EXPECT_EQ(RunQuorin(), 0);
    EXPECT_EQ(user.Seen(), kFullRun);
    EXPECT_EQ(ColourPicked, c.click ? 1 : 0);
    const Traced expected = TracedContour(image, c.click);
    if (ownScreen || !c.sizedByScreen) {
      EXPECT_EQ(expected.size, QSize(c.width, c.height));
    }
    EXPECT_EQ(Window.geometry.size(), expected.size);
    ASSERT_GT(expected.points.size(), 0u);
    ContourFile written;
    ASSERT_EQ(ReadContourFile(target.c_str(), written), ContourReadResult::Ok);
    EXPECT_EQ(QSize(written.width, written.height), expected.size);
    EXPECT_EQ(written.points.size(), expected.points.size());
    EXPECT_TRUE(written.points == expected.points);
    std::filesystem::remove(target);
  }
}

// On a real X display: the quorin_app_x11 test entry starts a virtual one of
// 1280 x 1024 pixels at 120 dpi (271 x 217 mm), unlike the 96 dpi screen
// that stands in when there is no display.
const QSize kX11Screen(1280, 1024);

bool OnX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }
#define SKIP_OFF_X11() \
  if (!OnX11()) GTEST_SKIP() << "for the virtual X display of the quorin_app_x11 entry"

// A black outline from (10, 5) to (39, 24) in a window of 100 x 50 units.
MetaBytes OutlineWmf() {
  return Wmf({WmfRecord(0x020B, {0, 0}), WmfRecord(0x020C, {50, 100}),
              WmfRecord(0x041B, {25, 40, 5, 10})});  // bottom, right, top, left
}

// The same as a placeable file of 120 units per inch: its box of 100 x 50
// units is as many pixels at 120 dpi (80 x 40 on the 96 dpi stand-in).
MetaBytes OutlinePlaceable() { return Placeable(0, 0, 100, 50, 120, OutlineWmf()); }

// Metafiles are measured against the display's screen: a plain file fills
// it, a placeable file's inches come out at its dpi.
TEST_F(QuorinRun, MetafilesAreMeasuredAgainstTheX11Screen) {
  SKIP_OFF_X11();
  ASSERT_EQ(QGuiApplication::primaryScreen()->size(), kX11Screen);
  struct Case {
    const char* name;
    MetaBytes bytes;
    QSize size;
  };
  const Case cases[] = {
      {"plain.wmf", OutlineWmf(), kX11Screen},
      {"placeable.wmf", OutlinePlaceable(), QSize(100, 50)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(Dir.File(c.name), c.bytes);
    DibHandle dib(LoadImageFile(Dir.File(c.name).c_str()));
    ASSERT_TRUE(dib);
    EXPECT_EQ(QSize(dib.Header().biWidth, dib.Header().biHeight), c.size);
  }
}

// The whole way on X11 with a metafile: white stays the key, so the drawn
// outline is traced, and the shaped window is cut to it.
TEST_F(QuorinRun, TracesAMetafileOnX11) {
  SKIP_OFF_X11();
  const std::string image = Dir.File("umriss.wmf"), target = Dir.File("ziel.QuorinDaten");
  WriteFileBytes(image, OutlinePlaceable());
  ScriptedUser user;
  user.Then(TypeFileName(image))
      .Then(PressKey(Qt::Key_Return))
      .Then(TypeFileName(target))
      .WhenShown(MainWindow, InspectAndClose(Window, Qt::Key_Escape));
  EXPECT_EQ(RunQuorin(), 0);
  EXPECT_EQ(user.Seen(), kFullRun);
  EXPECT_EQ(ColourPicked, 0);
  ContourFile written;
  ASSERT_EQ(ReadContourFile(target.c_str(), written), ContourReadResult::Ok);
  ASSERT_FALSE(written.points.empty());
  // The outline's rectangle, give or take the pixel by which a scaled edge
  // may round either way.
  auto [left, right] = std::minmax_element(written.points.begin(), written.points.end(),
                                           [](POINT a, POINT b) { return a.x < b.x; });
  auto [top, bottom] = std::minmax_element(written.points.begin(), written.points.end(),
                                           [](POINT a, POINT b) { return a.y < b.y; });
  const QRect traced(QPoint(left->x, top->y), QPoint(right->x, bottom->y));
  for (auto [found, drawn] : {std::pair{traced.left(), 10}, {traced.top(), 5},
                              {traced.right(), 39}, {traced.bottom(), 24}})
    EXPECT_LE(std::abs(found - drawn), 1) << found << " for " << drawn;
  EXPECT_EQ(ReadFileBytes(target),
            ContourFileBytes(100, 50, RectangleBorder(traced.left(), traced.top(), traced.right(),
                                                      traced.bottom())));
  EXPECT_EQ(Window.geometry, QRect(Centred(QSize(100, 50)), QSize(100, 50)));
  EXPECT_EQ(Window.region,
            QRegion(traced.left(), traced.top(), traced.width() - 1, traced.height() - 1));
}
}  // namespace
