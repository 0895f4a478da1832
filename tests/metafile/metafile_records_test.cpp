// Records of Windows metafiles played through the conversion: regions,
// flood fills, character spacing and justification of text.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <string>

#include "imagelib/metafile.h"
#include "tests/support/metafile_builder.h"

namespace {
constexpr QRgb kWhite = 0xFFFFFFFF, kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kBlack = 0xFF000000;

MetaBytes Concat(std::initializer_list<MetaBytes> parts) {
  MetaBytes all;
  for (const MetaBytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// A Windows metafile whose logical units are the pixels of a 100 x 100
// picture, played onto white on a device of the given format.
QImage Render(std::initializer_list<MetaBytes> records,
              QImage::Format format = QImage::Format_RGB32) {
  MetaBytes body = Concat({WmfRecord(0x020B, {0, 0}), WmfRecord(0x020C, {100, 100})});
  for (const MetaBytes& r : records) body.insert(body.end(), r.begin(), r.end());
  MetaBytes wmf = Wmf({}, 8);
  wmf.resize(18);
  wmf.insert(wmf.end(), body.begin(), body.end());
  const MetaBytes end = WmfRecord(0, {});
  wmf.insert(wmf.end(), end.begin(), end.end());
  Put32(wmf, 6, std::uint32_t(wmf.size() / 2));
  const MetaBytes file = Placeable(0, 0, 100, 100, 96, wmf);
  HENHMETAFILE metafile = PlaceableToEnhanced(file.data(), file.size());
  QImage image(100, 100, format);
  image.fill(Qt::white);
  if (metafile) {
    QPainter painter(&image);
    PlayEnhMetaFile(painter, metafile, RECT{0, 0, 100, 100});
  }
  DeleteEnhMetaFile(metafile);
  return image;
}

MetaBytes Brush(std::uint16_t colourLow, std::uint16_t colourHigh) {
  return WmfRecord(0x02FC, {0, std::int16_t(colourLow), std::int16_t(colourHigh), 0});
}
const MetaBytes kRedBrush = Brush(0x00FF, 0), kBlueBrush = Brush(0, 0x00FF);
const MetaBytes kNullPen = WmfRecord(0x02FA, {5, 0, 0, 0, 0});

// A region of one scan from (left, top) to (right, bottom), in the usual
// layout of eleven words before the scans.
MetaBytes Region(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom) {
  return WmfRecord(0x06FF, {0, 6, 0, 0, 34, 1, 8, left, top, right, bottom, 2, top, bottom,
                            left, right, 2});
}

int Count(const QImage& image, QRgb colour) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == colour;
  return n;
}
}  // namespace

// Slots: records create objects in the first free slot; the cases below
// create brushes and regions in a known order.
TEST(WindowsMetafileRecords, RegionsPaintFillFrameInvertAndClip) {
  struct Case {
    const char* name;
    std::vector<MetaBytes> records;
    QPoint inside;    // a pixel the record changes
    QRgb insideColour;
    QPoint outside;   // a pixel it must leave alone
    QRgb outsideColour;
    int count;        // pixels of insideColour
  } cases[] = {
      {"paint with the selected brush",
       {kRedBrush, WmfRecord(0x012D, {0}), Region(20, 30, 60, 50), WmfRecord(0x012B, {1})},
       {20, 30}, kRed, {60, 50}, kWhite, 40 * 20},
      {"fill with a brush of its own",
       {kRedBrush, WmfRecord(0x012D, {0}), kBlueBrush, Region(20, 30, 60, 50),
        WmfRecord(0x0228, {2, 1})},
       {59, 49}, kBlue, {19, 30}, kWhite, 40 * 20},
      {"frame three units wide and two high",
       {kBlueBrush, Region(20, 30, 60, 50), WmfRecord(0x0429, {1, 0, 2, 3})},
       {22, 31}, kBlue, {40, 40}, kWhite, 40 * 20 - 34 * 16},
      {"invert",
       {kRedBrush, WmfRecord(0x012D, {0}), kNullPen, WmfRecord(0x012D, {1}),
        WmfRecord(0x041B, {100, 40, 0, 0}), Region(20, 30, 60, 50), WmfRecord(0x012A, {2})},
       {20, 30}, 0xFF00FFFF, {50, 40}, kBlack, 19 * 20},  // the red box ends before column 39
      {"clip to the region",
       {kRedBrush, WmfRecord(0x012D, {0}), kNullPen, WmfRecord(0x012D, {1}),
        Region(20, 30, 60, 50), WmfRecord(0x012C, {2}), WmfRecord(0x041B, {100, 100, 0, 0})},
       {20, 30}, kRed, {10, 10}, kWhite, 40 * 20},
      {"selecting a region clips too",
       {kRedBrush, WmfRecord(0x012D, {0}), kNullPen, WmfRecord(0x012D, {1}),
        Region(20, 30, 60, 50), WmfRecord(0x012D, {2}), WmfRecord(0x041B, {100, 100, 0, 0})},
       {59, 49}, kRed, {60, 50}, kWhite, 40 * 20},
      {"region with a one-word object count",
       {kRedBrush, WmfRecord(0x06FF, {0, 6, 0, 32, 1, 8, 20, 30, 60, 50, 2, 30, 50, 20, 60, 2}),
        WmfRecord(0x0228, {1, 0})},
       {20, 30}, kRed, {60, 30}, kWhite, 40 * 20},
      {"region given as its rectangle",
       {kRedBrush, WmfRecord(0x06FF, {50, 60, 30, 20}), WmfRecord(0x0228, {1, 0})},
       {20, 30}, kRed, {60, 30}, kWhite, 40 * 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MetaBytes records;
    for (const MetaBytes& r : c.records) records.insert(records.end(), r.begin(), r.end());
    const QImage image = Render({records});
    EXPECT_EQ(image.pixel(c.inside), c.insideColour);
    EXPECT_EQ(image.pixel(c.outside), c.outsideColour);
    EXPECT_EQ(Count(image, c.insideColour), c.count);
  }
}

// Flood fills spread from their point: up to a border colour, or over the
// surface of one colour.
TEST(WindowsMetafileRecords, FloodFillsSpreadFromTheirPoint) {
  // A black outline from (20, 20) to (80, 80) with nothing inside, then a
  // blue square over its lower half.
  const MetaBytes scene = Concat(
      {WmfRecord(0x02FC, {1, 0, 0, 0}), WmfRecord(0x012D, {0}),  // null brush
       WmfRecord(0x041B, {80, 80, 20, 20}), kBlueBrush, WmfRecord(0x012D, {1}), kNullPen,
       WmfRecord(0x012D, {2}), WmfRecord(0x041B, {79, 79, 50, 21}), kRedBrush,
       WmfRecord(0x012D, {3})});
  // On devices of 32, 24 and 16 bits alike.
  for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_BGR888, QImage::Format_RGB555}) {
    const QImage before = Render({scene}, format);
    const int white = Count(before, kWhite), blue = Count(before, kBlue);
    ASSERT_GT(blue, 0);
    enum Spread { Inside, Surface, Nothing };
    struct Case {
      const char* name;
      MetaBytes fill;
      Spread spread;
    } cases[] = {
        {"up to the black border", WmfRecord(0x0419, {0, 0, 30, 30}), Inside},
        {"with the mode word some writers put first", WmfRecord(0x0419, {0, 0, 0, 30, 30}), Inside},
        {"extended, up to the border", WmfRecord(0x0548, {0, 0, 0, 30, 30}), Inside},
        {"over the blue surface", WmfRecord(0x0548, {1, 0, 0xFF, 60, 30}), Surface},
        {"from a point on the border colour", WmfRecord(0x0419, {0, 0, 20, 20}), Nothing},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", format " + std::to_string(int(format)));
      const QImage image = Render({scene, c.fill}, format);
      const int red = Count(image, kRed), whiteLeft = Count(image, kWhite);
      if (c.spread == Inside) {
        // Everything within the border turns red, blue and white alike.
        EXPECT_EQ(Count(image, kBlue), 0);
        EXPECT_EQ(red, white + blue - whiteLeft);
        EXPECT_GT(whiteLeft, 0);
      } else {
        EXPECT_EQ(red, c.spread == Surface ? blue : 0);
        EXPECT_EQ(whiteLeft, white);
      }
      EXPECT_EQ(image.pixel(10, 10), kWhite);
      EXPECT_EQ(image.pixel(20, 20), kBlack);
    }
  }
}

// Character spacing and justification widen text that has no spacing array.
TEST(WindowsMetafileRecords, CharacterSpacingAndJustificationWidenText) {
  auto inkRight = [](const QImage& image) {
    int right = -1;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixel(x, y) != kWhite) right = std::max(right, x);
    return right;
  };
  // "l l" at (5, 40), transparent background.
  const MetaBytes text = Concat({WmfRecord(0x0102, {1}), WmfRecord(0x0521, {3, 0x206C, 0x006C, 40, 5})});
  const int plain = inkRight(Render({text}));
  ASSERT_GT(plain, 5);
  struct Case {
    const char* name;
    MetaBytes setting;
    int wider;
  } cases[] = {
      {"character spacing of 20", WmfRecord(0x0108, {20}), 2 * 20},
      {"justification of 30 over one break", WmfRecord(0x020A, {1, 30}), 30},
      {"justification over two breaks", WmfRecord(0x020A, {2, 30}), 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(inkRight(Render({c.setting, text})) - plain, c.wider, 1);
  }
}
