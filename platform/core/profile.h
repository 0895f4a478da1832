// INI files in the Windows profile format, read and written as the Windows
// profile functions do: "[section]" lines, "key=value" lines, comment lines
// starting with ';'. Section and key names match without regard to case
// (A-Z); blanks around names and values are ignored, and a value in double
// quotes is read without them. Writing changes only the line concerned:
// comments, other lines, the order of the keys and the line endings stay as
// they are; a new key goes after the last entry of its section, a new
// section at the end of the file. A file is replaced whole, never left half
// written.
#pragma once

#include <string>
#include <vector>

#include "platform/core/wintypes.h"

// The value of key in section, or defaultValue (null: "") when the file,
// the section or the key is missing. Copies at most size - 1 bytes and a
// NUL into out; returns the bytes copied.
DWORD GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                              char* out, DWORD size, const char* file);
// Sets key in section to value, making the file, section and key as needed;
// a null value removes the key, a null key the whole section. FALSE when the
// file cannot be written or section or file is null.
BOOL WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file);

// The lines of a profile text and the operations on them, for stores built
// on the format.
class TProfileText {
 public:
  // Splits the bytes into lines, each keeping its own line end.
  explicit TProfileText(const std::string& bytes);
  std::string Bytes() const;

  // The value, or false when section or key is missing.
  bool Get(const std::string& section, const std::string& key, std::string& value) const;
  void Set(const std::string& section, const std::string& key, const std::string& value);
  void RemoveKey(const std::string& section, const std::string& key);
  void RemoveSection(const std::string& section);
  // The names of the sections, in file order.
  std::vector<std::string> Sections() const;

 private:
  // Line index of the section's header, or -1.
  int FindSection(const std::string& section) const;
  // Line index of the key's line within the section at header, or -1.
  int FindKey(int header, const std::string& key) const;
  // One past the section's last line.
  int SectionEnd(int header) const;
  int LastEntry(int header) const;

  std::vector<std::string> Lines;
};

// The whole text of a profile file into text ("" for a missing file); false
// when the file exists but cannot be read, so that it is never overwritten
// with a new text that lost its entries.
bool ReadProfileFile(const char* file, std::string& text);
bool WriteProfileFile(const char* file, const std::string& text);
