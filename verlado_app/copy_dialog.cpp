/*
 * Shows the copy engine's run in a dialog. Setup reads the list named on the command line and
 * starts a timer, the timer runs the copy once, and Progress fills the gauge and path fields
 * between files. While Idle is false, Close, OK and Cancel only ask the engine to stop. The
 * outcome goes to the application as its exit status, and only a clean run ends in the success box
 * and closes the window.
 */
#include "verlado_app/copy_dialog.h"

#include <cstdint>

#include "platform/gdi/gdi.h"
#include "platform/ui/application.h"
#include "util/file_helpers.h"
#include "util/window_helpers.h"
#include "util/window_strings.h"
#include "verlado_app/verlado_app.h"

namespace {
constexpr UINT kRunTimer = 1;
constexpr UINT kRunDelay = 50;  // ms: the window is on the screen before the run
constexpr UINT kPathLimit = 255;

const char* const kErrorHeader = "Während des Kopiervorgangs ist ein Fehler aufgetreten!\r\n";
const char* const kWarningsHeader = "Während des Kopiervorgangs sind Warnungen aufgetreten!\r\n";
const char* const kSuccess = "Der Kopiervorgang wurde erfolgreich beendet!";
}  // namespace

void TDlgCopyManager::Progress(int index, int count, const std::string& source,
                               const std::string& target) {
  if (count <= 0) return;
  // Widened before multiplying so a large index cannot overflow; index 3 of 8 gives 300 / 8 = 37
  // percent.
  Client->Gauge->SetValue(int(std::int64_t(index) * 100 / count));
  SetWindowString(VisibleName(source), Client->SourceEdit->GetHandle());
  SetWindowString(VisibleName(target), Client->TargetEdit->GetHandle());
  PumpMessages();
}

bool TDlgCopyManager::Run() {
  // While this is false, CancelRun turns a close or button press into a stop request.
  Idle = false;
  bool result = TCopyManager::Run();
  Client->Gauge->SetValue(0);
  SetWindowString("", Client->SourceEdit->GetHandle());
  SetWindowString("", Client->TargetEdit->GetHandle());
  // The result picks the header: warnings only, or an error.
  if (!Messages.empty()) Client->ShowMessages(result);
  Idle = true;
  return result;
}

bool TDlgCopyManager::BreakKeyPressed() {
  BOOL pressed = 0;
  PeekBreakKey(pressed);
  return pressed;
}

verladoTDLGClient::verladoTDLGClient(TWindow* parent, TResId resId, TModule* module)
    : TDialog(parent, resId, module),
      Manager(std::make_unique<TDlgCopyManager>(this)),
      MessageEdit(std::make_unique<TEdit>(this, IDC_MESSAGES, kPathLimit)),
      SourceEdit(std::make_unique<TEdit>(this, IDC_SOURCE, kPathLimit)),
      TargetEdit(std::make_unique<TEdit>(this, IDC_TARGET, kPathLimit)),
      Gauge(std::make_unique<TGauge>(this, "", IDC_GAUGE, 0, 0, 0, 0, true, 0)) {
  Gauge->SetRange(1, 100);
  Gauge->SetLed(4, 90);
  Gauge->SetColor(TColor(0, 0, 255));
}

verladoTDLGClient::~verladoTDLGClient() = default;

void verladoTDLGClient::SetupWindow() {
  TDialog::SetupWindow();
  RECT place;
  if (GetChildRect(this, IDC_GAUGE_PLACE, place))
    Gauge->SetWindowPos(nullptr, place.left, place.top, place.right - place.left,
                        place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  std::string path;
  GetCommandLineFile(path);
  if (path.empty()) return;
  // A list that is missing or cannot be read is an error, not an empty run
  // that would end in the success message.
  if (!Manager->ReadCopyList(path.c_str())) return ShowMessages(false);
  // The run starts from the timer, after setup has returned.
  SetTimer(kRunTimer, kRunDelay);
}

void verladoTDLGClient::EvTimer(UINT timerId) {
  TDialog::EvTimer(timerId);
  // Killed before the run so the timer starts it only once.
  KillTimer(kRunTimer);
  const bool clean = Manager->Run();
  // 0 clean, 1 clean with warnings, 2 an error; the dialog stays open for anything but 0.
  const int status = !clean ? 2 : Manager->Messages.empty() ? 0 : 1;
  if (auto* app = dynamic_cast<verladoApp*>(GetApplication())) app->SetCopyStatus(status);
  if (status != 0) return;
  MessageBox(GetHandle(), kSuccess, kVerladoName, MB_OK | MB_ICONINFORMATION);
  PostMessage(WM_CLOSE);
}

bool verladoTDLGClient::CancelRun() {
  // True while a run is going: the request stops it before its next file, and the caller keeps the
  // dialog open.
  if (Manager->Idle) return false;
  Manager->CancelRequested = true;
  return true;
}

bool verladoTDLGClient::CanClose() { return !CancelRun() && TDialog::CanClose(); }

void verladoTDLGClient::CmOk() {
  if (!CancelRun()) TDialog::CmOk();
}

void verladoTDLGClient::CmCancel() {
  if (!CancelRun()) TDialog::CmCancel();
}

void verladoTDLGClient::ShowMessages(bool runResult) {
  // Each message ends with a line break for the multi-line field.
  std::string text = runResult ? kWarningsHeader : kErrorHeader;
  for (const std::string& message : Manager->Messages) text += message + "\r\n";
  MessageEdit->ShowWindow(SW_SHOW);
  SetWindowString(text, MessageEdit->GetHandle());
}
