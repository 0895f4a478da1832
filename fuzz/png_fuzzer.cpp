// Arbitrary bytes through the PNG reader, as the loader hands it a file.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "imagelib/png.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TPNG codec;
  LoadFromBytes(codec, data, size);
  return 0;
}
