// Small PNG files built in memory, without an encoder: chunks with their
// CRC, and the image data in stored (uncompressed) deflate blocks, so a
// test can write any header, any chunk and any damage.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/test_support.h"

// One chunk: length, type, data, CRC.
Bytes PngChunk(const char* type, const Bytes& data);

// The data of an IHDR chunk.
Bytes PngHeader(std::uint32_t width, std::uint32_t height, std::uint8_t depth,
                std::uint8_t colourType, std::uint8_t interlace = 0);

// Signature, IHDR, the chunks given, one IDAT holding the rows (each gets
// filter byte 0 in front; none for a file without image data), IEND.
Bytes MakePng(const Bytes& header, const std::vector<Bytes>& rows, const Bytes& chunks = {});
