// Arbitrary bytes through the PCX reader, with and without the "trunc" option.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "imagelib/pcx.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TPCX codec;
  LoadFromBytes(codec, data, size, size % 2 ? "trunc" : nullptr);
  return 0;
}
