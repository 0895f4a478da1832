/*
 * Reads a file, by path or by an open handle, into a byte vector, refusing it when its length
 * exceeds a limit.
 */
#include "platform/core/whole_file.h"

#include "platform/core/lowio.h"

bool ReadWholeFile(const char* path, std::size_t limit, std::vector<BYTE>& bytes) {
  bytes.clear();
  if (!path) return false;
  int fd = _open(path, _O_RDONLY | _O_BINARY);
  if (fd < 0) return false;
  TFileHandle closer(fd);
  return ReadWholeHandle(fd, limit, bytes);
}

bool ReadWholeHandle(int fd, std::size_t limit, std::vector<BYTE>& bytes) {
  bytes.clear();
  std::int64_t length = _filelength(fd);
  if (length < 0 || std::uint64_t(length) > limit) return false;
  bytes.resize(std::size_t(length));
  // Seeking to 0 first makes the handle's earlier position irrelevant.
  return ReadAt(fd, 0, bytes.data(), bytes.size());
}
