/*
 * Assembles enhanced and 16-bit metafiles as byte vectors with the byte_writer.h helpers. Emf and
 * Wmf write a fixed header, append the caller's records and add a closing record. They then patch
 * the size and count fields once the full length is known. Placeable puts its header and checksum
 * in front of a finished Windows metafile.
 */
#include "tests/support/metafile_builder.h"

MetaBytes EmfRecord(std::uint32_t type, std::initializer_list<std::int32_t> params) {
  MetaBytes b;
  Append32(b, type);
  // The size covers the 8 bytes of type and size plus 4 bytes for each parameter.
  Append32(b, std::uint32_t(8 + 4 * params.size()));
  for (std::int32_t v : params) Append32(b, std::uint32_t(v));
  return b;
}

MetaBytes Emf(std::int32_t frameRight, std::int32_t frameBottom,
              std::initializer_list<MetaBytes> records, std::initializer_list<std::uint32_t> palette,
              std::uint16_t handles) {
  MetaBytes b(88);
  Put32(b, 0, 1);
  Put32(b, 4, 88);
  Put32(b, 32, std::uint32_t(frameRight));
  Put32(b, 36, std::uint32_t(frameBottom));
  Put32(b, 40, 0x464D4520);
  Put32(b, 44, 0x10000);
  Put16(b, 56, handles);
  Put32(b, 68, std::uint32_t(palette.size()));
  Put32(b, 72, 1024);
  Put32(b, 76, 768);
  Put32(b, 80, 271);
  Put32(b, 84, 203);
  for (const MetaBytes& r : records) b.insert(b.end(), r.begin(), r.end());
  // The end record holds its type, size, entry count, offset 16, the entries and its size again,
  // so 20 + 4n bytes; 2 entries give 28.
  const std::uint32_t eofSize = 20 + 4 * std::uint32_t(palette.size());
  Append32(b, 14);
  Append32(b, eofSize);
  Append32(b, std::uint32_t(palette.size()));
  Append32(b, 16);
  for (std::uint32_t entry : palette) Append32(b, entry);
  Append32(b, eofSize);
  // The total byte count and the record count are patched last. The +2 counts the header and the
  // end record alongside the caller's records.
  Put32(b, 48, std::uint32_t(b.size()));
  Put32(b, 52, std::uint32_t(records.size() + 2));
  return b;
}

MetaBytes WmfRecord(std::uint16_t function, std::initializer_list<std::int16_t> params) {
  MetaBytes b;
  // The size is counted in 16-bit words: 2 for the size field itself, 1 for the function, and 1
  // for each parameter.
  Append32(b, std::uint32_t(3 + params.size()));
  Append16(b, function);
  for (std::int16_t v : params) Append16(b, std::uint16_t(v));
  return b;
}

MetaBytes Wmf(std::initializer_list<MetaBytes> records, std::uint16_t objects) {
  MetaBytes b(18);
  Put16(b, 0, 1);
  Put16(b, 2, 9);
  Put16(b, 4, 0x300);
  Put16(b, 10, objects);
  for (const MetaBytes& r : records) b.insert(b.end(), r.begin(), r.end());
  const MetaBytes end = WmfRecord(0, {});
  b.insert(b.end(), end.begin(), end.end());
  // The header's size field counts 16-bit words, so it is the byte count halved.
  Put32(b, 6, std::uint32_t(b.size() / 2));
  return b;
}

MetaBytes Placeable(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom,
                    std::uint16_t unitsPerInch, const MetaBytes& wmf) {
  MetaBytes b(22);
  Put32(b, 0, 0x9AC6CDD7);
  Put16(b, 6, std::uint16_t(left));
  Put16(b, 8, std::uint16_t(top));
  Put16(b, 10, std::uint16_t(right));
  Put16(b, 12, std::uint16_t(bottom));
  Put16(b, 14, unitsPerInch);
  std::uint16_t sum = 0;
  // The checksum is the XOR of the first ten little-endian 16-bit words (bytes 0 to 19); the bytes
  // that were never set stay 0.
  for (int i = 0; i < 20; i += 2) sum ^= std::uint16_t(b[i] | b[i + 1] << 8);
  Put16(b, 20, sum);
  b.insert(b.end(), wmf.begin(), wmf.end());
  return b;
}
