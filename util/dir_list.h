// Listing the entries of a directory that match file patterns, optionally
// through its whole tree, and the helpers built on it.
//
// Patterns are matched as fnmatch matches them, without regard to letter
// case (as the file dialogs' filters match extensions); "*.*" matches every
// name, also one without a dot. Each directory's entries are taken in
// byte-wise name order, so a listing does not depend on the order the file
// system happens to keep.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One found entry.
struct TFileInfo {
  std::string Path;    // the directory, '/' and the name
  std::int64_t Size;  // bytes, as the directory's entry reports them
};

class TDirList {
 public:
  TDirList(std::vector<std::string> patterns, bool sorted, bool recursive);

  // Lists the directory (one trailing '/' removed from it) into Found, or
  // into FoundSorted when sorted: its matching entries and, when recursive,
  // those of every plain subdirectory below it, depth first.
  void List(const std::string& directory, bool directoriesOnly);
  // The entries in the order they were found, or by path when sorted.
  const std::vector<TFileInfo>& Entries() const { return Sorted ? FoundSorted : Found; }

 private:
  void Scan(const std::string& directory, bool directoriesOnly);
  void AddMatches(const std::string& directory, bool directoriesOnly);
  void Add(TFileInfo info);

  std::vector<std::string> Patterns;
  std::vector<TFileInfo> Found;
  std::vector<TFileInfo> FoundSorted;  // by path, a new entry after its equals
  int Visits = 0;
  bool Sorted;
  bool Recursive;
};

// The upper-cased names (A-Z only) of the directory's immediate
// subdirectories, each once, "." and ".." left out. The directory is
// expected to end with '/': the name is what follows that many characters
// of the path, so without the '/' each name keeps a leading '/' (and "/."
// and "/.." stay). False when the directory is empty or has none.
bool ListSubdirectories(const std::string& directory, std::vector<std::string>& out,
                        bool sorted);
// The paths of the files matching any of the patterns, each once, in the
// directory (its trailing '/' removed from the caller's string) and, when
// recursive, below it.
void ListFiles(std::string& directory, const std::vector<std::string>& patterns, bool recursive,
               std::vector<std::string>& out);
// Copies the source directory's files matching the patterns (not below it)
// into the target, which is created with its parents when missing; the
// caller's target then ends with exactly one '/'. False when the target
// cannot be made or at the first copy that fails (files copied before stay).
bool CopyMatchingFiles(std::string& source, std::string& target,
                       const std::vector<std::string>& patterns);
