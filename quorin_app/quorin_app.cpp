/*
 * Builds quorin's chain of windows. The application makes a borderless pop-up decorated frame, and
 * the frame's constructor creates the dialog client when none is given. When the client is set up,
 * it hides the main window and runs the contour workflow with the command-line image. It then
 * quits if PreviewDib is still null, or shows the window. Painting then copies the preview to the
 * screen unscaled.
 */
#include "quorin_app/quorin_app.h"

#include "contour/workflow.h"
#include "platform/ui/dc.h"
#include "quorin_app/resources.h"

TQuorinApp::TQuorinApp(const char* imagePath)
    : TApplication("Quorin", QuorinModule), GivenImage(imagePath ? imagePath : "") {}

void TQuorinApp::InitMainWindow() {
  // Hidden and minimised-without-activation starts are kept; every other show command becomes a
  // normal show.
  if (nCmdShow != SW_HIDE && nCmdShow != SW_SHOWMINNOACTIVE) nCmdShow = SW_SHOWNORMAL;
  auto* frame = new TSDIDecFrame(nullptr, GetName().c_str(), nullptr, false, nullptr);
  frame->SetFlag(wfShrinkToClient);
  frame->SetIcon(GetModule(), IDI_QUORIN);
  frame->SetIconSm(GetModule(), IDI_QUORIN);
  frame->Attr.Style = WS_POPUP;
  // Position and size start at zero; wfShrinkToClient then sizes the frame from its client.
  frame->Attr.X = frame->Attr.Y = frame->Attr.W = frame->Attr.H = 0;
  SetMainWindow(frame);
}

TSDIDecFrame::TSDIDecFrame(TWindow* parent, const char* title, TWindow* clientWnd,
                           bool trackMenuSelection, TModule* module)
    : TDecoratedFrame(parent, title, clientWnd ? clientWnd : new TQuorinDlgClient(nullptr),
                      trackMenuSelection, module) {}

TQuorinDlgClient::TQuorinDlgClient(TWindow* parent, TResId resId, TModule* module)
    : TDialog(parent, resId, module) {}

TQuorinDlgClient::~TQuorinDlgClient() {
  delete PreviewDib;
  PreviewDib = nullptr;
}

void TQuorinDlgClient::SetupWindow() {
  TDialog::SetupWindow();
  TWindow* mainWindow = GetApplication()->GetMainWindow();
  mainWindow->ShowWindow(SW_HIDE);
  // For any other application object the cast gives null, and the workflow then gets no image.
  auto* app = dynamic_cast<TQuorinApp*>(GetApplication());
  RunContourWorkflow(mainWindow, app ? app->ImagePath() : nullptr);
  // If PreviewDib is still null after the workflow, the message loop ends and the frame is never
  // shown.
  if (!PreviewDib) PostMessage(WM_QUIT, 0, 0);
  else mainWindow->ShowWindow(SW_SHOW);
}

void TQuorinDlgClient::EvPaint() {
  // Without a preview the dialog paints as usual.
  if (!PreviewDib) return TDialog::EvPaint();
  TPaintDC dc(*this);
  // The preview goes to the client's top-left corner pixel for pixel, with no scaling.
  dc.SetDIBitsToDevice(RECT{0, 0, PreviewDib->Width(), PreviewDib->Height()}, POINT{0, 0},
                       *PreviewDib);
}
