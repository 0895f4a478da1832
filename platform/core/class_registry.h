// The class registry (HKEY_CLASSES_ROOT) as one INI file of our own: each
// key a section named by its path below the root ("bmp_auto_file\shell"),
// its default value under the name "@". The file is
// $XDG_CONFIG_HOME/quorin/classes.ini ($HOME/.config when XDG_CONFIG_HOME is
// not set). Key names match without regard to case, as in the registry.
// Every change rewrites the file whole.
#pragma once

#include <string>

#include "platform/core/wintypes.h"

struct TRegKey;
using HKEY = TRegKey*;
extern const HKEY HKEY_CLASSES_ROOT;

constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_NO_MORE_ITEMS = 259;
constexpr LONG ERROR_BADKEY = 1010;
constexpr LONG ERROR_CANTWRITE = 1013;
constexpr DWORD REG_SZ = 1;
constexpr DWORD KEY_READ = 0x20019;
constexpr DWORD KEY_ENUMERATE_SUB_KEYS = 0x0008;

// The path of the store's file.
std::string ClassRegistryFile();

// Opens subKey below parent, creating it and the keys above it as needed.
LONG RegCreateKey(HKEY parent, const char* subKey, HKEY* out);
// Opens an existing key; ERROR_FILE_NOT_FOUND when it is not there.
LONG RegOpenKey(HKEY parent, const char* subKey, HKEY* out);
LONG RegOpenKeyEx(HKEY parent, const char* subKey, DWORD options, DWORD access, HKEY* out);
// Sets the default value of subKey (null or "": the key itself), creating
// the key; only REG_SZ.
LONG RegSetValue(HKEY key, const char* subKey, DWORD type, const char* data, DWORD size);
// The default value of subKey (null or "": the key itself) into out, at most
// *size bytes with its NUL; *size becomes the bytes needed.
LONG RegQueryValue(HKEY key, const char* subKey, char* out, LONG* size);
// The name of the index-th immediate subkey, in the store's order;
// ERROR_NO_MORE_ITEMS past the last.
LONG RegEnumKey(HKEY key, DWORD index, char* name, DWORD size);
// Deletes a key that has no subkeys (ERROR_ACCESS_DENIED when it has some).
LONG RegDeleteKey(HKEY parent, const char* subKey);
LONG RegCloseKey(HKEY key);
