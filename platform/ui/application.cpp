#include "platform/ui/application.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include "platform/ui/input.h"

namespace {
TApplication* current = nullptr;

// Qt keeps references to these for the application's lifetime. Qt is not
// given the programs' arguments: it would take options such as "-style"
// out of them.
int qtArgc = 1;
char* qtArgv[] = {program_invocation_short_name, nullptr};

// Whether Qt finds a screen to open windows on: a display named in the
// environment, or a platform that needs none (offscreen, a frame buffer).
// Without QT_QPA_PLATFORM Qt takes X11 or Wayland; a list of platforms is
// tried in turn.
bool HasDisplay() {
  if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    return true;
  for (const QByteArray& entry : qgetenv("QT_QPA_PLATFORM").split(';')) {
    const QByteArray name = entry.split(':').first();
    if (!name.isEmpty() && name != "xcb" && !name.startsWith("wayland")) return true;
  }
  return false;
}

QMessageBox::Icon IconOf(UINT type) {
  switch (type & 0xF0) {
    case MB_ICONSTOP: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}
}  // namespace

std::unique_ptr<QApplication> MakeQtApplication() {
  // All coordinates are device pixels: an image shows 1:1 and a click
  // lands on the pixel under it, also on scaled desktops (KDE sets
  // QT_SCREEN_SCALE_FACTORS when its display scaling is on).
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  for (const char* name : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
                           "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_DEVICE_PIXEL_RATIO",
                           "QT_SCALE_FACTOR_ROUNDING_POLICY", "QT_USE_PHYSICAL_DPI"})
    qunsetenv(name);
  return std::make_unique<QApplication>(qtArgc, qtArgv);
}

std::optional<int> AnswerBeforeWindows(int argc, char* argv[], const TProgramStart& program) {
  const char* first = argc > 1 ? argv[1] : "";
  if (std::strcmp(first, "--help") == 0) {
    std::printf("%s\nOptions:\n  --help       this text\n  --version    the name and version\n"
                "\nExit status:\n%s",
                program.Usage, program.ExitStatus);
    return 0;
  }
  if (std::strcmp(first, "--version") == 0) {
    std::printf("%s %s\n", program.Name, QUORIN_VERSION);
    return 0;
  }
  if (HasDisplay()) return std::nullopt;
  std::fprintf(stderr, "%s: no display: set DISPLAY or run %s\n", program.Name,
               program.WithoutDisplay);
  return 1;
}

TApplication::TApplication(const char* name, TModule& module) : Name(name), Module(module) {
  if (!QApplication::instance()) OwnQtApplication = MakeQtApplication();
  // Qt's dialogs speak the user's language where Qt has a translation.
  if (QtTexts.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(&QtTexts);
  QApplication::setApplicationName(QString::fromUtf8(name));
  if (const TVersionInfo* version = module.GetVersion())
    QApplication::setApplicationVersion(QString::fromUtf8(version->ProductVersionText));
  // The program ends when its main window goes, not with its last window.
  QApplication::setQuitOnLastWindowClosed(false);
  current = this;
}

TApplication::~TApplication() {
  MainWindow.reset();
  if (current == this) current = nullptr;
}

TApplication* TApplication::Current() { return current; }

void TApplication::SetMainWindow(TFrameWindow* window) { MainWindow.reset(window); }

int TApplication::Run() {
  try {
    InitMainWindow();
    if (MainWindow) {
      if (!MainWindow->Create()) return 1;
      // Not for a moment on the screen when the program is about to end.
      if (!QuitPosted) MainWindow->ShowWindow(nCmdShow);
    }
    int status = QApplication::exec();
    QuitPosted = false;
    return status;
  } catch (const std::exception& error) {
    MessageBox(nullptr, error.what(), Name.c_str(), MB_OK | MB_ICONSTOP);
    return 1;
  }
}

void TApplication::PostQuitMessage(int status) {
  // The message loop ends at the first quit message, with its status; a
  // later one is never read.
  if (QuitPosted) return;
  QuitPosted = true;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [status] { QCoreApplication::exit(status); },
      Qt::QueuedConnection);
}

int MessageBox(HWND owner, const char* text, const char* caption, UINT type) {
  std::unique_ptr<QApplication> qt;
  if (!QApplication::instance()) qt = MakeQtApplication();
  TModalScope modal;
  const bool question = (type & 0x0F) == MB_YESNO;
  QMessageBox box(IconOf(type), QString::fromUtf8(caption), QString::fromUtf8(text),
                  question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
                  DialogOwner(owner));
  if (!question) {
    box.exec();
    return IDOK;
  }
  box.button(QMessageBox::Yes)->setText(QStringLiteral("&Ja"));
  box.button(QMessageBox::No)->setText(QStringLiteral("&Nein"));
  box.setDefaultButton(type & MB_DEFBUTTON2 ? QMessageBox::No : QMessageBox::Yes);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes ? IDYES : IDNO;
}
