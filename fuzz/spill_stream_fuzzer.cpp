// Arbitrary bytes held in a spill stream, read back as records: strings,
// fixed records, the font record and a bitmap file, until the data end.
#include <cstddef>
#include <cstdint>

#include "util/spill_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TSpillStream stream(64, 64, 0, nullptr, true, false);
  // A stream without a file grows only as far as memory lets it.
  if (size && stream.Write(data, long(size)) != long(size)) return 0;
  stream.SetPosition(0);
  std::string text;
  LONG value;
  RECT rect;
  TFontRecord font;
  while (ReadString(text, stream) && ReadLong(value, stream) > 0 && ReadRect(rect, stream) > 0 &&
         ReadFontRecord(font, stream) > 0) {
    if (HGLOBAL dib = ReadBitmapFile(stream)) GlobalFree(dib);
  }
  return 0;
}
