// The sample metafiles drawn by us and by libwmf agree in shape and colour
// on a coarse grid. Fonts and antialiasing differ between the two, so only
// where ink lies and what colour it has on average is compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "imagelib/loader.h"
#include "tests/support/imagemagick.h"
#include "tests/support/test_support.h"

namespace {
constexpr int kGrid = 12;
// Measured over the placeable samples: shapes and pictures overlap in 0.9
// to 1 of their cells; pages of text and formulas only in 0.68 to 0.86,
// because the fonts that stand in for the files' own differ in width
// (libwmf's as much as ours), and pens of width 1 come out one pixel wider
// there (ant.wmf, 0.74). drawing.wmf draws a circle partly outside its own
// window, which we cut off and libwmf frames anew (0.67).
constexpr double kMinOverlap = 0.65;
// The mean colour of strong ink differs by up to 11 of 255 on drawings and up
// to 58 on text, whose strokes are one or two pixels wide and antialiased
// there.
constexpr double kMaxColourDistance = 64;

// A picture as rows of red, green, blue bytes, top row first.
struct Picture {
  int width = 0, height = 0;
  Bytes rgb;
  const std::uint8_t* At(int x, int y) const { return rgb.data() + (std::size_t(y) * width + x) * 3; }
};

Picture FromDib(const DibHandle& dib) {
  Picture p{dib.Header().biWidth, dib.Header().biHeight, {}};
  const std::size_t stride = (std::size_t(p.width) * 24 + 31) / 32 * 4;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const std::uint8_t* b = dib.Bits() + std::size_t(p.height - 1 - y) * stride + 3 * x;
      p.rgb.insert(p.rgb.end(), {b[2], b[1], b[0]});
    }
  return p;
}

// How far a pixel is from white (0 to 765).
int Darkness(const std::uint8_t* p) { return 765 - (p[0] + p[1] + p[2]); }

// Which cells of a kGrid × kGrid grid hold ink, and the mean colour of it.
struct Summary {
  std::vector<bool> inked = std::vector<bool>(kGrid * kGrid);
  double mean[3] = {0, 0, 0};
};

Summary Summarise(const Picture& p) {
  Summary s;
  std::uint64_t n = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const std::uint8_t* c = p.At(x, y);
      if (Darkness(c) <= 96) continue;
      s.inked[std::size_t(y * kGrid / p.height * kGrid + x * kGrid / p.width)] = true;
      // The colour only of strong ink: antialiased edges of text are grey.
      if (Darkness(c) <= 384) continue;
      for (int i = 0; i < 3; ++i) s.mean[i] += c[i];
      ++n;
    }
  for (double& m : s.mean) m = n ? m / double(n) : 255;
  return s;
}

// Cells inked in both over cells inked in either.
double Overlap(const Summary& a, const Summary& b) {
  int both = 0, either = 0;
  for (std::size_t i = 0; i < a.inked.size(); ++i) {
    both += a.inked[i] && b.inked[i];
    either += a.inked[i] || b.inked[i];
  }
  return either ? double(both) / either : 1;
}
}  // namespace

// Placeable files only: both programs map their box onto the picture, while
// for plain files libwmf makes up a frame of its own.
TEST(MetafilePeers, PlaceableFilesAgreeWithLibwmf) {
  SKIP_WITHOUT_CORPUS();
  const std::string wmf2gd = ProgramOnPath("wmf2gd");
  if (wmf2gd.empty() || !HaveImageMagick()) GTEST_SKIP() << "needs wmf2gd (libwmf-bin) and convert";
  TempDir dir;
  for (const auto& path : FilesUnder(CorpusDir() + "/wmf", {".wmf"})) {
    const Bytes bytes = ReadFileBytes(path);
    if (path.string().find("/bad/") != std::string::npos || bytes.size() < 4 ||
        !(bytes[0] == 0xD7 && bytes[1] == 0xCD && bytes[2] == 0xC6 && bytes[3] == 0x9A))
      continue;
    SCOPED_TRACE(path.string());
    DibHandle dib(LoadImageFile(path.c_str()));
    ASSERT_TRUE(dib);
    const Picture ours = FromDib(dib);
    const std::string png = dir.File("peer.png");
    // libwmf gives up on some files it cannot draw; they have no second opinion.
    if (RunCommand({wmf2gd, "--maxwidth=" + std::to_string(ours.width),
                    "--maxheight=" + std::to_string(ours.height), "--maxsize", "-o", png,
                    path.string()})
            .status != 0)
      continue;
    Picture theirs;
    // convert tells the size only through the byte count: ask for it at ours.
    theirs.rgb = ImageMagickPixels(png);
    theirs.width = ours.width;
    theirs.height = int(theirs.rgb.size() / 3 / std::max(1, ours.width));
    ASSERT_GT(theirs.height, 0);
    const Summary a = Summarise(ours), b = Summarise(theirs);
    const double overlap = Overlap(a, b);
    const double colour = std::max({std::fabs(a.mean[0] - b.mean[0]), std::fabs(a.mean[1] - b.mean[1]),
                                    std::fabs(a.mean[2] - b.mean[2])});
    RecordProperty(path.filename().string(), std::to_string(overlap) + " " + std::to_string(colour));
    if (path.filename() == "image129.wmf") continue;  // two glyphs in 25 x 41 pixels: all font
    EXPECT_GE(overlap, kMinOverlap);
    EXPECT_LE(colour, kMaxColourDistance);
  }
}
