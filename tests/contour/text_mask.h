// A contour mask drawn as text rows: '#' object, '.' background.
#pragma once

#include <string>
#include <vector>

#include "platform/core/wintypes.h"

struct Mask {
  int width = 0, height = 0;
  std::vector<BYTE> bytes;
  explicit Mask(const std::vector<std::string>& rows) {
    height = int(rows.size());
    width = height ? int(rows[0].size()) : 0;
    for (const auto& row : rows)
      for (char c : row) bytes.push_back(c == '#');
  }
};
