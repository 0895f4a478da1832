// The window-free core of the contour extraction: separating object from
// background by a key colour, and the contour file (".QuorinDaten").
//
// Contour file, all numbers little-endian, no gaps:
//   0  6  "QUORIN"
//   6  2  width  (low 16 bits)
//   8  2  height (low 16 bits)
//  10  4  point count n (signed)
//  14  8n points, x then y, signed 32-bit each, y = 0 at the top
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/dib.h"
#include "platform/core/lowio.h"
#include "platform/core/wintypes.h"

// What Quorin and quorin-cli say of an image of any other depth.
inline constexpr char kDepthMessage[] = "Es werden nur True Color oder 256-Farben-Bilder unterstützt";

// Fills width * height mask bytes (row 0 = top row of the picture): 0 where
// the pixel's colour equals the key colour (red | green << 8 | blue << 16),
// 1 elsewhere. For 8 and 24 bits per pixel only. An 8-bit index beyond the
// colour table counts as object.
void BuildContourMask(const TDib& image, COLORREF key, BYTE* mask);
// The same with a tolerance for noisy backgrounds: a pixel (or colour-table
// entry) whose red, green and blue each lie within fuzz (0 to 255) of the
// key colour's is background. Fuzz 0 is the exact rule above.
void BuildContourMask(const TDib& image, COLORREF key, int fuzz, BYTE* mask);

// Writes the contour file for the first n points, as TAtomicFile writes
// (links followed, special files written in place). False, with errno
// saying why, when the file cannot be created or fully written; a failed
// write leaves no partial file behind and an existing file of that name
// untouched.
bool WriteContourFile(const char* path, LONG width, LONG height, const POINT* points, int n);

// A contour file as read back.
struct ContourFile {
  WORD width = 0;
  WORD height = 0;
  std::vector<POINT> points;
};

// The name under which a contour file is saved: kept when it contains
// ".QuorinDaten" anywhere (any letter case), else with its extension replaced
// by ".QuorinDaten". An empty name stays empty.
std::string FixContourFileName(const std::string& path);

enum class ContourReadResult { Ok, CannotOpen, NoMagic, Truncated };

// Reads a contour file piece by piece: the header at once, then the points
// in file order through a small buffer, so that memory does not grow with
// the count.
class TContourReader {
 public:
  // Opens the file and reads its header (errno tells why an open failed).
  explicit TContourReader(const char* path);
  // Ok when the header is there and the file holds as many points as it
  // counts: a count the file cannot hold is refused before any point is
  // read.
  ContourReadResult Header() const { return HeaderResult; }
  WORD Width() const { return ImageWidth; }
  WORD Height() const { return ImageHeight; }
  std::int32_t Count() const { return PointCount; }
  // Hands each point to take, in file order; Truncated when the file ends
  // before the count does.
  ContourReadResult ReadPoints(const std::function<void(const POINT&)>& take);

 private:
  ContourReadResult ReadHeader();

  TFileHandle File;
  WORD ImageWidth = 0;
  WORD ImageHeight = 0;
  std::int32_t PointCount = 0;
  ContourReadResult HeaderResult;
};

// Reads a whole contour file into out; refuses one without the magic or
// shorter than its count says.
ContourReadResult ReadContourFile(const char* path, ContourFile& out);
