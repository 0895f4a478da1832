/*
 * Writes PNG files by hand. PngChunk frames data with its length and a CRC-32 over the type and
 * data. ZlibStored wraps raw scanlines in a zlib stream of stored blocks with an Adler-32 trailer.
 * MakePng joins the signature, IHDR, the caller's chunks, one IDAT and IEND, in that order.
 */
#include "tests/support/png_builder.h"

namespace {
void AppendBe32(Bytes& b, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(std::uint8_t(v >> shift));
}

std::uint32_t Crc32(const Bytes& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::uint8_t b : bytes) {
    crc ^= b;
    // This is the reflected CRC-32 with polynomial 0xEDB88320, worked bit by bit without a table.
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc ^ 0xFFFFFFFFu;
}

std::uint32_t Adler32(const Bytes& bytes) {
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t v : bytes) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  return b << 16 | a;
}

// A zlib stream of stored deflate blocks (at most 65535 bytes each).
Bytes ZlibStored(const Bytes& raw) {
  // The two header bytes are 0x7801 = 30721 = 31 × 991, a multiple of 31 as the zlib header check
  // requires.
  Bytes out = {0x78, 0x01};
  std::size_t at = 0;
  // Because this is a do-while, empty input still gets one empty final block, so the stream stays
  // complete.
  do {
    const std::size_t n = std::min<std::size_t>(raw.size() - at, 65535);
    const bool last = at + n == raw.size();
    // Each block header is 1 for the last block and 0 otherwise, then LEN and its ones'
    // complement, both little-endian.
    out.insert(out.end(), {std::uint8_t(last), std::uint8_t(n), std::uint8_t(n >> 8),
                           std::uint8_t(~n), std::uint8_t(~n >> 8)});
    out.insert(out.end(), raw.begin() + std::ptrdiff_t(at), raw.begin() + std::ptrdiff_t(at + n));
    at += n;
  } while (at < raw.size());
  AppendBe32(out, Adler32(raw));
  return out;
}
}  // namespace

Bytes PngChunk(const char* type, const Bytes& data) {
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  Bytes out;
  AppendBe32(out, std::uint32_t(data.size()));
  out.insert(out.end(), body.begin(), body.end());
  AppendBe32(out, Crc32(body));
  return out;
}

Bytes PngHeader(std::uint32_t width, std::uint32_t height, std::uint8_t depth,
                std::uint8_t colourType, std::uint8_t interlace) {
  Bytes data;
  AppendBe32(data, width);
  AppendBe32(data, height);
  // The compression and filter methods are both written as 0.
  data.insert(data.end(), {depth, colourType, 0, 0, interlace});
  return data;
}

Bytes MakePng(const Bytes& header, const std::vector<Bytes>& rows, const Bytes& chunks) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes scanlines;
  for (const Bytes& row : rows) {
    scanlines.push_back(0);
    scanlines.insert(scanlines.end(), row.begin(), row.end());
  }
  // With no rows, no IDAT chunk is written at all.
  const Bytes idat = rows.empty() ? Bytes() : PngChunk("IDAT", ZlibStored(scanlines));
  for (const Bytes& part : {PngChunk("IHDR", header), chunks, idat, PngChunk("IEND", {})})
    out.insert(out.end(), part.begin(), part.end());
  return out;
}
