// Arbitrary bytes through the GIF reader, first image and a later one.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "imagelib/gif.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TGIF codec;
  codec.ImageIndex = size % 3 == 0 ? 1 : 0;
  LoadFromBytes(codec, data, size);
  return 0;
}
