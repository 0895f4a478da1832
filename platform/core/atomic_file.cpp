#include "platform/core/atomic_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "platform/core/lowio.h"

namespace {
// The kernel's own bound on links followed while it resolves one name.
constexpr int kMaxLinkHops = 40;

std::string FolderOf(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : target.substr(0, slash);
}

// A short hidden name in the target's folder (so a rename stays on one file
// system), whatever the length of the target's own name.
std::string TempNameBeside(const std::string& target) {
  static std::random_device seed;
  std::string folder = FolderOf(target);
  char name[24];
  std::snprintf(name, sizeof name, "%s.tmp-%08x", folder.back() == '/' ? "" : "/",
                unsigned(seed()));
  return folder + name;
}

std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Follows path through its chain of symbolic links to the name the chain
// ends in, which need not exist; a relative link counts from its own
// folder. False, errno set, when a link cannot be read or the chain loops.
bool FollowLinks(int folder, std::string& path) {
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat st;
    if (::fstatat(folder, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode))
      return true;
    char text[PATH_MAX];
    const ssize_t n = ::readlinkat(folder, path.c_str(), text, sizeof text);
    if (n < 0) return false;
    if (n == ssize_t(sizeof text)) {
      errno = ENAMETOOLONG;
      return false;
    }
    const std::string linked(text, std::size_t(n));
    path = linked[0] == '/' ? linked : path.substr(0, path.rfind('/') + 1) + linked;
  }
  errno = ELOOP;
  return false;
}
}  // namespace

TAtomicFile::TAtomicFile(const std::string& target, int folder) : Target(target), Folder(folder) {
  // "" names nothing and a trailing '/' only a folder: the errors open()
  // gives for them.
  if (target.empty() || target.back() == '/') {
    Error = errno = target.empty() ? ENOENT : EISDIR;
    return;
  }
  // One look at the name itself; only a link needs the look through it and
  // the walk along its chain.
  struct stat existing;
  bool exists = ::fstatat(Folder, target.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  const bool isLink = exists && S_ISLNK(existing.st_mode);
  if (isLink) exists = ::fstatat(Folder, target.c_str(), &existing, 0) == 0;
  if (exists && !S_ISREG(existing.st_mode)) {
    OpenInPlace(target);
  } else if ((!isLink || FollowLinks(Folder, Target)) &&
             // The kernel's own answer for this process: mode bits, ACLs,
             // a read-only mount; root passes, as its writes would.
             (!exists || ::faccessat(Folder, Target.c_str(), W_OK, AT_EACCESS) == 0)) {
    OpenTemp(exists ? &existing : nullptr);
  }
  if (Fd < 0) Fail();
}

// A pipe waits here for its reader, as a shell's redirection does.
void TAtomicFile::OpenInPlace(const std::string& target) {
  InPlace = true;
  Fd = ::openat(Folder, target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
}

void TAtomicFile::OpenTemp(const struct stat* replaced) {
  // An unnamed file in the target's folder: nothing shows in the folder
  // until Commit links it, and nothing is left if the program dies first.
  Fd = ::openat(Folder, FolderOf(Target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (Fd < 0) OpenNamedTemp();
  // A replaced file keeps its permission bits, so a private file stays
  // private; a caller that sets its own does so after this.
  if (Fd >= 0 && replaced && ::fchmod(Fd, replaced->st_mode & 0777) != 0) Fail();
}

// For file systems without unnamed files.
void TAtomicFile::OpenNamedTemp() {
  for (int attempt = 0; attempt < 100 && Fd < 0; ++attempt) {
    TempPath = TempNameBeside(Target);
    // O_EXCL: never reuse a name that exists; 0666 lets the umask decide.
    Fd = ::openat(Folder, TempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (Fd < 0 && errno != EEXIST) break;
  }
  if (Fd < 0) TempPath.clear();
}

TAtomicFile::~TAtomicFile() {
  if (Fd < 0) return;
  const int error = errno;  // a caller may still report the reason
  ::close(Fd);
  if (!TempPath.empty()) ::unlinkat(Folder, TempPath.c_str(), 0);
  errno = error;
}

void TAtomicFile::Fail() {
  if (!Error) Error = errno ? errno : EIO;
}

void TAtomicFile::Write(const void* data, std::size_t size) {
  if (Fd < 0 || Error) return;
  if (size && _write(Fd, data, size) != long(size)) Fail();
}

bool TAtomicFile::Commit() {
  return Commit([] { return true; });
}

bool TAtomicFile::Commit(const std::function<bool()>& mayReplace) {
  if (Fd < 0) {
    errno = Error;
    return false;
  }
  bool ok = !Error && (InPlace || (TempPath.empty() ? LinkUnnamed(mayReplace)
                                                    : RenameNamed(mayReplace)));
  if (!ok) Fail();
  if (::close(Fd) != 0 && ok) {
    ok = false;
    Fail();
  }
  Fd = -1;
  if (!ok && !TempPath.empty()) ::unlinkat(Folder, TempPath.c_str(), 0);
  TempPath.clear();
  if (!ok) errno = Error;
  return ok;
}

// Asked just before an existing file is replaced: the caller's consent, then
// the new data on the disk, so that a crash right after the rename cannot
// leave an empty or partial file where the old one was.
bool TAtomicFile::ReadyToReplace(const std::function<bool()>& mayReplace) const {
  if (!mayReplace()) {
    errno = EEXIST;
    return false;
  }
  return ::fdatasync(Fd) == 0;
}

bool TAtomicFile::RenameNamed(const std::function<bool()>& mayReplace) {
  if (::faccessat(Folder, Target.c_str(), F_OK, 0) == 0 && !ReadyToReplace(mayReplace))
    return false;
  return ReplaceWith(TempPath);
}

bool TAtomicFile::ReplaceWith(const std::string& temp) const {
  return ::renameat(Folder, temp.c_str(), Folder, Target.c_str()) == 0;
}

// Links the open file to name: straight from the handle where the process
// may do that, else through its /proc entry. errno tells why it failed.
bool TAtomicFile::LinkTo(const std::string& self, const std::string& name) const {
  if (::linkat(Fd, "", Folder, name.c_str(), AT_EMPTY_PATH) == 0) return true;
  if (errno != EPERM && errno != ENOENT) return false;
  return ::linkat(AT_FDCWD, self.c_str(), Folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Gives the unnamed file the target's name: directly when the name is
// free, else under a temporary name that then replaces the target.
bool TAtomicFile::LinkUnnamed(const std::function<bool()>& mayReplace) {
  const std::string self = ProcPath(Fd);
  if (LinkTo(self, Target)) return true;
  if (errno != EEXIST || !ReadyToReplace(mayReplace)) return false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    TempPath = TempNameBeside(Target);
    if (LinkTo(self, TempPath)) return ReplaceWith(TempPath);
    if (errno != EEXIST) break;
  }
  TempPath.clear();
  return false;
}
