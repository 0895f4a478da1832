#include "tests/support/imagemagick.h"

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
  bool finished = result.status == 0 || (result.status > 0 && request.despiteWarnings);
  return finished ? ReadFileBytes(out) : Bytes();
}

std::string ImageMagickDescription(const std::string& file) {
  CommandResult result = RunCommand({ConvertProgram(), file, "-verbose", "info:"});
  return result.status == 0 ? result.out : "";
}
