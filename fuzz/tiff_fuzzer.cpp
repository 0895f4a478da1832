// Arbitrary bytes through the TIFF reader, by path as the loader hands it a
// file.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "imagelib/tiff.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TTIF codec;
  codec.Load(PathForBytes(data, size));
  return 0;
}
