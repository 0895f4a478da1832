/*
 * Classifies a path with stat, which follows links, then opens and closes a regular file read-only
 * so that the kernel's permission check decides. The errno from either step is mapped to a
 * TFileAccess.
 */
#include "platform/core/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {
TFileAccess FromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return TFileAccess::Missing;
    case EACCES:
    case EPERM: return TFileAccess::Denied;
    default: return TFileAccess::Unopenable;
  }
}
}  // namespace

TFileAccess CheckReadableFile(const char* path) {
  struct stat st;
  if (!path || !*path) return TFileAccess::Missing;
  if (::stat(path, &st) != 0) return FromErrno(errno);
  if (S_ISDIR(st.st_mode)) return TFileAccess::Directory;
  // Opening a FIFO for reading waits for a writer; it is never opened here.
  if (!S_ISREG(st.st_mode)) return TFileAccess::NotRegular;
  // No byte is read; only the open's answer counts.
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return FromErrno(errno);
  ::close(fd);
  return TFileAccess::Readable;
}
