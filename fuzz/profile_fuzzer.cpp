// Arbitrary bytes as an INI file and as the class registry's store: read
// entries, change one, and the text must keep every other byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/core/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  TProfileText text(bytes);
  if (text.Bytes() != bytes) std::abort();
  std::string value;
  for (const std::string& section : text.Sections()) text.Get(section, "@", value);
  text.Get("Recent", "FILE0", value);
  text.Set("Recent", "FILE4", "/a/b.bmp");
  if (!text.Get("Recent", "FILE4", value) || value != "/a/b.bmp") std::abort();
  text.RemoveKey("recent", "file4");
  text.RemoveSection("Other");
  return 0;
}
