#include "contour/workflow.h"

#include <memory>
#include <optional>
#include <string>

#include "contour/contour_file.h"
#include "contour/tracer.h"
#include "imagelib/loader.h"
#include "platform/core/files.h"
#include "platform/ui/application.h"
#include "quorin_app/file_dialogs.h"
#include "quorin_app/touch_window.h"
#include "util/file_helpers.h"
#include "util/window_helpers.h"

TDib* PreviewDib = nullptr;

namespace {
const char* const kCaption = "Quorinerkennung";
const char* const kImageFilter =
    "Bitmap-Dateien|*.bmp;*.gif;*.jpg;*.pcd;*.pcx;*.tga;*.tif;*.wmf;*.png;*.emf|"
    "Alle Dateien (*.*)|*.*|";
const char* const kContourFilter = "Quorin-Dateien(*.QuorinDaten)|*.QuorinDaten|";
const char* const kMemoryMessage = "Für die Konturerkennung ist nicht genügend Speicher frei.";
const char* const kWriteMessage = "Die Konturdatei konnte nicht geschrieben werden:\n";
const char* const kSameAsImage = "Die Konturdatei kann nicht die Bilddatei selbst ersetzen:\n";
const char* const kReplaceQuestion = " existiert bereits. Ersetzen?";
const char* const kNoArea = "Im Bild wurde keine Kontur gefunden, die eine Fläche umschließt.";

void Tell(TWindow* mainWindow, const std::string& text) {
  mainWindow->GetApplication()->MessageBox(mainWindow->GetHandle(), text.c_str(), kCaption,
                                           MB_OK | MB_ICONINFORMATION);
}

// Runs the colour dialog; false when the user did not confirm it.
bool PickKeyColour(TWindow* mainWindow, TDib& image, COLORREF& key) {
  TTouchWindow dialog(mainWindow, &image);
  if (dialog.Execute() != IDOK) return false;
  if (ColourPicked) key = PickedColour;
  return true;
}

// Tells the user why the workflow ends, and has the program end with
// status 1 once it is over.
void Fail(TWindow* mainWindow, const std::string& text) {
  Tell(mainWindow, text);
  mainWindow->GetApplication()->PostQuitMessage(1);
}

// Says why the image cannot be loaded.
void RefuseImage(TWindow* mainWindow, const char* path, const TLoadRefusal& refusal) {
  Fail(mainWindow, std::string("Die Bilddatei konnte nicht geladen werden:\n") + path + "\n" +
                   ResultCodeText(refusal.Reader, refusal.Code, TTextLanguage::German));
}

bool Ask(TWindow* mainWindow, const std::string& question) {
  const UINT type = MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2;
  return mainWindow->GetApplication()->MessageBox(mainWindow->GetHandle(), question.c_str(),
                                                  kCaption, type) == IDYES;
}

// The name the contour file is written under, its extension fixed; "" when
// the user cancelled. Asked again while the name is the image itself, or
// while the user does not want the file of the fixed name replaced: the
// dialog asked only about the name as typed.
std::string AskForTarget(TWindow* mainWindow, const char* imagePath) {
  for (;;) {
    char typed[MAX_PATH] = "";
    if (!AskForFileName(mainWindow, typed, false, kContourFilter, nullptr,
                        OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_CREATEPROMPT))
      return {};
    std::string target = FixContourFileName(typed);
    if (target == imagePath || IsSameFile(target.c_str(), imagePath))
      Tell(mainWindow, kSameAsImage + target);
    else if (target == typed || !FileExists(target.c_str()) ||
             Ask(mainWindow, target + kReplaceQuestion))
      return target;
  }
}

// What the user learns when the contour encloses no pixel: the window would
// show nothing, but the contour file is there.
std::string NoAreaMessage(int n, const std::string& target, bool written) {
  if (!written) return kNoArea;
  const std::string points =
      n == 0 ? "ohne Punkte" : "mit " + std::to_string(n) + (n == 1 ? " Punkt" : " Punkten");
  return std::string(kNoArea) + "\nDie Konturdatei wurde " + points + " geschrieben:\n" + target;
}

// The image's size, or 2 pixels more each way when the window came out
// smaller; then the middle of the screen.
void SizeAndCentre(TWindow* mainWindow, LONG width, LONG height) {
  mainWindow->SetWindowPos(nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
  RECT r = mainWindow->GetWindowRect();
  if (r.right - r.left < width || r.bottom - r.top < height)
    mainWindow->SetWindowPos(nullptr, 0, 0, width + 2, height + 2, SWP_NOMOVE | SWP_NOZORDER);
  CenterWindow(mainWindow);
}

// Steps from the mask to the window's shape; the wait cursor starts once the
// mask is built. False when the workflow ends early.
bool TraceAndShape(TWindow* mainWindow, const TDib& image, COLORREF key, const char* imagePath,
                   std::optional<TWaitCursor>& wait) {
  const LONG width = image.Width(), height = image.Height();
  TTraceBuffers buffers(width, height);
  if (!buffers.Ok()) {
    Fail(mainWindow, kMemoryMessage);
    return false;
  }
  BuildContourMask(image, key, buffers.Mask());
  wait.emplace(mainWindow);
  int n = TraceContour(height, width, buffers.Mask(), buffers.Polygon());
  std::string target = AskForTarget(mainWindow, imagePath);
  if (target.empty()) return false;
  bool written = WriteContourFile(target.c_str(), width, height, buffers.Polygon(), n);
  SizeAndCentre(mainWindow, width, height);
  if (!written) Tell(mainWindow, kWriteMessage + target);
  // The platform makes no region of fewer than two points.
  std::optional<TRegion> region;
  if (n >= 2) region.emplace(buffers.Polygon(), n, WINDING);
  if (!region || region->IsEmpty()) {
    Fail(mainWindow, NoAreaMessage(n, target, written));
    return false;
  }
  mainWindow->SetWindowRgn(*region, true);
  return true;
}

// From the mask to the preview copy of the image.
void TraceAndShow(TWindow* mainWindow, const TDib& image, COLORREF key, const char* imagePath) {
  // Declared first, so the cursor and the capture come back last, on every
  // path out.
  std::optional<TWaitCursor> wait;
  if (!TraceAndShape(mainWindow, image, key, imagePath, wait)) return;
  auto preview = std::make_unique<TDib>(image);
  if (!preview->IsOK()) {
    Fail(mainWindow, kMemoryMessage);
    return;
  }
  PreviewDib = preview.release();
}

// The image named on the command line, or else the one chosen in the open
// dialog; nothing when the user cancelled. A named image counts as chosen,
// so the save dialog starts in its folder.
std::optional<std::string> ImageToLoad(TWindow* mainWindow, const char* given) {
  if (given) {
    NoteChosenFile(given);
    return given;
  }
  char imagePath[MAX_PATH] = "";
  if (!AskForFileName(mainWindow, imagePath, true, kImageFilter, nullptr,
                      OFN_FILEMUSTEXIST | OFN_HIDEREADONLY))
    return std::nullopt;
  return imagePath;
}
}  // namespace

TWaitCursor::TWaitCursor(TWindow* window) {
  if (window && window->GetHandle()) {
    CapturedWindow = window->GetHandle();
    SetCapture(CapturedWindow);
  }
  PreviousCursor = SetCursor(LoadCursor(nullptr, IDC_WAIT));
}

TWaitCursor::~TWaitCursor() {
  SetCursor(PreviousCursor);
  if (CapturedWindow) ReleaseCapture();
}

void RunContourWorkflow(TWindow* mainWindow, const char* givenImage) {
  if (!mainWindow) return;
  std::optional<std::string> chosen = ImageToLoad(mainWindow, givenImage);
  if (!chosen) return;
  const char* imagePath = chosen->c_str();
  TLoadRefusal refusal;
  HGLOBAL handle = LoadImageFile(imagePath, &refusal);
  if (!handle) return RefuseImage(mainWindow, imagePath, refusal);
  COLORREF key = TColor::White;
  TDib image(handle, AutoDelete);
  if (!image.IsOK()) return;
  if (!PickKeyColour(mainWindow, image, key)) return;
  if (image.BitsPerPixel() != 24 && image.BitsPerPixel() != 8) {
    Fail(mainWindow, kDepthMessage);
    return;
  }
  TraceAndShow(mainWindow, image, key, imagePath);
}
