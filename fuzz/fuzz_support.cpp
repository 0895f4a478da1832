/*
 * Rewrites one in-memory file for each input: Fill empties it, writes the bytes and rewinds it,
 * and the reader gets its descriptor or a /proc/self/fd path to it. A static initializer lowers
 * the image limit first.
 */
#include "fuzz/fuzz_support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

#include "imagelib/bitmap_base.h"

namespace {
// Set before the fuzzer's first input.
[[maybe_unused]] const bool limited = [] {
  TBitmap_Base::SetImageLimit({.MaxPixels = 4u << 20, .MaxBytes = 16u << 20});
  return true;
}();

int memoryFile = -1;
char memoryPath[64];

int Fill(const std::uint8_t* data, std::size_t size) {
  // Created on first use, then reused for every input.
  if (memoryFile < 0) memoryFile = memfd_create("fuzz-input", 0);
  if (memoryFile < 0 || ftruncate(memoryFile, 0) != 0) return -1;
  if (size && pwrite(memoryFile, data, size, 0) != ssize_t(size)) return -1;
  // pwrite does not move the offset, so this undoes the last reader's reads.
  lseek(memoryFile, 0, SEEK_SET);
  return memoryFile;
}
}  // namespace

int LoadFromBytes(TBitmap_Base& codec, const std::uint8_t* data, std::size_t size,
                  const char* options) {
  int fd = Fill(data, size);
  return fd < 0 ? -1 : codec.LoadFromHandle(fd, options);
}

const char* PathForBytes(const std::uint8_t* data, std::size_t size) {
  int fd = Fill(data, size);
  if (fd < 0) return "";
  std::snprintf(memoryPath, sizeof memoryPath, "/proc/self/fd/%d", fd);
  return memoryPath;
}
