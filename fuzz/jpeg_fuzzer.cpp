// Feeds fuzzer input to the JPEG bridge through a path, as the loader does.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "imagelib/jpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  HGLOBAL dib = LoadJPEG(PathForBytes(data, size));
  GlobalFree(dib);
  return 0;
}
