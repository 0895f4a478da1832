// Puts a hook in front of every open() of the test program, for tests that
// watch or refuse the opens made by the code under test. Include it in
// exactly one source file of a test program, and define OnOpen there.
#pragma once

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>

// Called before each open(); an errno it returns makes the open fail with
// it, 0 lets the open go ahead.
int OnOpen(const char* path, int flags);

extern "C" int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = mode_t(va_arg(args, unsigned));
    va_end(args);
  }
  if (int error = OnOpen(path, flags)) {
    errno = error;
    return -1;
  }
  return int(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}
