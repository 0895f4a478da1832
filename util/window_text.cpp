/*
 * Measures text in a window's font, shortens a text from its front to fit the client width, reads
 * the Shift and Ctrl states and loads string resources with a length cap. FitText and
 * LoadResString move only to bytes that begin a UTF-8 character, so neither splits one.
 */
#include "util/window_text.h"

#include "platform/ui/application.h"
#include "platform/ui/text_metrics.h"

namespace {
constexpr const char* kEllipsis = "...";

// String resources have always been read into 256 bytes.
constexpr std::size_t kMaxResString = 255;

// UTF-8: a character starts at every byte that does not continue one.
bool StartsCharacter(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }
}  // namespace

int TextWidth(TWindow* window, const char* text) {
  if (!window || !text) return 0;
  return GetTextExtent(window->GetHandle(), text);
}

const char* FitText(TWindow* window, const char* text) {
  static std::string shortened;
  if (!window || !text || !*text) return nullptr;
  const HWND handle = window->GetHandle();
  const int room = GetClientWidth(handle);
  const std::string whole = text;
  if (GetTextExtent(handle, whole) <= room) return text;
  const int available = room - GetTextExtent(handle, kEllipsis);
  std::string tail = whole;
  // Suffixes are tried from the longest down, so the first that fits beside the dots is the
  // longest that does; for "Bericht", "ericht", "richt" and "icht" may be too wide before "cht"
  // fits.
  for (std::size_t from = 1; from < whole.size(); ++from) {
    if (!StartsCharacter(whole[from])) continue;
    if (GetTextExtent(handle, whole.substr(from)) <= available) {
      tail = whole.substr(from);
      break;
    }
  }
  shortened = kEllipsis + tail;
  return shortened.c_str();
}

// GetKeyState sets the sign bit of its result while the key is down.
bool IsShiftDown() { return GetKeyState(VK_SHIFT) < 0; }
bool IsControlDown() { return GetKeyState(VK_CONTROL) < 0; }

void LoadResString(std::string& out, UINT id) {
  const TApplication* app = TApplication::Current();
  const char* text = app ? app->GetModule()->FindString(id) : nullptr;
  out = text ? text : "";
  if (out.size() <= kMaxResString) return;
  // When byte 255 continues a character begun at byte 254, the cut falls at 254 and that whole
  // character goes.
  std::size_t end = kMaxResString;
  while (end > 0 && !StartsCharacter(out[end])) --end;
  out.resize(end);
}
