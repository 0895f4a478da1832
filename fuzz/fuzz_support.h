// Feeds fuzzer input to a reader through an in-memory file, the way the
// loader hands a real file to it.
//
// Every fuzzer runs with a lowered image limit: a few header bytes may
// legally describe a picture of 2 GiB, and a cut-off file is filled up to
// its full size, which costs the sanitizers seconds per input without
// reaching code that a small picture does not reach.
#pragma once

#include <cstddef>
#include <cstdint>

class TBitmap_Base;

// Runs LoadFromHandle on the bytes; returns the reader's result code.
int LoadFromBytes(TBitmap_Base& codec, const std::uint8_t* data, std::size_t size,
                  const char* options = nullptr);

// Writes the bytes to an in-memory file and returns a path that opens it
// (for readers that take a path); "" on failure. The file lives until the
// next call.
const char* PathForBytes(const std::uint8_t* data, std::size_t size);
