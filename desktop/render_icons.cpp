// Writes the icons of Quorin and verlado for the desktop's icon theme, from
// the same images the programs show in their windows:
//   render_icons DIR   ->   DIR/<n>x<n>/apps/{quorin,verlado}.png
#include <QDir>
#include <QFile>
#include <QImage>
#include <cstdio>

#include "desktop/program_icons.h"

namespace {
constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// The icon at n pixels: the small image at its own size, the large one
// enlarged pixel for pixel where n is a multiple of its size (the drawing
// stays crisp), and smoothed from the large one at any other size.
QImage Render(const TIconTemplate& icon, int n) {
  const QImage small(icon.Small), large(icon.Large);
  if (n == small.width()) return small;
  const auto mode = n % large.width() == 0 ? Qt::FastTransformation : Qt::SmoothTransformation;
  return large.convertToFormat(QImage::Format_ARGB32).scaled(n, n, Qt::IgnoreAspectRatio, mode);
}

bool Write(const TIconTemplate* icon, const char* name, const QString& root) {
  if (!icon) return false;
  for (int n : kSizes) {
    const QString folder = root + QStringLiteral("/%1x%1/apps").arg(n);
    const QString file = folder + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png");
    if (!QDir().mkpath(folder) || !Render(*icon, n).save(file)) return false;
  }
  return true;
}
}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fputs("usage: render_icons DIR\n", stderr);
    return 2;
  }
  const QString root = QFile::decodeName(argv[1]);
  if (!Write(QuorinIcon(), "quorin", root) || !Write(VerladoIcon(), "verlado", root)) {
    std::fprintf(stderr, "render_icons: cannot write the icons into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
