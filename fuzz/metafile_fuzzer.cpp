// Arbitrary bytes read as a metafile (enhanced, placeable or plain, as the
// content decides) and played into a small bitmap; then written as a
// Windows metafile, read back and played again.
#include <QImage>
#include <QPainter>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "imagelib/metafile.h"

// Fontconfig keeps its pattern caches until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  return 0;
}

namespace {
void PlaySmall(HENHMETAFILE metafile) {
  QImage image(64, 64, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  PlayEnhMetaFile(painter, metafile, RECT{0, 0, 64, 64});
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  HENHMETAFILE metafile = ReadMetafile(PathForBytes(data, size));
  if (!metafile) return 0;
  MetafileWidthPixels(metafile);
  delete MetafilePalette(metafile);
  PlaySmall(metafile);
  std::vector<BYTE> wmf(GetWinMetaFileBits(metafile, 0, nullptr, MM_ANISOTROPIC));
  if (!wmf.empty() &&
      GetWinMetaFileBits(metafile, UINT(wmf.size()), wmf.data(), MM_ANISOTROPIC) == wmf.size()) {
    const TReferenceDevice screen{{1024, 768}, {271, 203}};
    HENHMETAFILE again = SetWinMetaFileBits(UINT(wmf.size()), wmf.data(), &screen, nullptr);
    if (again) PlaySmall(again);
    DeleteEnhMetaFile(again);
  }
  DeleteEnhMetaFile(metafile);
  return 0;
}
