// Writing a file so that readers never see it half-written: the bytes go to
// a new unnamed file in the target's folder (a hidden temporary one where
// the file system has no unnamed files), which takes the target's place only
// when every byte is written. A failed or interrupted write leaves an
// existing target untouched and nothing behind.
//
// What the target names decides how it is written:
// - a symbolic link (or a chain of them) is followed, and the file it ends
//   in is replaced, in that file's own folder; a link that names nothing
//   creates the file it names;
// - an existing file that is not a regular file (a pipe, a device, a
//   terminal) takes the bytes directly: it is opened for writing (a pipe
//   waits for its reader), never renamed over and never created;
// - an existing regular file is replaced only when this process may write
//   it (the kernel's permission check for the effective user, so root may
//   write any); otherwise nothing is written and errno is EACCES. The new
//   file keeps the old one's permission bits, and its data reach the disk
//   before it replaces the old file, so a crash leaves the old contents or
//   the new ones, never an empty file.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <string>

class TAtomicFile {
 public:
  // Opens the temporary file (mode 0666 less the umask, like any new file;
  // the permission bits of a regular file it will replace), or the existing
  // special file. A relative target counts from folder, an open folder's
  // handle that must stay open while this object lives (by default the
  // working folder). When it fails, IsOpen is false and errno says why.
  explicit TAtomicFile(const std::string& target, int folder = AT_FDCWD);
  // Removes the temporary file unless Commit succeeded.
  ~TAtomicFile();
  TAtomicFile(const TAtomicFile&) = delete;
  TAtomicFile& operator=(const TAtomicFile&) = delete;

  bool IsOpen() const { return Fd >= 0; }
  // True when the bytes go straight into an existing special file: there is
  // no new file whose permission bits or times a caller could set.
  bool WritesInPlace() const { return InPlace; }
  // The open handle, for writers that take one; report their failure with
  // MarkFailed (right after it, so errno still says why).
  int Handle() const { return Fd; }
  void MarkFailed() { Fail(); }
  // Appends bytes; a failure is remembered and makes Commit fail.
  void Write(const void* data, std::size_t size);
  // Closes the file and renames it over the target; false on any failure,
  // with errno telling the first one.
  bool Commit();
  // The same, but an existing target is replaced only when mayReplace says
  // so (it is asked only then, so a new file costs no extra look). A file
  // written in place has its bytes already; it is not asked then.
  bool Commit(const std::function<bool()>& mayReplace);

 private:
  void OpenInPlace(const std::string& target);
  void OpenTemp(const struct stat* replaced);
  void OpenNamedTemp();
  void Fail();
  bool ReadyToReplace(const std::function<bool()>& mayReplace) const;
  bool LinkUnnamed(const std::function<bool()>& mayReplace);
  bool RenameNamed(const std::function<bool()>& mayReplace);
  bool LinkTo(const std::string& self, const std::string& name) const;
  bool ReplaceWith(const std::string& temp) const;

  std::string Target;    // the name that is replaced, links followed
  std::string TempPath;  // empty while the file has no name
  int Folder;            // what relative names count from
  int Fd = -1;
  int Error = 0;  // errno of the first failure
  bool InPlace = false;
};
