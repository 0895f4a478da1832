#include "platform/core/files.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/core/atomic_file.h"
#include "platform/core/lowio.h"

int _access(const char* path, int mode) { return path ? ::access(path, mode) : -1; }

int _mkdir(const char* path) { return path ? ::mkdir(path, 0777) : -1; }

char* _getcwd(char* buffer, int size) {
  if (!buffer || size <= 0) return nullptr;
  return ::getcwd(buffer, std::size_t(size));
}

int _chdir(const char* path) { return path ? ::chdir(path) : -1; }

namespace {
constexpr std::size_t kKernelCopyChunk = std::size_t(1) << 30;
// Small enough that someone watching sees the count move every moment.
constexpr std::size_t kWatchedCopyChunk = std::size_t(16) << 20;
constexpr std::size_t kBufferedCopyChunk = std::size_t(1) << 20;

// Told the offset in the source up to which the copy has come.
using TMoved = std::function<void(std::int64_t)>;

// Reads to the end, for files whose size the kernel does not know
// (proc-like files report 0 and still have contents).
bool CopyToTheEnd(int in, int out) {
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kBufferedCopyChunk]);
  if (!buffer) return false;
  for (;;) {
    long n = _read(in, buffer.get(), kBufferedCopyChunk);
    if (n <= 0) return n == 0;
    if (_write(out, buffer.get(), std::size_t(n)) != n) return false;
  }
}

// Bytes start to end of the source, appended to out through a buffer.
bool CopyRangeBuffered(int in, off_t start, off_t end, int out, const TMoved& moved) {
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kBufferedCopyChunk]);
  if (!buffer) return false;
  while (start < end) {
    const std::size_t want = std::size_t(std::min<off_t>(end - start, off_t(kBufferedCopyChunk)));
    ssize_t n = ::pread(in, buffer.get(), want, start);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // the source ended early
    if (_write(out, buffer.get(), std::size_t(n)) != n) return false;
    start += n;
    if (moved) moved(start);
  }
  return true;
}

// Errors with which copy_file_range declines a pair of files it cannot
// handle (other file system types, old kernels, special files) rather than
// reporting a failed transfer.
bool KernelCopyDeclined(int error) {
  return error == EXDEV || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP;
}

// Bytes start to end of the source, appended to out. The kernel moves the
// data (and shares extents where the file system can); where it declines,
// a buffer does. False when the source ends before end.
bool CopyRange(int in, off_t start, off_t end, int out, const TMoved& moved) {
  const off_t first = start;
  const off_t chunk = off_t(moved ? kWatchedCopyChunk : kKernelCopyChunk);
  while (start < end) {
    const std::size_t want = std::size_t(std::min<off_t>(end - start, chunk));
    ssize_t n = ::copy_file_range(in, &start, out, nullptr, want, 0);
    if (n > 0) {
      if (moved) moved(start);
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return start == first && KernelCopyDeclined(errno) &&
           CopyRangeBuffered(in, start, end, out, moved);
  }
  return true;
}

// A file with fewer blocks than its size needs has holes.
bool MayHaveHoles(const struct stat& file) {
  return std::int64_t(file.st_blocks) * 512 < std::int64_t(file.st_size);
}

enum class HoleCopy { Copied, Failed, NotSupported };

// Copies only the data of a file with holes, so that holes stay holes in a
// regular target; the size is set at the end, which makes a final hole.
HoleCopy CopyDataOnly(int in, off_t size, int out, const TMoved& moved) {
  for (off_t at = 0; at < size;) {
    off_t data = ::lseek(in, at, SEEK_DATA);
    if (data < 0 && errno == ENXIO) break;  // only a hole up to the end
    if (data < 0)
      return at == 0 && (errno == EINVAL || errno == EOPNOTSUPP) ? HoleCopy::NotSupported
                                                                  : HoleCopy::Failed;
    if (data >= size) break;
    const off_t hole = std::min(::lseek(in, data, SEEK_HOLE), size);
    if (hole < 0 || ::lseek(out, data, SEEK_SET) != data || !CopyRange(in, data, hole, out, moved))
      return HoleCopy::Failed;
    at = hole;
  }
  return ::ftruncate(out, size) == 0 ? HoleCopy::Copied : HoleCopy::Failed;
}

// Copies the whole source as it was when it was opened (before).
bool CopyAll(int in, const struct stat& before, int out, const TMoved& moved) {
  if (before.st_size == 0) return CopyToTheEnd(in, out);
  struct stat target;
  if (MayHaveHoles(before) && ::fstat(out, &target) == 0 && S_ISREG(target.st_mode)) {
    HoleCopy result = CopyDataOnly(in, before.st_size, out, moved);
    if (result != HoleCopy::NotSupported) return result == HoleCopy::Copied;
  }
  return CopyRange(in, 0, before.st_size, out, moved);
}

// The same, with moved told the end too (a final hole or an empty file
// would leave it short otherwise).
bool CopyContents(int in, const struct stat& before, int out, const TMoved& moved) {
  if (!CopyAll(in, before, out, moved)) return false;
  if (moved) moved(before.st_size);
  return true;
}

// A source changed during its copy would give a target that is neither its
// old nor its new contents.
bool Unchanged(int in, const struct stat& before) {
  struct stat now;
  return ::fstat(in, &now) == 0 && now.st_size == before.st_size &&
         now.st_mtim.tv_sec == before.st_mtim.tv_sec &&
         now.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
}

bool TakeOverMetadata(int fd, const struct stat& from, bool ownerWritable) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = from.st_mtim;
  mode_t mode = from.st_mode & 0777;
  if (ownerWritable) mode |= S_IRUSR | S_IWUSR;
  return ::fchmod(fd, mode) == 0 && ::futimens(fd, times) == 0;
}

bool SameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
}  // namespace

int OpenRegularFile(const char* path, struct stat& info) {
  // Non-blocking, so that a named pipe cannot hang the open; a file that is
  // not regular could be read without end and is not taken.
  int fd = path ? ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK) : -1;
  if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
    ::close(fd);
    return -1;
  }
  return fd;
}

CopyOutcome CopyFileTo(const char* source, const char* target, bool failIfExists,
                       bool ownerWritable, const TCopyProgress& progress) {
  if (!source || !target || !*target) return CopyOutcome::Failed;
  struct stat from;
  TFileHandle in(OpenRegularFile(source, from));
  if (!in.IsOpen())
    // A copy that cannot be made may still be a copy onto the file itself.
    return IsSameFile(source, target) ? CopyOutcome::SameFile : CopyOutcome::Failed;
  return CopyOpenFileTo(in.Get(), from, target, failIfExists, ownerWritable, progress);
}

CopyOutcome CopyOpenFileTo(int source, const struct stat& before, const char* target,
                           bool failIfExists, bool ownerWritable, const TCopyProgress& progress,
                           int folder) {
  auto isSource = [&] {
    struct stat existing;
    return ::fstatat(folder, target, &existing, 0) == 0 && SameInode(before, existing);
  };
  auto notCopied = [&] { return isSource() ? CopyOutcome::SameFile : CopyOutcome::Failed; };
  TAtomicFile temp(target, folder);
  // A special file written in place (a device, a pipe) keeps its own mode
  // and times.
  TMoved moved;
  if (progress) moved = [&](std::int64_t at) { progress(at, before.st_size); };
  if (!temp.IsOpen() || !CopyContents(source, before, temp.Handle(), moved) ||
      !Unchanged(source, before) ||
      (!temp.WritesInPlace() && !TakeOverMetadata(temp.Handle(), before, ownerWritable)))
    return notCopied();
  // Only an existing target is looked at, and only once the copy is made: a
  // new file costs no extra look-up in a folder that may hold thousands.
  CopyOutcome outcome = CopyOutcome::Copied;
  bool committed = temp.Commit([&] {
    if (isSource())
      outcome = CopyOutcome::SameFile;
    else if (failIfExists)
      outcome = CopyOutcome::Failed;
    return outcome == CopyOutcome::Copied;
  });
  if (committed) return CopyOutcome::Copied;
  return outcome == CopyOutcome::SameFile ? outcome : CopyOutcome::Failed;
}

BOOL CopyFileA(const char* source, const char* target, BOOL failIfExists) {
  return CopyFileTo(source, target, failIfExists, false) == CopyOutcome::Copied;
}

bool IsSameFile(const char* a, const char* b) {
  struct stat sa, sb;
  return a && b && ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && SameInode(sa, sb);
}

bool SetFileOwnerWritable(const char* path, int folder) {
  struct stat st;
  if (!path || ::fstatat(folder, path, &st, 0) != 0) return false;
  const mode_t wanted = (st.st_mode & 07777) | S_IRUSR | S_IWUSR;
  return wanted == (st.st_mode & 07777) || ::fchmodat(folder, path, wanted, 0) == 0;
}

namespace {
// Copies text into buffer when it fits with its terminator; returns the
// length, or 0 (buffer emptied) when it does not fit.
DWORD CopyOut(const std::string& text, char* buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  if (text.size() >= size) {
    buffer[0] = '\0';
    return 0;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return DWORD(text.size());
}
}  // namespace

DWORD GetModuleFileName(char* buffer, DWORD size) {
  char link[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", link, sizeof link);
  std::string path = n > 0 && std::size_t(n) < sizeof link ? std::string(link, std::size_t(n)) : "";
  return CopyOut(path, buffer, size);
}

DWORD GetTempPath(DWORD size, char* buffer) {
  const char* env = std::getenv("TMPDIR");
  std::string dir = env && *env ? env : "/tmp";
  if (dir.back() != '/') dir += '/';
  return CopyOut(dir, buffer, size);
}

UINT GetTempFileName(const char* dir, const char* prefix, char* out) {
  if (!out) return 0;
  out[0] = '\0';
  if (!dir) return 0;
  std::string pattern = dir;
  if (!pattern.empty() && pattern.back() != '/') pattern += '/';
  pattern += prefix ? prefix : "";
  pattern += "XXXXXX";
  if (pattern.size() >= std::size_t(MAX_PATH)) return 0;
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return 0;
  ::close(fd);
  std::memcpy(out, name.data(), name.size());
  return 1;
}

namespace {
std::string ParentOf(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// Errors that say the path cannot be reached as written (a missing part,
// a name too long, a loop of links): an ancestor may still be reachable.
bool IsMissingOnTheWay(int error) {
  return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG || error == ELOOP;
}

std::string AbsoluteFromWorkingDirectory(const char* path) {
  std::string result = path ? path : "";
  if (!result.empty() && result[0] == '/') return result;
  char cwd[PATH_MAX];
  if (!::getcwd(cwd, sizeof cwd)) return "";
  return std::string(cwd) + "/" + result;
}
}  // namespace

std::uint64_t GetDiskCapacity(const char* path) {
  std::string at = AbsoluteFromWorkingDirectory(path);
  if (at.empty()) return 0;
  for (;;) {
    struct statvfs fs;
    if (::statvfs(at.c_str(), &fs) == 0) return std::uint64_t(fs.f_blocks) * fs.f_frsize;
    if (!IsMissingOnTheWay(errno) || at == "/") return 0;
    at = ParentOf(at);
  }
}
