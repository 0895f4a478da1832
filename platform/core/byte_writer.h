// A bounded writer into bytes in memory (a header, a record), the mirror of
// ByteCursor: numbers go in least significant byte first unless the name
// says otherwise. A write that does not fit writes nothing and sets a
// sticky failure flag, so a writer can lay out a whole structure and check
// once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class ByteWriter {
 public:
  ByteWriter(std::uint8_t* data, std::size_t size) : Data(data), Size(size) {}

  void u8(std::uint32_t v) { Number(v, 1); }
  void u16le(std::uint32_t v) { Number(v, 2); }
  void u32le(std::uint32_t v) { Number(v, 4); }
  void bytes(const void* from, std::size_t n) {
    if (std::uint8_t* at = Take(n)) std::memcpy(at, from, n);
  }
  void seek(std::size_t pos) {
    if (pos > Size) Failed = true;
    else Pos = pos;
  }

  std::size_t position() const { return Pos; }
  bool failed() const { return Failed; }

 private:
  std::uint8_t* Take(std::size_t n) {
    if (Failed || n > Size - Pos) {
      Failed = true;
      return nullptr;
    }
    Pos += n;
    return Data + Pos - n;
  }
  void Number(std::uint32_t v, std::size_t n) {
    if (std::uint8_t* at = Take(n))
      for (std::size_t i = 0; i < n; ++i) at[i] = std::uint8_t(v >> (8 * i));
  }

  std::uint8_t* Data;
  std::size_t Size;
  std::size_t Pos = 0;
  bool Failed = false;
};
