// A whole file read into memory, for formats whose records point anywhere in
// the file (metafiles) or whose decoder takes the file's bytes (PNG).
#pragma once

#include <cstddef>
#include <vector>

#include "platform/core/wintypes.h"

// The file's bytes, or false when it cannot be opened or read, or is longer
// than limit bytes.
bool ReadWholeFile(const char* path, std::size_t limit, std::vector<BYTE>& bytes);

// The same for a file already open, read from its start.
bool ReadWholeHandle(int fd, std::size_t limit, std::vector<BYTE>& bytes);
