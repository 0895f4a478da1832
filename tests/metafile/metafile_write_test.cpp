// Writing metafiles: an enhanced metafile written as a placeable Windows
// metafile reads back as the same picture; the written file replaces an
// old one only whole.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cstring>
#include <filesystem>

#include "imagelib/metafile.h"
#include "platform/gdi/emf_records.h"
#include "tests/support/file_test_helpers.h"
#include "tests/support/metafile_builder.h"
#include "tests/support/test_support.h"

namespace {
// The picture's frame played onto white pixels of the given size.
QImage Picture(HENHMETAFILE metafile, QSize size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  PlayEnhMetaFile(painter, metafile, RECT{0, 0, size.width(), size.height()});
  return image;
}

QSize PixelSize(HENHMETAFILE metafile) {
  return QSize(MetafileWidthPixels(metafile), MetafileHeightPixels(metafile));
}

struct Difference {
  int drawn = 0;   // non-white pixels of the first picture
  int differ = 0;  // pixels white in one picture only
};

Difference Compare(const QImage& a, const QImage& b) {
  Difference d;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const bool inkA = a.pixel(x, y) != 0xFFFFFFFF, inkB = b.pixel(x, y) != 0xFFFFFFFF;
      d.drawn += inkA;
      d.differ += inkA != inkB;
    }
  return d;
}

// The metafile written as a placeable file and read again, both drawn at
// the size the file reads back at. That is the metafile's own size when it
// was measured against the same screen; either way the frame is kept.
std::pair<QImage, QImage> RoundTrip(HENHMETAFILE metafile, const TempDir& dir) {
  const std::string path = dir.File("written.wmf");
  EXPECT_TRUE(WritePlaceableMetafile(metafile, path.c_str()));
  const MetaBytes bytes = ReadFileBytes(path);
  EXPECT_EQ(std::uint32_t(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24), 0x9AC6CDD7u);
  EXPECT_EQ(PlaceableChecksum(bytes.data()), bytes[20] | bytes[21] << 8);
  HENHMETAFILE again = ReadMetafile(path.c_str());
  if (!again) {
    ADD_FAILURE() << "not read back";
    return {};
  }
  const RECTL& frame = metafile->Header().rclFrame;
  const RECTL& written = again->Header().rclFrame;
  EXPECT_NEAR(written.right - written.left, frame.right - frame.left, 3);
  EXPECT_NEAR(written.bottom - written.top, frame.bottom - frame.top, 3);
  const SIZEL device = metafile->Header().szlDevice, mm = metafile->Header().szlMillimeters;
  if (device.cx == 1024 && device.cy == 768 && mm.cx == 271 && mm.cy == 203) {
    EXPECT_EQ(PixelSize(again), PixelSize(metafile));
  }
  const QSize size = PixelSize(again);
  std::pair<QImage, QImage> pictures{Picture(metafile, size), Picture(again, size)};
  DeleteEnhMetaFile(again);
  return pictures;
}

MetaBytes Join(std::initializer_list<MetaBytes> parts) {
  MetaBytes all;
  for (const MetaBytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
}  // namespace

// Pictures of each kind of record written and read back: the same size,
// and no more than a few pixels of difference along the edges.
TEST(MetafileWriter, SyntheticPicturesSurviveTheRoundTrip) {
  EnsureGuiApplication();
  // A Windows metafile of 400 x 300 units on a 4 x 3 inch box.
  const MetaBytes records = Join({
      WmfRecord(0x020B, {0, 0}), WmfRecord(0x020C, {300, 400}),
      WmfRecord(0x02FC, {0, 0x00FF, 0, 0}), WmfRecord(0x012D, {0}),      // red brush
      WmfRecord(0x02FA, {0, 3, 0, 0x7F00, 0}), WmfRecord(0x012D, {1}),   // green pen, 3 wide
      WmfRecord(0x041B, {80, 120, 20, 10}),                                // rectangle
      WmfRecord(0x0418, {150, 250, 60, 130}),                              // ellipse
      WmfRecord(0x0324, {4, 300, 20, 380, 40, 360, 120, 280, 90}),         // polygon
      WmfRecord(0x0325, {3, 20, 280, 200, 200, 390, 290}),                 // poly-line
      WmfRecord(0x081A, {250, 100, 250, 10, 290, 120, 170, 10}),          // pie
      WmfRecord(0x06FF, {0, 6, 0, 0, 34, 1, 8, 200, 150, 260, 190, 2, 150, 190, 200, 260, 2}),
      WmfRecord(0x0228, {2, 0}),                                           // region filled red
      WmfRecord(0x0209, {0, 0x00FF}),                                      // blue text
      WmfRecord(0x0521, {4, 0x6554, 0x7478, 250, 20}),                     // "Text"
  });
  const MetaBytes placeable = Placeable(0, 0, 400, 300, 100, Wmf({records}, 4));
  struct Case {
    const char* name;
    HENHMETAFILE metafile;
  } cases[] = {
      {"placeable Windows metafile", PlaceableToEnhanced(placeable.data(), placeable.size())},
      {"enhanced, own mapping and world transform",
       [] {
         const MetaBytes emf = Emf(5000, 4000, {
             EmfRecord(emr::SETMAPMODE, {MM_LOMETRIC}),
             EmfRecord(emr::SETWINDOWORGEX, {0, 400}),
             EmfRecord(emr::CREATEBRUSHINDIRECT, {1, 0, 0xFF0000, 0}),
             EmfRecord(emr::SELECTOBJECT, {1}),
             EmfRecord(emr::RECTANGLE, {50, 350, 300, 100}),
             EmfRecord(emr::SETMAPMODE, {MM_TEXT}),
             EmfRecord(emr::SETWORLDTRANSFORM, {0x40000000, 0, 0, 0x40000000, 0x41200000, 0x41200000}),
             EmfRecord(emr::ELLIPSE, {20, 20, 60, 50}),
         });
         return SetEnhMetaFileBits(UINT(emf.size()), emf.data());
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.metafile, nullptr);
    TempDir dir;
    const auto [before, after] = RoundTrip(c.metafile, dir);
    const Difference d = Compare(before, after);
    EXPECT_GT(d.drawn, 1000);
    EXPECT_LE(d.differ, d.drawn / 50) << d.drawn;
    DeleteEnhMetaFile(c.metafile);
  }
}

// Sample files of both kinds written and read back.
TEST(MetafileWriter, SampleFilesSurviveTheRoundTrip) {
  SKIP_WITHOUT_CORPUS();
  for (const char* name : {"wmf/libwmf/2doorvan.wmf", "wmf/libwmf/fjftest.wmf", "wmf/libwmf/ant.wmf",
                           "wmf/wmf2svg/fulltest.wmf", "wmf/libwmf/Eg.wmf",
                           "emf/libuemf/test_mm_lometric_ref.emf", "emf/libuemf/test_mm_anisotropic_ref.emf",
                           "emf/pillow/drawing.emf", "emf/libemf2svg/test-007.emf", "emf/libemf2svg/test-013.emf"}) {
    SCOPED_TRACE(name);
    HENHMETAFILE metafile = ReadMetafile((CorpusDir() + "/" + name).c_str());
    ASSERT_NE(metafile, nullptr);
    TempDir dir;
    const auto [before, after] = RoundTrip(metafile, dir);
    DeleteEnhMetaFile(metafile);
    const Difference d = Compare(before, after);
    // Edges move by up to a pixel where the window's extent is rounded to
    // whole units; measured at most 5% of the drawn pixels on these files.
    EXPECT_GT(d.drawn, 1000);
    EXPECT_LE(d.differ, d.drawn / 16) << d.drawn;
  }
}

// The placeable header: the frame as the box in thousandths of an inch,
// with its checksum; nothing is written without a metafile or a path.
TEST(MetafileWriter, HeaderBoxIsTheFrame) {
  TempDir dir;
  const MetaBytes emf = Emf(2540, 1270, {EmfRecord(emr::RECTANGLE, {0, 0, 10, 10})});
  HENHMETAFILE metafile = SetEnhMetaFileBits(UINT(emf.size()), emf.data());
  const std::string path = dir.File("box.wmf");
  ASSERT_TRUE(WritePlaceableMetafile(metafile, path.c_str()));
  const MetaBytes bytes = ReadFileBytes(path);
  ASSERT_GE(bytes.size(), 40u);
  auto word = [&](int at) { return std::int16_t(bytes[at] | bytes[at + 1] << 8); };
  EXPECT_EQ(word(6), 0);
  EXPECT_EQ(word(8), 0);
  EXPECT_EQ(word(10), 1000);
  EXPECT_EQ(word(12), 500);
  EXPECT_EQ(word(14), 1000);
  EXPECT_EQ(std::uint16_t(word(20)), PlaceableChecksum(bytes.data()));
  // The Windows metafile's own header: its size in words.
  EXPECT_EQ(std::uint32_t(bytes[28] | bytes[29] << 8 | bytes[30] << 16) * 2, bytes.size() - 22);
  EXPECT_FALSE(WritePlaceableMetafile(metafile, ""));
  EXPECT_FALSE(WritePlaceableMetafile(metafile, nullptr));
  EXPECT_FALSE(WritePlaceableMetafile(nullptr, dir.File("none.wmf").c_str()));
  EXPECT_FALSE(WritePlaceableMetafile(metafile, dir.File("missing/folder.wmf").c_str()));
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"box.wmf"});
  DeleteEnhMetaFile(metafile);
}

// A file mapped for writing takes its bytes when it is unmapped: until
// then, and when the mapping is dropped, an old file stays whole.
TEST(MetafileWriter, MappedFilesReplaceOnlyWhenUnmapped) {
  struct Case {
    const char* name;
    DWORD disposition;
    bool exists;
    bool discard;
    bool mapped;
    std::string after;  // the file's contents at the end ("" for none)
  } cases[] = {
      {"create over an old file", CREATE_ALWAYS, true, false, true, "new!"},
      {"create a new file", CREATE_ALWAYS, false, false, true, "new!"},
      {"dropped: the old file stays", CREATE_ALWAYS, true, true, true, "old file"},
      {"only new, but one exists", CREATE_NEW, true, false, false, "old file"},
      {"only new", CREATE_NEW, false, false, true, "new!"},
      {"opening an existing file is not offered", 3, true, false, false, "old file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.File("target");
    if (c.exists) WriteFileBytes(path, MetaBytes{'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e'});
    MappedFile file;
    ASSERT_EQ(MapFileForWrite(path.c_str(), nullptr, file, c.disposition, 4), c.mapped);
    if (c.mapped) {
      ASSERT_EQ(file.View.size(), 4u);
      std::memcpy(file.View.data(), "new!", 4);
      const MetaBytes meanwhile = c.exists ? ReadFileBytes(path) : MetaBytes{};
      EXPECT_EQ(std::string(meanwhile.begin(), meanwhile.end()), c.exists ? "old file" : "");
      if (c.discard) DiscardMapping(file);
      else EXPECT_TRUE(UnmapFile(file));
    }
    const MetaBytes bytes = std::filesystem::exists(path) ? ReadFileBytes(path) : MetaBytes{};
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.after);
    EXPECT_EQ(Entries(dir.Path()).size(), c.after.empty() ? 0u : 1u);
  }
  MappedFile file;
  EXPECT_FALSE(MapFileForWrite(nullptr, nullptr, file, CREATE_ALWAYS, 4));
}
