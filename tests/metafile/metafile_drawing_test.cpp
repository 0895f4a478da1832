// Enhanced-metafile records drawn by the player: text by glyph index, blits
// through a mask, triangles shaded between their corners.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <bit>
#include <cstring>

#include "imagelib/metafile.h"
#include "platform/gdi/emf_records.h"
#include "tests/support/metafile_builder.h"

namespace {
constexpr QRgb kWhite = 0xFFFFFFFF, kRed = 0xFFFF0000, kBlack = 0xFF000000;

// Records on a picture as wide and high as the reference screen, whose
// logical units are its pixels; the top-left 100 x 100 pixels of it, on a
// device of the given format.
QImage Play(std::initializer_list<MetaBytes> records,
            QImage::Format format = QImage::Format_RGB32) {
  const MetaBytes bytes = Emf(27100, 20300, records);
  HENHMETAFILE metafile = SetEnhMetaFileBits(UINT(bytes.size()), bytes.data());
  QImage image(100, 100, format);
  image.fill(Qt::white);
  if (metafile) {
    QPainter painter(&image);
    PlayEnhMetaFile(painter, metafile, RECT{0, 0, 1024, 768});
  }
  DeleteEnhMetaFile(metafile);
  return image;
}

int Differing(const QImage& a, const QImage& b) {
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
  return n;
}

// EXTTEXTOUTW at (10, 50) of 16-bit units, each 12 units apart.
MetaBytes TextRecord(const std::vector<std::uint16_t>& units, std::int32_t options) {
  const auto n = std::int32_t(units.size());
  const std::int32_t offDx = 76 + (2 * n + 3) / 4 * 4;
  std::vector<std::int32_t> p = {0, 0, -1, -1, 1, 0, 0,  // bounds, graphics mode, scales
                                 10, 50, n, 76, options, 0, 0, 0, 0, offDx};
  for (std::int32_t i = 0; i < n; i += 2)
    p.push_back(units[i] | (i + 1 < n ? units[i + 1] << 16 : 0));
  for (std::int32_t i = 0; i < n; ++i) p.push_back(12);
  MetaBytes r = EmfRecord(emr::EXTTEXTOUTW, {});
  for (std::int32_t v : p) Append32(r, std::uint32_t(v));
  Put32(r, 4, std::uint32_t(r.size()));
  return r;
}
}  // namespace

// Glyph indices draw the glyphs they name in the font: the same picture as
// the characters themselves.
TEST(MetafileDrawing, GlyphIndicesDrawTheirGlyphs) {
  EnsureGuiApplication();
  const QString text = QStringLiteral("HIW");
  const QList<quint32> glyphs = QRawFont::fromFont(QFont("Sans Serif")).glyphIndexesForString(text);
  ASSERT_EQ(glyphs.size(), text.size());
  std::vector<std::uint16_t> characters, indexes;
  for (qsizetype i = 0; i < text.size(); ++i) {
    characters.push_back(text[i].unicode());
    indexes.push_back(std::uint16_t(glyphs[i]));
  }
  const MetaBytes transparent = EmfRecord(emr::SETBKMODE, {1});
  const QImage byCharacter = Play({transparent, TextRecord(characters, 0)});
  const QImage byGlyph = Play({transparent, TextRecord(indexes, 0x10)});
  EXPECT_GT(Differing(byCharacter, Play({})), 20);
  EXPECT_LE(Differing(byCharacter, byGlyph), 4);
}

// MaskBlt of a red 4 x 4 bitmap whose mask is white on its left half: the
// foreground operation there, the background one on the right; on devices
// of 32, 24 and 16 bits alike.
TEST(MetafileDrawing, MaskBltAppliesItsMask) {
  auto maskBlt = [](std::uint32_t rop, bool withMask) {
    MetaBytes r = EmfRecord(emr::MASKBLT, {0, 0, 3, 3, 10, 10, 4, 4, std::int32_t(rop), 0, 0});
    for (float v : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) Append32(r, std::bit_cast<std::uint32_t>(v));
    for (std::uint32_t v : {0u, 0u, 128u, 40u, 168u, 64u, 0u, 0u, 0u, 232u, withMask ? 48u : 0u,
                            280u, withMask ? 16u : 0u})
      Append32(r, v);
    auto header = [&](std::uint16_t bits) {
      for (std::uint32_t v : {40u, 4u, 4u}) Append32(r, v);
      Append16(r, 1);
      Append16(r, bits);
      for (int i = 0; i < 6; ++i) Append32(r, 0);
    };
    header(32);
    for (int i = 0; i < 16; ++i) Append32(r, 0x00FF0000);  // red
    header(1);
    Append32(r, 0x000000);
    Append32(r, 0xFFFFFF);
    for (int i = 0; i < 4; ++i) Append32(r, 0xC0);  // 1100: left half
    Put32(r, 4, std::uint32_t(r.size()));
    return r;
  };
  struct Case {
    const char* name;
    std::uint32_t rop;
    bool withMask;
    QRgb left, right;
  } cases[] = {
      {"copy, destination kept", 0xAACC0020, true, kRed, kWhite},
      {"copy, blackness", 0x00CC0020, true, kRed, kBlack},
      {"destination kept, copy", 0xCCAA0029, true, kWhite, kRed},
      {"without a mask the foreground covers all", 0xAACC0020, false, kRed, kRed},
  };
  for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_BGR888, QImage::Format_RGB555})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", format " + std::to_string(int(format)));
      const QImage image = Play({maskBlt(c.rop, c.withMask)}, format);
      for (int y = 10; y < 14; ++y) {
        EXPECT_EQ(image.pixel(10, y), c.left);
        EXPECT_EQ(image.pixel(11, y), c.left);
        EXPECT_EQ(image.pixel(12, y), c.right);
        EXPECT_EQ(image.pixel(13, y), c.right);
      }
      EXPECT_EQ(image.pixel(14, 10), kWhite);
      EXPECT_EQ(image.pixel(9, 10), kWhite);
    }
}

// A gradient triangle with red, green and blue corners: each pixel mixes
// them by its nearness, not one flat colour.
TEST(MetafileDrawing, GradientTrianglesShadeBetweenTheirCorners) {
  const QImage image = Play({EmfRecord(emr::GRADIENTFILL, {0, 0, 99, 99, 3, 1, 2,
                                                           0, 0, 0xFF00, 0, 99, 0, std::int32_t(0xFF000000u), 0,
                                                           0, 99, 0, 0xFF00, 0, 1, 2})});
  struct Case {
    QPoint at;
    int red, green, blue;
  } cases[] = {
      {{0, 0}, 255, 0, 0},   {{97, 0}, 0, 255, 0}, {{0, 97}, 0, 0, 255},
      {{33, 33}, 85, 85, 85}, {{49, 0}, 128, 128, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.at.x() << "," << c.at.y());
    const QColor pixel = image.pixelColor(c.at);
    EXPECT_NEAR(pixel.red(), c.red, 6);
    EXPECT_NEAR(pixel.green(), c.green, 6);
    EXPECT_NEAR(pixel.blue(), c.blue, 6);
  }
  EXPECT_EQ(image.pixel(90, 90), kWhite);
}

namespace {
// The box around the pixels that are not white.
QRect Ink(const QImage& image) {
  QRect ink;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != kWhite) ink |= QRect(x, y, 1, 1);
  return ink;
}
}  // namespace

// A box from 10,20 to 60,50 covers columns 10..59 and rows 20..49 with a
// one-pixel pen: its right and bottom edge stay out. Without a pen the fill
// alone is one pixel smaller still. An ellipse's outline touches its box in
// single points, which the rasteriser may leave out: one pixel short there.
TEST(MetafileDrawing, BoxesLeaveOutTheirRightAndBottomEdge) {
  const MetaBytes noPen = EmfRecord(emr::SELECTOBJECT, {std::int32_t(0x80000008)});
  const MetaBytes blackBrush = EmfRecord(emr::SELECTOBJECT, {std::int32_t(0x80000004)});
  for (DWORD type : {emr::RECTANGLE, emr::ELLIPSE, emr::ROUNDRECT}) {
    const MetaBytes shape = type == emr::ROUNDRECT ? EmfRecord(type, {10, 20, 60, 50, 8, 8})
                                                   : EmfRecord(type, {10, 20, 60, 50});
    const QRect outlined = Ink(Play({shape}));
    EXPECT_EQ(outlined.topLeft(), QPoint(10, 20)) << type;
    const int shortfall = type == emr::ELLIPSE ? 1 : 0;
    EXPECT_GE(outlined.right(), 59 - shortfall) << type;
    EXPECT_LE(outlined.right(), 59) << type;
    EXPECT_GE(outlined.bottom(), 49 - shortfall) << type;
    EXPECT_LE(outlined.bottom(), 49) << type;
    EXPECT_EQ(Ink(Play({noPen, blackBrush, shape})), QRect(QPoint(10, 20), QPoint(58, 48))) << type;
  }
}
