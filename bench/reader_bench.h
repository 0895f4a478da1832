// How the readers' benchmarks time a file: our reader beside its peers and a
// plain memcpy of the decoded size as the floor, each both warm and cold.
//
// Warm: freed memory stays in the heap, so blocks the decoders allocate
// come back already touched, and where the caller places the picture it
// reuses one block for every load (for our readers: their own steps into a
// kept packed DIB). Cold: every block of 2 MiB and more is a fresh mapping
// each time, as a real load into a new picture; our readers' Load is
// exactly that.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imagelib/bitmap_base.h"
#include "platform/core/locked_block.h"
#include "platform/core/lowio.h"

// The side of every reader's picture: 16 megapixels.
inline constexpr int kPictureSide = 4096;

// Where a decoder that lets its caller place the picture puts it. The
// blocks are global memory, as our readers' pictures are (large ones are
// mappings that may get huge pages), so that decoders are compared, not
// allocators.
class TTarget {
 public:
  explicit TTarget(bool warm) : Warm(warm) {}
  bool IsWarm() const { return Warm; }
  // A block of at least bytes, kept until Drop: warm the same one every
  // time, already touched; cold a fresh one.
  std::uint8_t* Get(std::size_t bytes);
  // Frees the cold block; the warm one stays for the next load.
  void Drop() {
    if (!Warm) Block.reset();
  }

 private:
  bool Warm;
  std::size_t Bytes = 0;
  std::unique_ptr<TLockedBlock> Block;
};

// Decodes the file at path; false when it failed.
using TDecode = std::function<bool(const std::string& path, TTarget& target)>;

struct TDecoder {
  std::string Who;
  TDecode Decode;
};

// Our reader on the file: cold through Load, warm through the same steps
// (header, masks, palette, rows) into a packed DIB kept in the target.
template <typename Reader>
bool LoadOurs(const std::string& path, TTarget& target) {
  Reader reader;
  if (!target.IsWarm()) return reader.Load(path.c_str()) == kOk;
  TFileHandle file(_open(path.c_str(), _O_RDONLY | _O_BINARY));
  if (!file.IsOpen() || reader.ReadHeader(file.Get(), nullptr) != kOk) return false;
  std::uint8_t* block = target.Get(std::size_t(reader.DibSize));
  std::uint8_t* masks = block + sizeof(BITMAPINFOHEADER);
  reader.Palette = reinterpret_cast<RGBQUAD*>(masks + (reader.HasMasks ? 12 : 0));
  if (reader.HasMasks && _read(file.Get(), masks, 12) != 12) return false;
  if (TBitmap_Base::ColorsForBitCount(WORD(reader.BitCount)) != 0 &&
      reader.ReadPalette(file.Get(), reader.Palette) != kOk)
    return false;
  return reader.ReadBits(file.Get(), block + reader.DibSize - reader.ImageSize) == kOk;
}

// stb_image on the file, in the file's own components.
bool LoadStbImage(const std::string& path, TTarget& target);

// Registers the decoders and the memcpy floor for one picture, warm and cold:
// "name warm|who" and "name cold|who". path gives the picture's file (made on
// first use; empty when it could not be); our picture holds bytesPerPixel.
void RegisterReaderBenchmarks(const std::string& name, const std::string& (*path)(),
                              int bytesPerPixel, const std::vector<TDecoder>& decoders);
