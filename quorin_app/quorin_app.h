// Quorin's application object, its borderless main frame and the client
// window that runs the contour workflow and paints the preview.
#pragma once

#include <string>

#include "platform/ui/application.h"
#include "platform/ui/dialog.h"
#include "platform/ui/frame.h"
#include "quorin_app/resources.h"

class TQuorinApp : public TApplication {
 public:
  // imagePath: the image to open without asking for one (from the command
  // line), or null.
  explicit TQuorinApp(const char* imagePath = nullptr);

  // The image given at the start, or null.
  const char* ImagePath() const { return GivenImage.empty() ? nullptr : GivenImage.c_str(); }

 protected:
  // A pop-up frame without border or caption, shrunk to its client.
  void InitMainWindow() override;

 private:
  std::string GivenImage;
};

class TSDIDecFrame : public TDecoratedFrame {
 public:
  // Without a client window the frame makes a TQuorinDlgClient.
  TSDIDecFrame(TWindow* parent, const char* title, TWindow* clientWnd,
               bool trackMenuSelection = false, TModule* module = nullptr);
};

class TQuorinDlgClient : public TDialog {
 public:
  explicit TQuorinDlgClient(TWindow* parent, TResId resId = IDD_CLIENT, TModule* module = nullptr);
  // Deletes PreviewDib.
  ~TQuorinDlgClient() override;

 protected:
  // Runs the contour workflow with the main window hidden; shows the main
  // window after it, or ends the program when the workflow ended early.
  void SetupWindow() override;
  // Paints PreviewDib 1:1.
  void EvPaint() override;
};
