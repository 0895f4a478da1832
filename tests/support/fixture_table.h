// The readers' tables over the project's own small fixtures: the files
// directly in tests/data/<format>/ (crashers/ and corpus/ below it have
// their own tests), each with what the loader must make of it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "imagelib/bitmap_base.h"
#include "tests/support/test_support.h"

struct FixtureRow {
  const char* file;
  LONG width;
  LONG height;
  WORD bitCount;
  std::uint64_t digest;  // PixelDigest of the loaded DIB
};

// Digest of a loaded DIB's colour table and rows: the bytes after its
// header and bit-field masks.
std::uint64_t PixelDigest(const DibHandle& dib);

// The fixture files of a format, sorted.
std::vector<std::filesystem::path> FixtureFiles(const std::string& format);

// Loads every row's file through the loader and compares; a fixture of the
// folder without a row fails too, so that no file goes unchecked.
void ExpectFixtureTable(const std::string& format, const std::vector<FixtureRow>& rows);

// The DIB's picture as red, green, blue bytes, top row first, as
// ImageMagickPixels gives it: table entries for 1-, 4- and 8-bit pixels,
// the masks' fields widened to 8 bits for 16- and 32-bit ones.
Bytes DibRgb(const DibHandle& dib);

// The readers' image limit set for the life of the object; the default comes
// back at its end, whatever the test did.
class TImageLimitScope {
 public:
  explicit TImageLimitScope(const TImageLimit& limit) { TBitmap_Base::SetImageLimit(limit); }
  ~TImageLimitScope() { TBitmap_Base::SetImageLimit(TImageLimit{}); }
  TImageLimitScope(const TImageLimitScope&) = delete;
  TImageLimitScope& operator=(const TImageLimitScope&) = delete;
};

// The image at path loads through the loader under a pixel limit equal to
// its pixel count, and is refused as too large (kErrMemory) one pixel below.
void ExpectPixelLimitHonoured(const std::string& path);
