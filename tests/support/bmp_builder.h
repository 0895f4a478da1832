// BMP files that tests and benchmarks build in memory, described field by
// field (header only, so the benchmarks can use it too).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "tests/support/byte_writer.h"

// A BMP file described field by field. Fields beyond the header size are
// left out, as an OS/2 2.0 writer does.
struct BmpLayout {
  std::uint32_t headerSize = 40;
  std::int32_t width = 4;
  std::int32_t height = 2;
  std::uint16_t planes = 1;
  std::uint16_t bitCount = 8;
  std::uint32_t compression = 0;
  std::uint32_t coloursUsed = 0;
  std::vector<std::uint32_t> masks = {};  // inside a header of 52 bytes or more, else behind it
  std::vector<std::uint8_t> palette = {};  // the colour table as stored
  std::vector<std::uint8_t> pixels = {};   // the pixel data as stored
  std::size_t base = 0;  // file offset of this "BM" header (bitmap arrays)
};

inline std::vector<std::uint8_t> BuildBmp(const BmpLayout& l) {
  using Bytes = std::vector<std::uint8_t>;
  Bytes info(l.headerSize, 0);
  PutLe(info, 0, l.headerSize, 4);
  if (l.headerSize == 12) {
    PutLe(info, 4, std::uint32_t(l.width), 2);
    PutLe(info, 6, std::uint32_t(l.height), 2);
    PutLe(info, 8, l.planes, 2);
    PutLe(info, 10, l.bitCount, 2);
  } else {
    PutLe(info, 4, std::uint32_t(l.width), 4);
    PutLe(info, 8, std::uint32_t(l.height), 4);
    PutLe(info, 12, l.planes, 2);
    PutLe(info, 14, l.bitCount, 2);
    PutLe(info, 16, l.compression, 4);
    PutLe(info, 20, std::uint32_t(l.pixels.size()), 4);
    PutLe(info, 32, l.coloursUsed, 4);
  }
  Bytes outside;
  for (std::size_t i = 0; i < l.masks.size(); ++i) {
    if (l.headerSize >= 52) {
      PutLe(info, 40 + 4 * i, l.masks[i], 4);
    } else {
      outside.resize(outside.size() + 4);
      PutLe(outside, outside.size() - 4, l.masks[i], 4);
    }
  }
  Bytes file(14, 0);
  file[0] = 'B';
  file[1] = 'M';
  std::size_t offBits = 14 + info.size() + outside.size() + l.palette.size();
  PutLe(file, 10, std::uint32_t(l.base + offBits), 4);
  file.reserve(offBits + l.pixels.size());
  for (const Bytes* part : std::initializer_list<const Bytes*>{&info, &outside, &l.palette, &l.pixels})
    file.insert(file.end(), part->begin(), part->end());
  PutLe(file, 2, std::uint32_t(file.size()), 4);
  return file;
}
