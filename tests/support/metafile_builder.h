// Small metafiles built in memory: an enhanced metafile from records, a
// Windows metafile from 16-bit records, and the placeable header before one.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "tests/support/byte_writer.h"

using MetaBytes = std::vector<std::uint8_t>;

// One enhanced record: its type and 32-bit parameters.
MetaBytes EmfRecord(std::uint32_t type, std::initializer_list<std::int32_t> params);
// A header framing the picture (hundredths of a millimetre) on a reference
// device of 1024 x 768 pixels and 271 x 203 mm, the records, and the
// end-of-file record with the palette entries (0x00bbggrr each).
MetaBytes Emf(std::int32_t frameRight, std::int32_t frameBottom,
              std::initializer_list<MetaBytes> records,
              std::initializer_list<std::uint32_t> palette = {}, std::uint16_t handles = 4);

// One 16-bit record: its function and parameters as they stand in the file.
MetaBytes WmfRecord(std::uint16_t function, std::initializer_list<std::int16_t> params);
// The 18-byte header, the records and the closing record.
MetaBytes Wmf(std::initializer_list<MetaBytes> records, std::uint16_t objects = 2);
// The 22-byte placeable header (box and units per inch) before a metafile.
MetaBytes Placeable(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom,
                    std::uint16_t unitsPerInch, const MetaBytes& wmf);
