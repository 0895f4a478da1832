/*
 * Reads and edits INI profile text kept as a list of raw lines, each with its own line end, so
 * that lines a change does not touch are written back byte for byte. Every lookup rescans the
 * lines from the start. FindSection finds the first matching header, and SectionEnd, FindKey and
 * LastEntry work only within the span that runs up to the next header. The two profile calls read
 * the whole file and parse it into a TProfileText; a write then joins the lines with Bytes and
 * hands them to TAtomicFile.
 */
#include "platform/core/profile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/core/atomic_file.h"
#include "platform/core/byte_cursor.h"
#include "platform/core/lowio.h"

namespace {
// A longer file makes ReadProfileFile return false, so no write goes ahead on it.
constexpr std::size_t kMaxProfileBytes = 1 << 24;  // far beyond any INI file

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  // Line ends are stripped only at the end of the text; leading characters other than blanks are
  // kept.
  while (end > begin && (IsBlank(text[end - 1]) || text[end - 1] == '\r' || text[end - 1] == '\n'))
    --end;
  return text.substr(begin, end - begin);
}

bool SameName(const std::string& a, const std::string& b) {
  // Only ASCII A-Z are folded; any other byte must match exactly.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// The section a "[name]" line opens, or false.
bool SectionName(const std::string& line, std::string& name) {
  std::string t = Trim(line);
  if (t.size() < 2 || t.front() != '[') return false;
  // The name ends at the first ']' and the rest of the line is ignored: "[a] ; x" opens section
  // "a".
  std::size_t close = t.find(']');
  if (close == std::string::npos) return false;
  name = Trim(t.substr(1, close - 1));
  return true;
}

// The key and value of a "key=value" line, or false for comments and others.
bool Entry(const std::string& line, std::string& key, std::string& value) {
  std::string t = Trim(line);
  // A line starting with ';' or '[' is never an entry, even when it holds '='. The split is at the
  // first '=', so "a=b=c" gives key "a" and value "b=c".
  if (t.empty() || t[0] == ';' || t[0] == '[') return false;
  std::size_t eq = t.find('=');
  if (eq == std::string::npos) return false;
  key = Trim(t.substr(0, eq));
  value = Trim(t.substr(eq + 1));
  return true;
}

// The line end the file uses, taken from its first line; CR LF for a new file.
std::string LineEnd(const std::vector<std::string>& lines) {
  // A first line "x\r\n" gives CR LF and "x\n" gives LF; a single line without any end also falls
  // back to CR LF.
  if (!lines.empty() && lines[0].size() >= 1 && lines[0].back() == '\n')
    return lines[0].size() >= 2 && lines[0][lines[0].size() - 2] == '\r' ? "\r\n" : "\n";
  return "\r\n";
}
}  // namespace

TProfileText::TProfileText(const std::string& bytes) {
  ByteCursor in(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  while (in.remaining() > 0) {
    // Each piece runs up to and including its '\n'; a final piece without one keeps no end, so
    // Bytes rebuilds the input exactly.
    const auto* start = reinterpret_cast<const char*>(in.here());
    const void* nl = std::memchr(start, '\n', in.remaining());
    std::size_t length = nl ? std::size_t(static_cast<const char*>(nl) - start) + 1 : in.remaining();
    Lines.emplace_back(start, length);
    in.skip(length);
  }
}

std::string TProfileText::Bytes() const {
  std::string out;
  for (const std::string& line : Lines) out += line;
  return out;
}

int TProfileText::FindSection(const std::string& section) const {
  std::string name;
  // Only the first matching header counts; keys under a later section of the same name are never
  // seen.
  for (std::size_t i = 0; i < Lines.size(); ++i)
    if (SectionName(Lines[i], name) && SameName(name, section)) return int(i);
  return -1;
}

int TProfileText::SectionEnd(int header) const {
  std::string name;
  int i = header + 1;
  while (i < int(Lines.size()) && !SectionName(Lines[std::size_t(i)], name)) ++i;
  return i;
}

int TProfileText::FindKey(int header, const std::string& key) const {
  std::string k, v;
  // The search stops at the next header line, so keys of other sections never match.
  for (int i = header + 1; i < SectionEnd(header); ++i)
    if (Entry(Lines[std::size_t(i)], k, v) && SameName(k, key)) return i;
  return -1;
}

int TProfileText::LastEntry(int header) const {
  int last = header;
  for (int i = header + 1; i < SectionEnd(header); ++i)
    if (!Trim(Lines[std::size_t(i)]).empty()) last = i;
  return last;
}

bool TProfileText::Get(const std::string& section, const std::string& key,
                       std::string& value) const {
  int header = FindSection(section);
  int line = header < 0 ? -1 : FindKey(header, key);
  if (line < 0) return false;
  std::string k;
  Entry(Lines[std::size_t(line)], k, value);
  // Quotes are removed only when the value both starts and ends with '"'; "\"x" stays as it is.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    value = value.substr(1, value.size() - 2);
  return true;
}

void TProfileText::Set(const std::string& section, const std::string& key,
                       const std::string& value) {
  const std::string end = LineEnd(Lines);
  const std::string entry = key + "=" + value + end;
  int header = FindSection(section);
  if (header < 0) {
    // The last line may lack its end; the new section starts on a line of its own.
    if (!Lines.empty() && Lines.back().back() != '\n') Lines.back() += end;
    Lines.push_back("[" + section + "]" + end);
    Lines.push_back(entry);
    return;
  }
  int line = FindKey(header, key);
  if (line >= 0) {
    Lines[std::size_t(line)] = entry;
    return;
  }
  int last = LastEntry(header);
  std::string& before = Lines[std::size_t(last)];
  // This line may be the file's last and lack an end; adding one keeps the new entry on its own
  // line.
  if (before.back() != '\n') before += end;
  Lines.insert(Lines.begin() + last + 1, entry);
}

void TProfileText::RemoveKey(const std::string& section, const std::string& key) {
  int header = FindSection(section);
  int line = header < 0 ? -1 : FindKey(header, key);
  // Only the first matching key line goes; duplicates further down remain.
  if (line >= 0) Lines.erase(Lines.begin() + line);
}

void TProfileText::RemoveSection(const std::string& section) {
  int header = FindSection(section);
  // Removes the header and every line up to the next header, comments and blank lines included.
  if (header >= 0) Lines.erase(Lines.begin() + header, Lines.begin() + SectionEnd(header));
}

std::vector<std::string> TProfileText::Sections() const {
  std::vector<std::string> names;
  std::string name;
  for (const std::string& line : Lines)
    if (SectionName(line, name)) names.push_back(name);
  return names;
}

bool ReadProfileFile(const char* file, std::string& text) {
  text.clear();
  TFileHandle handle(_open(file, _O_RDONLY));
  // A missing file reads as empty text so that a write can create it; any other open failure
  // returns false.
  if (!handle.IsOpen()) return errno == ENOENT;
  std::int64_t length = _filelength(handle.Get());
  if (length < 0 || std::uint64_t(length) > kMaxProfileBytes) return false;
  text.resize(std::size_t(length));
  return _read(handle.Get(), text.data(), text.size()) == long(text.size());
}

bool WriteProfileFile(const char* file, const std::string& text) {
  TAtomicFile out(file);
  if (!out.IsOpen()) return false;
  out.Write(text.data(), text.size());
  return out.Commit();
}

DWORD GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                              char* out, DWORD size, const char* file) {
  if (!out || size == 0) return 0;
  std::string value = defaultValue ? defaultValue : "";
  if (section && key && file) {
    std::string bytes, found;
    if (ReadProfileFile(file, bytes) && TProfileText(bytes).Get(section, key, found)) value = found;
  }
  // With size 4 and value "hello", "hel" is copied and 3 returned.
  DWORD n = std::min<DWORD>(DWORD(value.size()), size - 1);
  std::memcpy(out, value.data(), n);
  out[n] = '\0';
  return n;
}

BOOL WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file) {
  std::string bytes;
  // An unreadable existing file stops the write, so it is never replaced by a text that holds only
  // this change.
  if (!section || !file || !ReadProfileFile(file, bytes)) return FALSE;
  TProfileText text(bytes);
  if (!key) text.RemoveSection(section);
  else if (!value) text.RemoveKey(section, key);
  else text.Set(section, key, value);
  return WriteProfileFile(file, text.Bytes()) ? TRUE : FALSE;
}
