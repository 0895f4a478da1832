// The application object: the Qt application, the main window and its
// message loop, message boxes and the report of uncaught errors.
#pragma once

#include <QApplication>
#include <QTranslator>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/frame.h"
#include "platform/ui/resources.h"
#include "platform/ui/window.h"

// Message box buttons and icons.
constexpr UINT MB_OK = 0x00;
constexpr UINT MB_YESNO = 0x04;
constexpr UINT MB_ICONSTOP = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr UINT MB_DEFBUTTON2 = 0x100;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// A modal message box with an icon: MB_OK returns IDOK; MB_YESNO asks with
// the buttons "Ja" and "Nein" (the programs speak German) and returns IDYES
// or IDNO, IDNO also when the box is closed otherwise. An owner that is not
// on the screen does not place the box: it is centred on the screen. Works
// also where no application object is left (a program's last word).
int MessageBox(HWND owner, const char* text, const char* caption, UINT type = MB_OK);

// The Qt application as the programs need it: every source of Qt's display
// scaling is turned off first, so that one image pixel is one screen pixel.
std::unique_ptr<QApplication> MakeQtApplication();

// What a desktop program answers before it opens a window.
struct TProgramStart {
  const char* Name;            // "quorin"
  const char* Usage;           // "Usage: ..." and what the program does, ending in a line break
  const char* ExitStatus;      // "  0  ..." lines, one per exit status
  const char* WithoutDisplay;  // what to run instead: "quorin-cli"
};
// "--help" and "--version" as the first argument print the usage (with the
// options and exit codes, in sections of their own) or the name and version
// on standard output (status 0); without a display to show
// windows on, one line on standard error says so (status 1). Returns that
// status, or nothing when the program goes on to its windows.
std::optional<int> AnswerBeforeWindows(int argc, char* argv[], const TProgramStart& program);

class TApplication {
 public:
  // Makes the Qt application unless one exists already (a test's).
  TApplication(const char* name, TModule& module);
  virtual ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // The live application object, or null.
  static TApplication* Current();

  // Calls InitMainWindow, creates the main window, shows it with nCmdShow
  // and runs the message loop; returns the exit status. An error raised on
  // the way is shown in a message box and ends the run with status 1.
  int Run();

  TFrameWindow* GetMainWindow() const { return MainWindow.get(); }
  TModule* GetModule() const { return &Module; }
  const std::string& GetName() const { return Name; }

  // Ends the message loop with the status once it runs; a main window that
  // is not shown yet then stays hidden. The first status posted holds.
  void PostQuitMessage(int status);

  // The message box above.
  int MessageBox(HWND owner, const char* text, const char* caption, UINT type = MB_OK) {
    return ::MessageBox(owner, text, caption, type);
  }

 protected:
  // Makes the main window and hands it over with SetMainWindow.
  virtual void InitMainWindow() {}
  // Takes ownership of the window.
  void SetMainWindow(TFrameWindow* window);

  // The show command for the main window.
  int nCmdShow = SW_SHOWDEFAULT;

 private:
  std::string Name;
  TModule& Module;
  std::unique_ptr<QApplication> OwnQtApplication;
  // Qt's own texts (file dialogs, questions) in the user's language.
  QTranslator QtTexts;
  std::unique_ptr<TFrameWindow> MainWindow;
  bool QuitPosted = false;
};
