#include "platform/core/global_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

struct GlobalBlock {
  void* data;
  std::size_t size;
  UINT locks;
};

namespace {
std::atomic<std::size_t> liveBlocks{0};
std::atomic<int> failCountdown{0};

bool InjectedFailure() {
  int n = failCountdown.load();
  if (n <= 0) return false;
  failCountdown.store(n - 1);
  return n == 1;
}

// Blocks of this size and more live in mappings of their own, aligned and
// rounded to the same size so that the kernel can back them with huge pages.
// First touches of fresh memory are what a large picture costs most; on huge
// pages there are 512 times fewer of them. The kernel zeroes mapped pages
// itself, and only when they are first touched.
constexpr std::size_t kHugePage = std::size_t(2) << 20;

bool IsMapped(std::size_t bytes) { return bytes >= kHugePage; }

// 0 when the rounded length does not fit.
std::size_t MappedLength(std::size_t bytes) {
  return bytes > SIZE_MAX - kHugePage ? 0 : (bytes + kHugePage - 1) & ~(kHugePage - 1);
}

void AdviseHugePages(void* start, std::size_t length) {
  // Only advice: where the kernel has no huge pages the block works the same.
  madvise(start, length, MADV_HUGEPAGE);
}

// A zero-filled mapping of MappedLength(bytes) that starts on a huge-page
// boundary: one page more is mapped and the unaligned ends are cut off.
void* MapBlock(std::size_t bytes) {
  const std::size_t length = MappedLength(bytes);
  if (length == 0 || length > SIZE_MAX - kHugePage) return nullptr;
  void* raw = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  auto* first = static_cast<char*>(raw);
  auto* start = reinterpret_cast<char*>((std::uintptr_t(first) + kHugePage - 1) & ~(kHugePage - 1));
  const std::size_t head = std::size_t(start - first);
  if (head) munmap(first, head);
  if (head < kHugePage) munmap(start + length, kHugePage - head);
  AdviseHugePages(start, length);
  return start;
}

void UnmapBlock(void* data, std::size_t bytes) { munmap(data, MappedLength(bytes)); }

void* AllocateData(UINT flags, std::size_t bytes) {
  if (IsMapped(bytes)) return MapBlock(bytes);
  // calloc hands back pages that the kernel zeroes lazily, so a large block
  // costs memory only where it is written.
  return (flags & GMEM_ZEROINIT) ? std::calloc(bytes ? bytes : 1, 1)
                                 : std::malloc(bytes ? bytes : 1);
}

void FreeData(void* data, std::size_t bytes) {
  if (IsMapped(bytes)) UnmapBlock(data, bytes);
  else std::free(data);
}

// A mapped block resized: shrinking gives the tail back in place; growing
// extends in place when the addresses after it are free, else the pages move
// (without copying) to the start of a fresh aligned mapping.
void* RemapBlock(void* data, std::size_t oldBytes, std::size_t newBytes) {
  const std::size_t oldLength = MappedLength(oldBytes), newLength = MappedLength(newBytes);
  if (newLength == 0) return nullptr;
  if (newLength <= oldLength) {
    if (newLength < oldLength) munmap(static_cast<char*>(data) + newLength, oldLength - newLength);
    return data;
  }
  if (mremap(data, oldLength, newLength, 0) != MAP_FAILED) {
    AdviseHugePages(data, newLength);
    return data;
  }
  void* target = MapBlock(newBytes);
  if (!target) return nullptr;
  if (mremap(data, oldLength, oldLength, MREMAP_MAYMOVE | MREMAP_FIXED, target) == MAP_FAILED) {
    UnmapBlock(target, newBytes);
    return nullptr;
  }
  return target;
}

// New data for a block of oldBytes that is to hold newBytes, the first
// min(oldBytes, newBytes) bytes kept; null when memory cannot be had, and
// then the old data stay as they are.
void* ResizeData(void* data, std::size_t oldBytes, std::size_t newBytes) {
  if (IsMapped(oldBytes) && IsMapped(newBytes)) return RemapBlock(data, oldBytes, newBytes);
  if (!IsMapped(oldBytes) && !IsMapped(newBytes)) return std::realloc(data, newBytes ? newBytes : 1);
  // Across the threshold the data change their kind of memory: copy.
  void* moved = AllocateData(0, newBytes);
  if (!moved) return nullptr;
  std::memcpy(moved, data, std::min(oldBytes, newBytes));
  FreeData(data, oldBytes);
  return moved;
}
// Zeroes what a block that grew from oldBytes to newBytes may hold beyond its
// old size: garbage after realloc, and old bytes in a mapping that once
// shrank in place. A fresh mapping is zero already.
void ZeroGrowth(void* data, std::size_t oldBytes, std::size_t newBytes) {
  if (newBytes <= oldBytes) return;
  std::size_t end = newBytes;
  if (IsMapped(oldBytes)) end = std::min(newBytes, MappedLength(oldBytes));
  else if (IsMapped(newBytes)) end = oldBytes;
  std::memset(static_cast<char*>(data) + oldBytes, 0, end - oldBytes);
}
}  // namespace

HGLOBAL GlobalAlloc(UINT flags, std::size_t bytes) {
  if (InjectedFailure()) return nullptr;
  void* data = AllocateData(flags, bytes);
  if (!data) return nullptr;
  auto* block = new (std::nothrow) GlobalBlock{data, bytes, 0};
  if (!block) {
    FreeData(data, bytes);
    return nullptr;
  }
  ++liveBlocks;
  return block;
}

HGLOBAL GlobalReAlloc(HGLOBAL block, std::size_t bytes, UINT flags) {
  if (!block || InjectedFailure()) return nullptr;
  void* data = ResizeData(block->data, block->size, bytes);
  if (!data) return nullptr;
  if (flags & GMEM_ZEROINIT) ZeroGrowth(data, block->size, bytes);
  block->data = data;
  block->size = bytes;
  return block;
}

void* GlobalLock(HGLOBAL block) {
  if (!block) return nullptr;
  ++block->locks;
  return block->data;
}

BOOL GlobalUnlock(HGLOBAL block) {
  if (!block || block->locks == 0) return FALSE;
  --block->locks;
  return block->locks > 0;
}

HGLOBAL GlobalFree(HGLOBAL block) {
  if (!block) return nullptr;
  FreeData(block->data, block->size);
  delete block;
  --liveBlocks;
  return nullptr;
}

std::size_t GlobalSize(HGLOBAL block) { return block ? block->size : 0; }

UINT GlobalLockCount(HGLOBAL block) { return block ? block->locks : 0; }

std::size_t GlobalLiveBlocks() { return liveBlocks.load(); }

void GlobalFailAllocation(int nth) { failCountdown.store(nth); }
