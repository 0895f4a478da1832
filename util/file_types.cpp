/*
 * Registers a file type under the classes root as an extension key that names a class key, and
 * reads that pairing back to find the program that opens it. RegisterFileType writes both keys.
 * UnregisterFileType removes them, using DeleteKeyTree to empty the class key depth-first before
 * deleting it. FindOpenCommand follows extension to class to command through ReadValue. TKey
 * closes each opened key on every return path.
 */
#include "util/file_types.h"

#include "util/file_helpers.h"

namespace {
// Bounds both the default-value buffer in ReadValue and the subkey-name buffer in DeleteKeyTree.
constexpr DWORD kMaxValue = 256;

// Closes a key when the scope ends.
class TKey {
 public:
  TKey() = default;
  ~TKey() {
    if (Key) RegCloseKey(Key);
  }
  TKey(const TKey&) = delete;
  TKey& operator=(const TKey&) = delete;
  HKEY* Out() { return &Key; }
  HKEY Get() const { return Key; }

 private:
  HKEY Key = nullptr;
};

LONG SetText(HKEY key, const char* subKey, const std::string& text) {
  return RegSetValue(key, subKey, REG_SZ, text.c_str(), DWORD(text.size()));
}

// The default value of the key path below the root, at most kMaxValue bytes.
bool ReadValue(const std::string& path, std::string& value) {
  TKey key;
  if (RegOpenKey(HKEY_CLASSES_ROOT, path.c_str(), key.Out()) != ERROR_SUCCESS) return false;
  char buffer[kMaxValue];
  LONG size = LONG(sizeof buffer);
  if (RegQueryValue(key.Get(), nullptr, buffer, &size) != ERROR_SUCCESS) return false;
  value = buffer;
  return true;
}

// Where the program's part of a command line ends: before a quoted
// placeholder, else before " /dde", else before the last placeholder.
std::string CutAtPlaceholder(const std::string& command) {
  // The marks are tried in this order, each searched from the end. For "app.exe /dde" the second
  // mark cuts it to "app.exe". For a quoted program followed by " \"%1\"", the first mark cuts
  // before the space, leaving the quoted program, whose quotes FindOpenCommand then strips.
  for (const char* mark : {" \"%1\"", " /dde", "%1"}) {
    std::size_t at = command.rfind(mark);
    if (at != std::string::npos) return command.substr(0, at);
  }
  // A command with none of the marks comes back whole.
  return command;
}
}  // namespace

bool RegisterFileType(const std::string& extension, const char* description,
                      const std::string& command) {
  // For "bmp" the keys are ".bmp" and "bmp_auto_file".
  const std::string className = extension + "_auto_file";
  {
    // The braces close the extension key before the class key is created. A failure at any step
    // returns false and leaves in place whatever was already written.
    TKey type;
    if (RegCreateKey(HKEY_CLASSES_ROOT, ("." + extension).c_str(), type.Out()) != ERROR_SUCCESS ||
        SetText(type.Get(), nullptr, className) != ERROR_SUCCESS)
      return false;
  }
  TKey cls;
  if (RegCreateKey(HKEY_CLASSES_ROOT, className.c_str(), cls.Out()) != ERROR_SUCCESS) return false;
  if (description && SetText(cls.Get(), nullptr, description) != ERROR_SUCCESS) return false;
  // The file placeholder is appended here, so command should name only the program and its fixed
  // arguments; CutAtPlaceholder strips it again when reading.
  return SetText(cls.Get(), "shell\\open\\command", command + " %1") == ERROR_SUCCESS;
}

bool UnregisterFileType(const std::string& extension) {
  RegDeleteKey(HKEY_CLASSES_ROOT, ("." + extension).c_str());
  DeleteKeyTree(HKEY_CLASSES_ROOT, (extension + "_auto_file").c_str());
  return true;
}

LONG DeleteKeyTree(HKEY parent, const char* name) {
  if (!name || !*name) return ERROR_BADKEY;
  TKey key;
  // The key is opened only to list its children; the delete itself goes through parent.
  LONG result = RegOpenKeyEx(parent, name, 0, KEY_READ | KEY_ENUMERATE_SUB_KEYS, key.Out());
  if (result != ERROR_SUCCESS) return result;
  for (;;) {
    char child[kMaxValue];
    // Index 0 is read on every pass, because each pass deletes the first child and the next one
    // moves up. The loop ends once no child is left, and then the key itself is deleted. It also
    // ends at the first error, which is returned with the key left partly emptied.
    result = RegEnumKey(key.Get(), 0, child, sizeof child);
    if (result == ERROR_NO_MORE_ITEMS) {
      result = RegDeleteKey(parent, name);
      break;
    }
    if (result != ERROR_SUCCESS) break;
    result = DeleteKeyTree(key.Get(), child);
    if (result != ERROR_SUCCESS) break;
  }
  return result;
}

bool FindOpenCommand(const std::string& key, std::string& out) {
  // Cleared first, so every false return leaves out empty.
  out.clear();
  std::string className, command;
  // The extension's default value gives the class name, and the class's command key gives the
  // command line.
  if (!ReadValue(key, className) || !ReadValue(className + "\\shell\\open\\command", command))
    return false;
  RemoveChar(CutAtPlaceholder(command), out, '"');
  return true;
}
