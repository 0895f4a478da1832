// Puts a hook in front of every open() and openat() of the test program, for tests that
// watch or refuse the opens made by the code under test. Include it in
// exactly one source file of a test program, and define OnOpen there.
#pragma once

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>

// Called before each open() or openat(); an errno it returns makes the open fail with
// it, 0 lets the open go ahead.
int OnOpen(const char* path, int flags);

namespace open_hook {
inline int OpenAt(int folder, const char* path, int flags, mode_t mode) {
  if (int error = OnOpen(path, flags)) {
    errno = error;
    return -1;
  }
  return int(::syscall(SYS_openat, folder, path, flags, mode));
}

// Only calls that may create a file carry a mode.
inline mode_t ModeArgument(int flags, va_list& args) {
  const bool creates = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
  return creates ? mode_t(va_arg(args, unsigned)) : 0;
}
}  // namespace open_hook

extern "C" int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = open_hook::ModeArgument(flags, args);
  va_end(args);
  return open_hook::OpenAt(AT_FDCWD, path, flags, mode);
}

// The same for names counted from an open folder; path is the name as given.
extern "C" int openat(int folder, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = open_hook::ModeArgument(flags, args);
  va_end(args);
  return open_hook::OpenAt(folder, path, flags, mode);
}
