/*
 * Implements TWindow over a Qt widget peer. Create makes the peer through CreatePeer and the
 * overridable MakePeer, then SetupWindow creates the child controls. A peer points back to its
 * TWindow through Owner, and Disown clears that link before the widget is deleted. Timers maps the
 * program's timer ids to Qt timer ids, so TimerFired can turn a Qt timer event back into EvTimer.
 * Destroy hides the peer, keeps it in Remains until its deferred deletion, and ends the message
 * loop when the main window goes.
 */
#include "platform/ui/window.h"

#include <QGuiApplication>

#include "platform/ui/application.h"
#include "platform/ui/input.h"
#include "platform/ui/peer.h"

// Only widget peers and dialog peers carry an Owner; any other widget yields null.
TWindow* OwnerOf(QWidget* widget) {
  if (auto* peer = dynamic_cast<TWidgetPeer*>(widget)) return peer->Owner;
  if (auto* peer = dynamic_cast<TPeer<QDialog>*>(widget)) return peer->Owner;
  return nullptr;
}

namespace {
void Disown(QWidget* widget) {
  if (auto* peer = dynamic_cast<TWidgetPeer*>(widget)) peer->Owner = nullptr;
  if (auto* peer = dynamic_cast<TPeer<QDialog>*>(widget)) peer->Owner = nullptr;
}

Qt::WindowFlags TopLevelFlags(DWORD style) {
  // A pop-up without caption has no frame at all.
  if ((style & WS_CAPTION) != WS_CAPTION)
    return (style & WS_POPUP) ? Qt::Window | Qt::FramelessWindowHint : Qt::Window;
  // CustomizeWindowHint drops the default buttons, so only those the style asks for are added
  // below.
  Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
  if (style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
  return flags;
}
}  // namespace

TWindow::TWindow(TWindow* parent, const char* title, TModule* module)
    : Parent(parent), Title(title ? title : ""), Module(module) {}

TWindow::~TWindow() {
  // Controls left behind lose their Parent, so their Destroy no longer calls EvChildDestroyed on
  // this window.
  for (TWindow* control : Controls) control->Parent = nullptr;
  // Both the live peer and one still waiting on Destroy's deferred deletion go here. Disown runs
  // first, so events raised while deleting reach no owner.
  for (QWidget* peer : {Handle.data(), Remains.data()}) {
    if (!peer) continue;
    Disown(peer);
    delete peer;
  }
}

TApplication* TWindow::GetApplication() const { return TApplication::Current(); }

TModule* TWindow::GetModule() const {
  if (Module) return Module;
  TApplication* app = GetApplication();
  return app ? app->GetModule() : nullptr;
}

QWidget* TWindow::MakePeer(QWidget* parent) {
  auto* peer = new TWidgetPeer(this, parent);
  // Only a top-level peer takes window flags from the style; a child stays a plain child widget.
  if (!parent) peer->setWindowFlags(TopLevelFlags(Attr.Style));
  return peer;
}

bool TWindow::CreatePeer() {
  QWidget* peer = MakePeer(Parent ? Parent->GetHandle() : nullptr);
  if (!peer) return false;
  Handle = peer;
  if (!Title.empty()) peer->setWindowTitle(QString::fromUtf8(Title.c_str()));
  // A position of (0, 0) leaves the placement to the window system. A size with a side of 0 or
  // less keeps the peer's own size.
  if (Attr.X || Attr.Y) peer->move(Attr.X, Attr.Y);
  if (Attr.W > 0 && Attr.H > 0) peer->resize(Attr.W, Attr.H);
  return true;
}

void TWindow::DeletePeer() {
  if (!Handle) return;
  Disown(Handle);
  // The deletion happens at once, whereas Destroy defers it.
  delete Handle.data();
}

bool TWindow::Create() {
  if (!CreatePeer()) return false;
  // The peer exists before SetupWindow, so each control's CreatePeer finds it through
  // Parent->GetHandle().
  SetupWindow();
  return true;
}

void TWindow::SetupWindow() {
  for (TWindow* control : Controls) control->Create();
}

bool TWindow::ShowWindow(int cmdShow) {
  if (!Handle) return false;
  // The return value is whether the window was visible before the call, not whether the call
  // worked.
  bool wasVisible = Handle->isVisible();
  switch (cmdShow) {
    case SW_HIDE: Handle->hide(); break;
    case SW_SHOWMINNOACTIVE: Handle->showMinimized(); break;
    case SW_SHOWNORMAL:
    // Normal and default both restore a minimized or maximized window. Any other command except
    // hide and minimize shows the window in whatever state it has.
    case SW_SHOWDEFAULT: Handle->showNormal(); Handle->activateWindow(); break;
    default: Handle->show(); Handle->activateWindow(); break;
  }
  return wasVisible;
}

bool TWindow::SetWindowPos(HWND, int x, int y, int cx, int cy, UINT flags) {
  if (!Handle) return false;
  if (!(flags & SWP_NOMOVE)) Handle->move(x, y);
  if (flags & SWP_NOSIZE) return true;
  // A window the user may not resize still takes the program's size.
  if (Handle->minimumSize() == Handle->maximumSize()) Handle->setFixedSize(cx, cy);
  else Handle->resize(cx, cy);
  return true;
}

DWORD TWindow::SetStyle(DWORD style) {
  DWORD before = Attr.Style;
  Attr.Style = style;
  // Without a top-level peer only Attr changes; MakePeer applies it when the peer is made.
  if (!Handle || !Handle->isWindow()) return before;
  bool visible = Handle->isVisible();
  Handle->setWindowFlags(TopLevelFlags(style));
  if (style & WS_THICKFRAME) {
    Handle->setMinimumSize(0, 0);
    Handle->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  } else {
    // Without WS_THICKFRAME the current size is frozen, which SetWindowPos detects as minimum
    // equal to maximum.
    Handle->setFixedSize(Handle->size());
  }
  // New window flags hide the window.
  if (visible) Handle->show();
  return before;
}

UINT TWindow::SetTimer(UINT id, UINT elapse) {
  if (!Handle) return 0;
  // Restarting an id replaces its old Qt timer instead of adding a second one.
  KillTimer(id);
  int qtId = Handle->startTimer(int(elapse), Qt::PreciseTimer);
  // startTimer returns 0 when the timer cannot start, and the id is then not recorded.
  if (!qtId) return 0;
  Timers[id] = qtId;
  return id;
}

bool TWindow::KillTimer(UINT id) {
  auto timer = Timers.find(id);
  if (timer == Timers.end()) return false;
  if (Handle) Handle->killTimer(timer->second);
  Timers.erase(timer);
  return true;
}

// Goes through KillTimer, so each Qt timer is stopped as well as forgotten.
void TWindow::KillTimers() {
  while (!Timers.empty()) KillTimer(Timers.begin()->first);
}

bool TWindow::TimerFired(int qtTimerId) {
  for (const auto& [id, qtId] : Timers) {
    if (qtId != qtTimerId) continue;
    // The id is copied because EvTimer may kill this timer and erase its entry. Returning right
    // after keeps the loop off the changed map.
    UINT timerId = id;
    EvTimer(timerId);
    return true;
  }
  return false;
}

RECT TWindow::GetWindowRect() const {
  RECT rect{0, 0, 0, 0};
  ::GetWindowRect(Handle, rect);
  return rect;
}

bool GetWindowRect(HWND window, RECT& rect) {
  if (!window) return false;
  // A top-level window gives its frame with decorations; a child gives its own area mapped to the
  // screen. Right and bottom are one past the edge: 100 pixels wide at x = 10 gives left 10, right
  // 110.
  QRect r = window->isWindow() ? window->frameGeometry()
                               : QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
  rect = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
  return true;
}

bool ScreenToClient(HWND window, POINT& point) {
  if (!window) return false;
  QPoint p = window->mapFromGlobal(QPoint(point.x, point.y));
  point = POINT{p.x(), p.y()};
  return true;
}

bool DestroyWindow(HWND window) {
  if (!window) return false;
  delete window;
  return true;
}

int TWindow::SetWindowRgn(const TRegion& region, bool redraw) {
  if (!Handle) return 0;
  // Qt takes an empty mask for "no mask"; a window with an empty region
  // shows nothing, so it gets a mask that lies outside it.
  QRegion mask = region.GetRegion().isEmpty() ? QRegion(-1, -1, 1, 1) : region.GetRegion();
  // On Wayland a mask shapes only the input: the window is made translucent
  // and paints only inside its region (see TPaintDC). Its native window
  // exists by now (the dialogs before were its transients); Qt gives that
  // one an alpha channel too.
  if (QGuiApplication::platformName() == QLatin1String("wayland"))
    Handle->setAttribute(Qt::WA_TranslucentBackground);
  Handle->setMask(mask);
  if (redraw) Handle->update();
  return 1;
}

// An empty QRegion stands for no mask, both without a peer and when none was set.
QRegion TWindow::GetWindowRgn() const { return Handle ? Handle->mask() : QRegion(); }

bool TWindow::SetCursor(TModule* module, TResId id) {
  HCURSOR cursor = LoadCursor(module, id);
  if (!Handle || !cursor) return false;
  Handle->setCursor(CursorShapeOf(cursor));
  return true;
}

// Only WM_CLOSE with a peer and WM_QUIT are handled; every other message returns false.
bool TWindow::PostMessage(UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_CLOSE && Handle) {
    // Dropped with the window when it goes first.
    QMetaObject::invokeMethod(
        Handle.data(), [this] { if (Handle) EvClose(); }, Qt::QueuedConnection);
    return true;
  }
  TApplication* app = GetApplication();
  if (message != WM_QUIT || !app) return false;
  app->PostQuitMessage(int(wParam));
  return true;
}

void TWindow::CloseWindow(int retVal) { Destroy(retVal); }

void TWindow::Destroy(int) {
  if (!Handle) return;
  KillTimers();
  // Destroy may run inside one of the peer's own event handlers.
  Remains = Handle;
  Handle = nullptr;
  // Hiding first makes the window vanish at once; deleteLater removes the widget once control is
  // back in the event loop.
  Remains->hide();
  Remains->deleteLater();
  // The parent hears of it after Handle is cleared, so it finds this window already without a
  // peer.
  if (Parent) Parent->EvChildDestroyed(*this);
  TApplication* app = GetApplication();
  // Closing the main window ends the message loop with status 0.
  if (app && app->GetMainWindow() == this) PostMessage(WM_QUIT, 0);
}
