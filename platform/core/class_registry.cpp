/*
 * Emulates the registry's class-root calls over one INI profile text. Each call loads the whole
 * store into a fresh TStore and matches sections by path without regard to case. A change writes
 * the whole text back through Save. A handle is a heap TRegKey holding only a path, so nothing is
 * cached between calls and each call sees the file as it is then. RegCloseKey frees the handles
 * that RegCreateKey and RegOpenKey allocate.
 */
#include "platform/core/class_registry.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>
#include <vector>

#include "platform/core/files.h"
#include "platform/core/profile.h"

// A key handle is its path alone; the empty path is the root.
struct TRegKey {
  std::string Path;  // below the root, components joined by '\'
};

namespace {
// The root's handle, shared as HKEY_CLASSES_ROOT; it is static, so RegCloseKey must never delete
// it.
TRegKey Root{""};
constexpr const char* kDefaultValue = "@";

// Trailing backslashes are dropped, and a null or empty subKey names parent itself: parent "a"
// with "b\\" gives "a\b", and with null gives "a"; below the root the path is subKey alone.
std::string Join(HKEY parent, const char* subKey) {
  std::string sub = subKey ? subKey : "";
  while (!sub.empty() && sub.back() == '\\') sub.pop_back();
  if (parent->Path.empty()) return sub;
  return sub.empty() ? parent->Path : parent->Path + "\\" + sub;
}

bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The store's text, read whole; Ok is false when its file exists but
// cannot be read (and must then not be written either).
struct TStore {
  std::string Bytes;
  // Members initialize in declaration order, so Bytes is filled before Ok is set and Text is
  // parsed from it; reordering these three fields breaks that.
  bool Ok = ReadProfileFile(ClassRegistryFile().c_str(), Bytes);
  std::unique_ptr<TProfileText> Text = std::make_unique<TProfileText>(Bytes);

  bool Has(const std::string& path) const {
    for (const std::string& s : Text->Sections())
      if (SameText(s, path)) return true;
    return false;
  }
  // The immediate subkeys' names of path, in file order, each once.
  std::vector<std::string> Children(const std::string& path) const {
    std::vector<std::string> names;
    const std::string prefix = path.empty() ? "" : path + "\\";
    for (const std::string& s : Text->Sections()) {
      if (s.size() <= prefix.size() || !SameText(s.substr(0, prefix.size()), prefix)) continue;
      std::string name = s.substr(prefix.size(), s.find('\\', prefix.size()) - prefix.size());
      bool seen = false;
      for (const std::string& n : names) seen = seen || SameText(n, name);
      if (!seen) names.push_back(name);
    }
    return names;
  }
  // Every key along the path, so that each has its section.
  void Create(const std::string& path) {
    // For "a\b\c" the search starts past the previous backslash and gives "a", then "a\b", then
    // the whole path when find returns npos, which also ends the loop; each missing key gets an
    // empty default value so that its section exists.
    for (std::size_t at = 0; at != std::string::npos;) {
      at = path.find('\\', at + 1);
      std::string key = path.substr(0, at);
      if (!key.empty() && !Has(key)) Text->Set(key, kDefaultValue, "");
    }
  }
  LONG Save() const {
    std::string dir = ClassRegistryFile();
    // The folder and its parent are made first; mkdir failing because they exist is harmless, and
    // any real failure shows up as the write failing.
    dir.resize(dir.rfind('/'));
    std::string parent = dir.substr(0, dir.rfind('/'));
    _mkdir(parent.c_str());
    _mkdir(dir.c_str());
    return WriteProfileFile(ClassRegistryFile().c_str(), Text->Bytes()) ? ERROR_SUCCESS
                                                                         : ERROR_CANTWRITE;
  }
};

// A value as the profile text keeps it: reading drops blanks around a value
// and one pair of quotes around it, so a value that would lose either is
// stored within quotes of its own.
std::string Stored(const std::string& value) {
  // "" stays as it is; "x" with its quotes is stored as ""x"", so a read gives back "x" with its
  // quotes, and " a" is stored as " a" within quotes.
  if (value.empty()) return value;
  bool blankEdge = value.front() == ' ' || value.front() == '\t' || value.back() == ' ' ||
                   value.back() == '\t';
  bool quoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
  return blankEdge || quoted ? '"' + value + '"' : value;
}

// Every call allocates a new handle, even for the root's path, and that handle must be passed to
// RegCloseKey.
LONG Handle(const std::string& path, HKEY* out) {
  *out = new TRegKey{path};
  return ERROR_SUCCESS;
}
}  // namespace

const HKEY HKEY_CLASSES_ROOT = &Root;

std::string ClassRegistryFile() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  // An empty XDG_CONFIG_HOME counts as unset; with HOME unset as well, the base is "/.config".
  std::string base = xdg && *xdg ? xdg : std::string(home ? home : "") + "/.config";
  return base + "/quorin/classes.ini";
}

LONG RegCreateKey(HKEY parent, const char* subKey, HKEY* out) {
  if (!parent || !out) return ERROR_INVALID_PARAMETER;
  const std::string path = Join(parent, subKey);
  TStore store;
  // An unreadable store is refused before any change, so a write never replaces a file that could
  // not be read.
  if (!store.Ok) return ERROR_ACCESS_DENIED;
  if (!path.empty() && !store.Has(path)) {
    store.Create(path);
    if (LONG error = store.Save()) return error;
  }
  return Handle(path, out);
}

LONG RegOpenKey(HKEY parent, const char* subKey, HKEY* out) {
  if (!parent || !out) return ERROR_INVALID_PARAMETER;
  const std::string path = Join(parent, subKey);
  TStore store;
  if (!store.Ok) return ERROR_ACCESS_DENIED;
  if (!path.empty() && !store.Has(path)) return ERROR_FILE_NOT_FOUND;
  return Handle(path, out);
}

LONG RegOpenKeyEx(HKEY parent, const char* subKey, DWORD, DWORD, HKEY* out) {
  return RegOpenKey(parent, subKey, out);
}

LONG RegSetValue(HKEY key, const char* subKey, DWORD type, const char* data, DWORD) {
  if (!key || type != REG_SZ || !data) return ERROR_INVALID_PARAMETER;
  const std::string path = Join(key, subKey);
  // The root has no value of its own in this store.
  if (path.empty()) return ERROR_ACCESS_DENIED;
  TStore store;
  if (!store.Ok) return ERROR_ACCESS_DENIED;
  store.Create(path);
  store.Text->Set(path, kDefaultValue, Stored(data));
  return store.Save();
}

LONG RegQueryValue(HKEY key, const char* subKey, char* out, LONG* size) {
  if (!key || !size) return ERROR_INVALID_PARAMETER;
  const std::string path = Join(key, subKey);
  TStore store;
  if (!store.Ok) return ERROR_ACCESS_DENIED;
  if (!store.Has(path)) return ERROR_FILE_NOT_FOUND;
  std::string value;
  store.Text->Get(path, kDefaultValue, value);
  // Once the key is found, *size always becomes the length plus the NUL, even on ERROR_MORE_DATA,
  // so a caller can ask with a null out and then retry; for "abc" it is 4, and a room of 3 fails.
  const LONG needed = LONG(value.size() + 1);
  const LONG room = *size;
  *size = needed;
  if (!out) return ERROR_SUCCESS;
  if (room < needed) return ERROR_MORE_DATA;
  std::memcpy(out, value.c_str(), std::size_t(needed));
  return ERROR_SUCCESS;
}

LONG RegEnumKey(HKEY key, DWORD index, char* name, DWORD size) {
  if (!key || !name) return ERROR_INVALID_PARAMETER;
  TStore store;
  if (!store.Ok) return ERROR_ACCESS_DENIED;
  // The key's own existence is not checked; a missing key simply has no children.
  const std::vector<std::string> children = store.Children(key->Path);
  if (index >= children.size()) return ERROR_NO_MORE_ITEMS;
  const std::string& child = children[index];
  if (child.size() + 1 > size) return ERROR_MORE_DATA;
  std::memcpy(name, child.c_str(), child.size() + 1);
  return ERROR_SUCCESS;
}

LONG RegDeleteKey(HKEY parent, const char* subKey) {
  if (!parent) return ERROR_INVALID_PARAMETER;
  const std::string path = Join(parent, subKey);
  if (path.empty()) return ERROR_ACCESS_DENIED;
  TStore store;
  if (!store.Ok) return ERROR_ACCESS_DENIED;
  if (!store.Has(path)) return ERROR_FILE_NOT_FOUND;
  // Only leaf keys go, so no section is left below a deleted one.
  if (!store.Children(path).empty()) return ERROR_ACCESS_DENIED;
  store.Text->RemoveSection(path);
  return store.Save();
}

LONG RegCloseKey(HKEY key) {
  if (key && key != HKEY_CLASSES_ROOT) delete key;
  return ERROR_SUCCESS;
}
