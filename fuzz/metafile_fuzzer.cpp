// Arbitrary bytes read as a metafile (enhanced, placeable or plain, as the
// content decides) and played into a small bitmap.
#include <QImage>
#include <QPainter>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "imagelib/metafile.h"

// Fontconfig keeps its pattern caches until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  HENHMETAFILE metafile = ReadMetafile(PathForBytes(data, size));
  if (!metafile) return 0;
  MetafileWidthPixels(metafile);
  delete MetafilePalette(metafile);
  QImage image(64, 64, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    PlayEnhMetaFile(painter, metafile, RECT{0, 0, 64, 64});
  }
  DeleteEnhMetaFile(metafile);
  return 0;
}
