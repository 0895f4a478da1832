// Permission rules as a normal user meets them. The tests run as root,
// where the kernel lets every write through; a forked child that drops to
// the unprivileged user and group 65534 sees the rules a user sees.
#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

constexpr uid_t kUnprivilegedId = 65534;

// Runs body in a forked child, as user and group 65534 when the test runs
// as root (else as the test's own user), and returns body's result as the
// child's exit status; -1 when the child could not drop its rights or did
// not exit normally. Folders body uses must be open to that user (see
// OpenToEveryone).
inline int RunUnprivileged(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const bool dropped = ::geteuid() != 0 ||
                         (::setgroups(0, nullptr) == 0 && ::setgid(kUnprivilegedId) == 0 &&
                          ::setuid(kUnprivilegedId) == 0);
    ::_exit(dropped ? body() : 255);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 255)
    return -1;
  return WEXITSTATUS(status);
}

// Lets every user create and replace files in a test's own folder.
inline bool OpenToEveryone(const std::string& folder) {
  return ::chmod(folder.c_str(), 0777) == 0;
}
