/*
 * Runs ImageMagick's convert, found through ProgramOnPath, with RunCommand and reads back what it
 * produced. ImageMagickPixels and ImageMagickPicture have it write a file into a TempDir that is
 * created for each call, then read that file. ImageMagickDescription takes the command's output
 * instead.
 */
#include "tests/support/imagemagick.h"

#include <algorithm>
#include <cstdio>

namespace {
std::string ConvertProgram() { return ProgramOnPath("convert"); }
}  // namespace

bool HaveImageMagick() { return !ConvertProgram().empty(); }

Bytes ImageMagickPixels(const std::string& file, const MagickRequest& request) {
  TempDir dir;
  std::string out = dir.File("picture.raw");
  CommandResult result =
      RunCommand({ConvertProgram(), file + (request.firstImage ? "[0]" : ""), "-depth", "8",
                  (request.grey ? "gray:" : "rgb:") + out});
  // A positive status counts only with despiteWarnings; any other non-zero status gives empty
  // bytes.
  bool finished = result.status == 0 || (result.status > 0 && request.despiteWarnings);
  return finished ? ReadFileBytes(out) : Bytes();
}

MagickPicture ImageMagickPicture(const std::string& file) {
  TempDir dir;
  const std::string out = dir.File("picture.ppm");
  if (RunCommand({ConvertProgram(), file + "[0]", "-depth", "8", "ppm:" + out}).status != 0) return {};
  const Bytes bytes = ReadFileBytes(out);
  // The header is "P6", the width, the height and the largest value 255, each
  // followed by one white-space byte, then the rows.
  const std::string text(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 64));
  MagickPicture picture;
  int maximum = 0, header = 0;
  // %n stores the number of characters read and is not counted in the return value, so success is
  // exactly 3.
  if (std::sscanf(text.c_str(), "P6 %d %d %d%n", &picture.width, &picture.height, &maximum, &header) != 3 ||
      maximum != 255 || picture.width <= 0 || picture.height <= 0)
    return {};
  // The one added byte skips the single white-space byte after 255.
  const std::size_t start = std::size_t(header) + 1,
                    size = std::size_t(picture.width) * std::size_t(picture.height) * 3;
  // A file that is shorter than its header promises gives an empty picture.
  if (bytes.size() < start + size) return {};
  picture.rgb.assign(bytes.begin() + std::ptrdiff_t(start), bytes.begin() + std::ptrdiff_t(start + size));
  return picture;
}

std::string ImageMagickDescription(const std::string& file) {
  CommandResult result = RunCommand({ConvertProgram(), file, "-verbose", "info:"});
  return result.status == 0 ? result.out : "";
}
