/*
 * Measures text and client areas with Qt's font metrics and widget geometry, and reads Shift and
 * Control from Qt's modifier state.
 */
#include "platform/ui/text_metrics.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QWidget>

int GetTextExtent(HWND window, const std::string& text) {
  if (!window) return 0;
  return QFontMetrics(window->font()).horizontalAdvance(QString::fromUtf8(text.data(), qsizetype(text.size())));
}

int GetClientWidth(HWND window) { return window ? window->contentsRect().width() : 0; }

short GetKeyState(int virtualKey) {
  const Qt::KeyboardModifiers held = QGuiApplication::keyboardModifiers();
  const bool down = (virtualKey == VK_SHIFT && (held & Qt::ShiftModifier)) ||
                    (virtualKey == VK_CONTROL && (held & Qt::ControlModifier));
  // 0x8000 as a short is negative, the bit callers test; every other key reads as up.
  return down ? short(0x8000) : 0;
}
