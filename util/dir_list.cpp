#include "util/dir_list.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <unordered_set>

#include "util/file_helpers.h"

namespace {
struct TEntry {
  std::string Name;
  struct stat Info;  // of the entry itself: a link is not followed
};

// The directory's entries, "." and ".." included, in byte-wise name order;
// none when it cannot be read.
std::vector<TEntry> ReadEntries(const std::string& directory) {
  std::vector<TEntry> entries;
  DIR* dir = opendir((directory + "/").c_str());
  if (!dir) return entries;
  while (dirent* d = readdir(dir)) {
    TEntry e{d->d_name, {}};
    if (lstat((directory + "/" + e.Name).c_str(), &e.Info) == 0) entries.push_back(std::move(e));
  }
  closedir(dir);
  std::sort(entries.begin(), entries.end(),
            [](const TEntry& a, const TEntry& b) { return a.Name < b.Name; });
  return entries;
}

bool Matches(const std::string& pattern, const std::string& name) {
  return pattern == "*.*" || fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
}

// A directory and nothing more: a symbolic link to one is not, as a
// directory carrying a further attribute (a junction, say) never was. A
// listing thus stays inside the tree and cannot run round a loop of links.
bool IsPlainDirectory(const TEntry& e) { return S_ISDIR(e.Info.st_mode); }

// An ordinary file, also when reached through a link (whose size is then
// the file's); directories, devices, pipes and sockets are not.
bool IsOrdinaryFile(const std::string& path, const TEntry& e, std::int64_t& size) {
  struct stat target = e.Info;
  if (S_ISLNK(e.Info.st_mode) && stat(path.c_str(), &target) != 0) return false;
  size = target.st_size;
  return S_ISREG(target.st_mode);
}

bool IsDotOrDotDot(const std::string& name) { return name == "." || name == ".."; }

void RemoveTrailingSlashes(std::string& path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
}

// Appends the paths not yet in out, in their order.
void AppendNew(const std::vector<TFileInfo>& found, std::vector<std::string>& out) {
  std::unordered_set<std::string> seen(out.begin(), out.end());
  for (const TFileInfo& f : found)
    if (seen.insert(f.Path).second) out.push_back(f.Path);
}
}  // namespace

TDirList::TDirList(std::vector<std::string> patterns, bool sorted, bool recursive)
    : Patterns(std::move(patterns)), Sorted(sorted), Recursive(recursive) {}

void TDirList::List(const std::string& directory, bool directoriesOnly) {
  Visits = 0;
  std::string top = directory;
  if (!top.empty() && top.back() == '/') top.pop_back();
  Scan(top, directoriesOnly);
}

// The top directory's own matches are added on the first visit; those of a
// subdirectory by the visit of its parent, before the subdirectory's own
// subdirectories are visited.
void TDirList::Scan(const std::string& directory, bool directoriesOnly) {
  ++Visits;
  if (Visits == 1) AddMatches(directory, directoriesOnly);
  if (!Recursive) return;
  for (const TEntry& e : ReadEntries(directory)) {
    if (!IsPlainDirectory(e) || IsDotOrDotDot(e.Name)) continue;
    const std::string sub = directory + "/" + e.Name;
    AddMatches(sub, directoriesOnly);
    Scan(sub, directoriesOnly);
  }
}

void TDirList::AddMatches(const std::string& directory, bool directoriesOnly) {
  const std::vector<TEntry> entries = ReadEntries(directory);
  for (const std::string& pattern : Patterns)
    for (const TEntry& e : entries) {
      if (!Matches(pattern, e.Name)) continue;
      const std::string path = directory + "/" + e.Name;
      std::int64_t size = e.Info.st_size;
      if (directoriesOnly ? !IsPlainDirectory(e) : !IsOrdinaryFile(path, e, size)) continue;
      Add({path, size});
    }
}

void TDirList::Add(TFileInfo info) {
  if (!Sorted) {
    Found.push_back(std::move(info));
    return;
  }
  auto at = std::upper_bound(FoundSorted.begin(), FoundSorted.end(), info,
                             [](const TFileInfo& a, const TFileInfo& b) { return a.Path < b.Path; });
  FoundSorted.insert(at, std::move(info));
}

bool ListSubdirectories(const std::string& directory, std::vector<std::string>& out,
                        bool sorted) {
  out.clear();
  if (directory.empty()) return false;
  TDirList lister({"*.*"}, sorted, false);
  lister.List(directory, true);
  for (const TFileInfo& f : lister.Entries()) {
    if (f.Path.size() <= directory.size()) continue;
    std::string name = f.Path.substr(directory.size());
    // "." and ".." have no letters, so comparing them exactly ignores case.
    if (IsDotOrDotDot(name)) continue;
    for (char& c : name)
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  }
  return !out.empty();
}

void ListFiles(std::string& directory, const std::vector<std::string>& patterns, bool recursive,
               std::vector<std::string>& out) {
  out.clear();
  TDirList lister(patterns, false, recursive);
  RemoveTrailingSlashes(directory);
  lister.List(directory, false);
  AppendNew(lister.Entries(), out);
}

bool CopyMatchingFiles(std::string& source, std::string& target,
                       const std::vector<std::string>& patterns) {
  TDirList lister(patterns, false, false);
  RemoveTrailingSlashes(source);
  lister.List(source, false);
  AddTrailingBackslash(target);
  if (!CreatePathTo(target)) return false;
  for (const TFileInfo& f : lister.Entries()) {
    std::string name;
    FileNameOf(f.Path, name);
    if (!CopyOneFile(f.Path.c_str(), (target + name).c_str(), true)) return false;
  }
  return true;
}
