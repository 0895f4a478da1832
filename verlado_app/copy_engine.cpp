#include "verlado_app/copy_engine.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <unordered_set>

#include "platform/core/atomic_file.h"
#include "platform/core/files.h"
#include "platform/core/lowio.h"
#include "util/file_helpers.h"
#include "util/string_streams.h"

namespace {
// Smallest stored entry: two empty strings and the flag.
constexpr std::size_t kMinEntryBytes = 5;

std::string TrimBlanks(const std::string& s) {
  std::size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// Tells a missing file from one that is there but cannot be read.
std::string CannotReadMessage(const std::string& path) {
  return (FileExists(path.c_str()) ? "Kann Datei nicht öffnen:\r\n" : "Kann Datei nicht finden:\r\n") +
         VisibleName(path);
}

// The folder part of a target as the list gives it, relative ones too; a
// bare name stands for itself, so the message always names a path.
std::string FolderNamed(const std::string& target) {
  std::string folder = SplitPathParts(target).dir;
  return folder.empty() ? target : folder;
}

// The whole list in one go instead of three reads per entry; read to its
// end, since a pipe or a named pipe has no length to ask for beforehand.
bool ReadToTheEnd(int file, std::vector<BYTE>& bytes) {
  constexpr std::size_t kPiece = std::size_t(1) << 16;
  // Room for a regular file and the read that finds its end, in one block.
  bytes.reserve(std::size_t(std::max<std::int64_t>(_filelength(file), 0)) + kPiece);
  for (;;) {
    const std::size_t had = bytes.size();
    bytes.resize(had + kPiece);
    const long n = _read(file, bytes.data() + had, kPiece);
    bytes.resize(had + std::size_t(std::max(n, 0L)));
    // A short read is the end (or an error after some bytes, which the
    // counts then show as damage).
    if (n < 0 || std::size_t(n) < kPiece) return n >= 0 || had > 0;
  }
}

// How many sources the space check keeps open for the copies: half of what
// the process may open, so the run, the dialog and the libraries still have
// handles to spare.
std::size_t SourcesToKeepOpen() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 512;
  return std::size_t(limit.rlim_cur / 2);
}

// The name still leads to the file as it was when it was opened: the same
// file, not changed since (its status change time moves with every write,
// rename, permission change and link count change).
bool StillTheSame(const std::string& path, const struct stat& opened) {
  struct stat now;
  return ::stat(path.c_str(), &now) == 0 && now.st_dev == opened.st_dev &&
         now.st_ino == opened.st_ino && now.st_size == opened.st_size &&
         now.st_ctim.tv_sec == opened.st_ctim.tv_sec &&
         now.st_ctim.tv_nsec == opened.st_ctim.tv_nsec;
}

bool ReadEntry(ByteCursor& in, TCopyInfo& entry) {
  if (!ReadString(entry.Source, in) || !ReadString(entry.Target, in)) return false;
  entry.Flag = char(in.u8());
  return !in.failed();
}
}  // namespace

CopyListResult ReadCopyListEntries(const char* path, std::vector<TCopyInfo>& out) {
  TFileHandle file(_open(path, _O_RDONLY));
  std::vector<BYTE> bytes;
  if (!file.IsOpen() || !ReadToTheEnd(file.Get(), bytes)) return CopyListResult::CannotOpen;
  ByteCursor in(bytes.data(), bytes.size());
  const LONG count = LONG(in.u32le());
  if (in.failed()) return CopyListResult::Corrupt;
  out.clear();
  if (count <= 0) return CopyListResult::Ok;
  // A count the file cannot hold is damage, not a reason to loop for long.
  if (std::size_t(count) > in.remaining() / kMinEntryBytes) return CopyListResult::Corrupt;
  out.reserve(std::size_t(count));
  for (LONG i = 0; i < count; ++i) {
    TCopyInfo entry;
    if (!ReadEntry(in, entry)) return CopyListResult::Corrupt;
    out.push_back(std::move(entry));
  }
  return CopyListResult::Ok;
}

bool WriteCopyListFile(const char* path, const std::vector<TCopyInfo>& entries) {
  TAtomicFile file(path);
  if (!file.IsOpen() || entries.size() > std::size_t(INT32_MAX)) return false;
  if (WriteLong(LONG(entries.size()), file.Handle()) != 4) file.MarkFailed();
  for (const TCopyInfo& e : entries) {
    errno = 0;
    if (WriteString(e.Source, file.Handle()) < 0 || WriteString(e.Target, file.Handle()) < 0) {
      if (errno == 0) errno = ENAMETOOLONG;  // a path too long to store; a failed write says why
      return false;
    }
    file.Write(&e.Flag, 1);
  }
  return file.Commit();
}

void TCopyManager::Progress(int, int, const std::string&, const std::string&) {}

void TCopyManager::CopyProgress(std::int64_t, std::int64_t) {}

bool TCopyManager::ReadCopyList(const char* path) {
  if (!path) return false;
  std::vector<TCopyInfo> entries;
  CopyListResult result = ReadCopyListEntries(path, entries);
  CopyList.clear();
  if (result != CopyListResult::Ok) {
    Messages.push_back(result == CopyListResult::Corrupt
                           ? "Die Kopierliste ist beschädigt:\r\n" + VisibleName(path)
                           : CannotReadMessage(path));
    return false;
  }
  // The first occurrence of a source and target pair wins, flag included.
  std::unordered_set<std::string> seen;
  seen.reserve(entries.size());
  for (TCopyInfo& e : entries) {
    e.Source = TrimBlanks(e.Source);
    e.Target = TrimBlanks(e.Target);
    if (seen.insert(e.Source + '\0' + e.Target).second)
      CopyList.push_back(std::make_unique<TCopyInfo>(std::move(e)));
  }
  return true;
}

bool TCopyManager::CheckTargetSpace() {
  std::uint64_t sum = 0;
  const TCopyInfo* firstTarget = nullptr;
  std::size_t keep = SourcesToKeepOpen();
  CheckedSources.clear();
  for (std::size_t i = 0; i < CopyList.size(); ++i) {
    const auto& entry = CopyList[i];
    if (!firstTarget && !entry->Target.empty()) firstTarget = entry.get();
    if (entry->Source.empty()) continue;
    // Open first; only a source that cannot be opened needs the second look
    // that tells a missing file from an unreadable one. Pipes, devices and
    // folders count as unopenable: they have no size to count and could
    // hold the check up without end.
    TOpenSource source;
    source.File = TFileHandle(OpenRegularFile(entry->Source.c_str(), source.Info));
    if (!source.File.IsOpen()) {
      Messages.push_back(CannotReadMessage(entry->Source));
      continue;
    }
    sum += std::uint64_t(source.Info.st_size);
    // Kept for its copy, which then needs neither an open nor a status query.
    // The vector reaches only as far as the last kept source.
    if (!entry->Target.empty() && entry->Source != entry->Target && keep > 0) {
      --keep;
      CheckedSources.resize(i + 1);
      CheckedSources[i] = {entry.get(), std::move(source)};
    }
  }
  if (!firstTarget) return true;
  // The whole size of the target's file system, not its free space: the
  // check only stops lists that could never fit.
  const std::uint64_t capacity = GetDiskCapacity(firstTarget->Target.c_str());
  if (sum < capacity) return true;
  Messages.push_back("Nicht genug Speicherkapazität auf dem Ziellaufwerk!");
  return false;
}

bool TCopyManager::Run() {
  FilesCopied = 0;
  BytesCopied = 0;
  bool ok = !CheckSpace || CheckTargetSpace();
  if (ok) Messages.clear();
  // The list's length is looked at again before every entry.
  for (std::size_t i = 0; ok && i < CopyList.size(); ++i) ok = CopyEntry(i);
  CheckedSources.clear();
  TargetFolder = TFileHandle();
  TargetFolderPath.clear();
  return ok;
}

// The source as the space check opened it while its name still leads to it
// unchanged; else opened now. Not open when it cannot be opened.
TCopyManager::TOpenSource TCopyManager::OpenSource(std::size_t index) {
  const TCopyInfo& entry = *CopyList[index];
  if (index < CheckedSources.size() && CheckedSources[index].Entry == &entry) {
    TOpenSource kept = std::move(CheckedSources[index].Source);
    CheckedSources[index].Entry = nullptr;
    if (StillTheSame(entry.Source, kept.Info)) return kept;
  }
  TOpenSource source;
  source.File = TFileHandle(OpenRegularFile(entry.Source.c_str(), source.Info));
  return source;
}

// Makes the folder of target where it is missing, and keeps it open while
// the next targets lie in it: their names then count from it, so the kernel
// does not walk the whole path again for each look at a target, and a folder
// made once is not looked for again. False when the folder cannot be made.
bool TCopyManager::ReachTargetFolder(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  // A name after the last '/'; "dir/" names a folder and stays as it is.
  const bool named = slash != std::string::npos && slash + 1 < target.size();
  if (named && TargetFolder.IsOpen() && target.compare(0, slash + 1, TargetFolderPath) == 0)
    return true;
  TargetFolder = TFileHandle();
  TargetFolderPath.clear();
  if (!CreatePathTo(target)) return false;
  if (named) {
    TargetFolderPath = target.substr(0, slash + 1);
    TargetFolder = TFileHandle(::open(TargetFolderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  return true;
}

// One entry of the run; false ends the run with the error in Messages.
bool TCopyManager::CopyEntry(std::size_t index) {
  const std::string source = CopyList[index]->Source;
  const std::string target = CopyList[index]->Target;
  if (source.empty() || target.empty()) return true;
  // The open is the look for the source; only a source that cannot be
  // opened needs one more, to tell a missing file from an unreadable one.
  const TOpenSource opened = OpenSource(index);
  if (!opened.File.IsOpen() && !FileExists(source.c_str())) {
    Messages.push_back("Kann Datei nicht finden:\r\n" + VisibleName(source));
    return true;
  }
  if (source == target) return true;
  if (!ReachTargetFolder(target)) {
    Messages.push_back("Fehler bei Pfaderzeugung:\r\n" + VisibleName(FolderNamed(target)) +
                       "\r\nVorgang abgebrochen!");
    return false;
  }
  if (BreakKeyPressed() || CancelRequested) {
    Messages.push_back("Kopiervorgang abgebrochen!");
    return false;
  }
  Progress(int(index + 1), int(CopyList.size()), source, target);
  std::int64_t size = -1;  // stays so when nothing was copied
  const auto progress = [this, &size](std::int64_t done, std::int64_t total) {
    size = total;
    CopyProgress(done, total);
  };
  // The target's name within its open folder, else the whole path (a folder
  // that cannot be opened still has its name walked by the kernel).
  const int folder = TargetFolder.IsOpen() ? TargetFolder.Get() : AT_FDCWD;
  const char* name = target.c_str() + (TargetFolder.IsOpen() ? TargetFolderPath.size() : 0);
  // A source that could not be opened still goes through the copy by name,
  // which fails for it with the same message, or finds it is the target.
  CopyOutcome outcome = CopyOutcome::Failed;
  if (opened.File.IsOpen())
    outcome = CopyOneOpenFile(opened.File.Get(), opened.Info, name, true, progress, folder);
  else if (CopyOneFile(source.c_str(), target.c_str(), true, progress))
    outcome = size >= 0 ? CopyOutcome::Copied : CopyOutcome::SameFile;
  if (outcome == CopyOutcome::Failed) {
    Messages.push_back("Kann Datei nicht kopieren:\r\n" + VisibleName(target) +
                       "\r\nVorgang abgebrochen!");
    return false;
  }
  // A target that is the source itself (another name of it) was not copied.
  if (outcome == CopyOutcome::Copied) {
    ++FilesCopied;
    BytesCopied += std::max<std::int64_t>(size, 0);
  }
  return true;
}
