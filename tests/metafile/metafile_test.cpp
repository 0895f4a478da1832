// The metafile loader: the three kinds of Windows metafile, their sizes,
// the picture played on white, and files that are broken on purpose.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "imagelib/loader.h"
#include "imagelib/metafile.h"
#include "platform/gdi/emf_records.h"
#include "tests/support/fixture_table.h"
#include "tests/support/metafile_builder.h"
#include "tests/support/test_support.h"

namespace {
constexpr std::uint32_t kRed = 0x0000FF;

// A red rectangle from (10, 20) to (60, 50) without an outline.
MetaBytes RedRectangleEmf(std::int32_t frameRight = 2646, std::int32_t frameBottom = 2643) {
  return Emf(frameRight, frameBottom,
             {EmfRecord(emr::CREATEBRUSHINDIRECT, {1, 0, kRed, 0}),
              EmfRecord(emr::SELECTOBJECT, {1}),
              EmfRecord(emr::SELECTOBJECT, {std::int32_t(0x80000008)}),
              EmfRecord(emr::RECTANGLE, {10, 20, 60, 50})});
}

// The same picture as 16-bit records, after the given window records.
MetaBytes RedRectangleWmf(std::initializer_list<MetaBytes> window) {
  std::vector<MetaBytes> records(window);
  records.push_back(WmfRecord(0x02FC, {0, 0x00FF, 0, 0}));  // red brush, slot 0
  records.push_back(WmfRecord(0x012D, {0}));
  records.push_back(WmfRecord(0x02FA, {5, 0, 0, 0, 0}));  // null pen, slot 1
  records.push_back(WmfRecord(0x012D, {1}));
  records.push_back(WmfRecord(0x041B, {50, 60, 20, 10}));  // bottom, right, top, left
  MetaBytes body = Wmf({});
  body.resize(18);
  for (const MetaBytes& r : records) body.insert(body.end(), r.begin(), r.end());
  const MetaBytes end = WmfRecord(0, {});
  body.insert(body.end(), end.begin(), end.end());
  Put32(body, 6, std::uint32_t(body.size() / 2));
  return body;
}

const MetaBytes kWindow100[] = {WmfRecord(0x020B, {0, 0}), WmfRecord(0x020C, {100, 100})};

// The colour of pixel (x, y), y from the top, of a 24-bit packed DIB.
COLORREF PixelAt(const DibHandle& dib, int x, int y) {
  const BITMAPINFOHEADER& h = dib.Header();
  const std::size_t stride = (std::size_t(h.biWidth) * 24 + 31) / 32 * 4;
  const std::uint8_t* p = dib.Bits() + std::size_t(h.biHeight - 1 - y) * stride + 3 * x;
  return RGB(p[2], p[1], p[0]);
}

// The metafile played onto a white square of side pixels, then deleted;
// played tells whether every record could be played.
QImage PlayedOnWhite(HENHMETAFILE metafile, int side, bool* played = nullptr) {
  QImage image(side, side, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    const BOOL ok = PlayEnhMetaFile(painter, metafile, RECT{0, 0, side, side});
    if (played) *played = ok;
  }
  DeleteEnhMetaFile(metafile);
  return image;
}

HGLOBAL LoadBytes(const TempDir& dir, const char* name, const MetaBytes& bytes,
                  TLoadRefusal* why = nullptr) {
  WriteFileBytes(dir.File(name), bytes);
  return LoadImageFile(dir.File(name).c_str(), why);
}
}  // namespace

TEST(MetafileLoader, HonoursThePixelLimit) {
  TempDir dir;
  WriteFileBytes(dir.File("bild.emf"), RedRectangleEmf());
  ExpectPixelLimitHonoured(dir.File("bild.emf"));
}

// Enhanced, placeable and plain metafiles of one picture all load as 24-bit
// pictures on white; a plain file's window is stretched onto the whole
// reference screen, one without a window plays 1:1 on it.
TEST(MetafileLoader, LoadsTheThreeKindsOnWhite) {
  struct Case {
    const char* name;
    MetaBytes bytes;
    LONG width, height;
    int redX, redY;  // a pixel inside the rectangle
  };
  const Case cases[] = {
      {"bild.emf", RedRectangleEmf(), 100, 100, 30, 30},
      {"bild.wmf", Placeable(0, 0, 100, 100, 96, RedRectangleWmf({kWindow100[0], kWindow100[1]})),
       100, 100, 30, 30},
      {"ohne.wmf", RedRectangleWmf({}), 1024, 768, 30, 30},
      // Window 200 x 100 onto 1024 x 768: x times 5.12, y times 7.68.
      {"fenster.wmf", RedRectangleWmf({WmfRecord(0x020C, {100, 200})}), 1024, 768, 150, 250},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DibHandle dib(LoadBytes(dir, c.name, c.bytes));
    ASSERT_TRUE(dib);
    EXPECT_EQ(dib.Header().biWidth, c.width);
    EXPECT_EQ(dib.Header().biHeight, c.height);
    EXPECT_EQ(dib.Header().biBitCount, 24);
    EXPECT_EQ(PixelAt(dib, c.redX, c.redY), RGB(255, 0, 0));
    EXPECT_EQ(PixelAt(dib, 5, 5), RGB(255, 255, 255));
    EXPECT_EQ(PixelAt(dib, c.width - 1, c.height - 1), RGB(255, 255, 255));
  }
}

// A frame that starts away from 0,0 (here 100 pixels right and down) is
// moved to the bitmap's origin, so the picture inside it is all there.
TEST(MetafileLoader, AFrameAwayFromTheOriginFillsTheBitmap) {
  MetaBytes bytes = Emf(5292, 5286,
                        {EmfRecord(emr::CREATEBRUSHINDIRECT, {1, 0, kRed, 0}),
                         EmfRecord(emr::SELECTOBJECT, {1}),
                         EmfRecord(emr::SELECTOBJECT, {std::int32_t(0x80000008)}),
                         EmfRecord(emr::RECTANGLE, {110, 120, 160, 150})});
  Put32(bytes, 24, 2646);  // frame left and top
  Put32(bytes, 28, 2643);
  TempDir dir;
  DibHandle dib(LoadBytes(dir, "versetzt.emf", bytes));
  ASSERT_TRUE(dib);
  EXPECT_EQ(dib.Header().biWidth, 100);
  EXPECT_EQ(dib.Header().biHeight, 100);
  EXPECT_EQ(PixelAt(dib, 30, 30), RGB(255, 0, 0));
  EXPECT_EQ(PixelAt(dib, 5, 5), RGB(255, 255, 255));
}

// 1440 units per inch and a box of 1440 x 720 units: an inch by half an inch,
// 2540 x 1270 hundredths of a millimetre; the checksum is the XOR of the
// header's first ten words.
TEST(MetafileLoader, PlaceableBoxGivesTheFrame) {
  const MetaBytes file = Placeable(0, 0, 1440, 720, 1440, RedRectangleWmf({}));
  HENHMETAFILE metafile = PlaceableToEnhanced(file.data(), file.size());
  ASSERT_NE(metafile, nullptr);
  ENHMETAHEADER header;
  ASSERT_NE(GetEnhMetaFileHeader(metafile, sizeof header, &header), 0u);
  EXPECT_EQ(header.rclFrame.right - header.rclFrame.left, 2540);
  EXPECT_EQ(header.rclFrame.bottom - header.rclFrame.top, 1270);
  EXPECT_EQ(MetafileWidthPixels(metafile), 96);  // 2540 × 1024 / 27100
  EXPECT_EQ(MetafileHeightPixels(metafile), 48);
  DeleteEnhMetaFile(metafile);
  EXPECT_EQ(PlaceableChecksum(file.data()), file[20] | file[21] << 8);
}

// The content decides, not the name: a placeable file named .EMF is read as
// placeable, an enhanced one named .wmf as enhanced.
TEST(MetafileLoader, ContentDecidesTheKind) {
  TempDir dir;
  WriteFileBytes(dir.File("p.EMF"), Placeable(0, 0, 1440, 720, 1440, RedRectangleWmf({})));
  WriteFileBytes(dir.File("e.wmf"), RedRectangleEmf(5292, 2643));
  const TWMF placeable(dir.File("p.EMF").c_str()), enhanced(dir.File("e.wmf").c_str());
  EXPECT_TRUE(placeable.Loaded);
  EXPECT_EQ(placeable.PixelWidth, 96);
  EXPECT_EQ(placeable.PixelHeight, 48);
  EXPECT_TRUE(enhanced.Loaded);
  EXPECT_EQ(enhanced.PixelWidth, 200);
  EXPECT_EQ(enhanced.PixelHeight, 100);
}

TEST(MetafileLoader, ObjectWithoutMetafileOrPalette) {
  TWMF empty;
  EXPECT_FALSE(empty.LoadFile(nullptr));
  EXPECT_EQ(empty.Metafile, nullptr);
  EXPECT_EQ(empty.Play(nullptr, RECT{0, 0, 1, 1}), 0);

  TempDir dir;
  WriteFileBytes(dir.File("ohne.emf"), RedRectangleEmf());
  WriteFileBytes(dir.File("mit.emf"), Emf(100, 100, {}, {0x00112233, 0x00445566}));
  const TWMF without(dir.File("ohne.emf").c_str()), with(dir.File("mit.emf").c_str());
  EXPECT_EQ(without.GetPalette(), nullptr);
  ASSERT_NE(with.GetPalette(), nullptr);
  PALETTEENTRY entries[2];
  ASSERT_EQ(with.GetPalette()->GetPaletteEntries(0, 2, entries), 2u);
  EXPECT_EQ(entries[1].peRed, 0x66);
  EXPECT_EQ(entries[1].peBlue, 0x44);
}

// Every prefix of a file is refused or drawn partly, never read beyond its
// end (files shorter than the 44 bytes up to the signature included).
TEST(MetafileLoader, EveryPrefixIsHandled) {
  TempDir dir;
  for (const MetaBytes& whole :
       {RedRectangleEmf(), Placeable(0, 0, 100, 100, 96, RedRectangleWmf({kWindow100[0], kWindow100[1]}))}) {
    for (std::size_t n = 0; n <= whole.size(); n += n < 100 ? 1 : 7) {
      SCOPED_TRACE(n);
      DibHandle dib(LoadBytes(dir, "teil.emf", MetaBytes(whole.begin(), whole.begin() + n)));
      if (dib) {
        EXPECT_EQ(dib.Header().biBitCount, 24);
      }
    }
  }
}

// Files broken on purpose stop at the broken record or are refused; a frame
// larger than a block may hold is refused as too large.
TEST(MetafileLoader, BrokenFilesStopOrAreRefused) {
  std::vector<MetaBytes> saves;
  for (int i = 0; i < 20000; ++i) saves.push_back(EmfRecord(emr::SAVEDC, {}));
  MetaBytes deep = Emf(2646, 2643, {});
  deep.resize(88);
  for (const MetaBytes& r : saves) deep.insert(deep.end(), r.begin(), r.end());
  MetaBytes rectangle = EmfRecord(emr::RECTANGLE, {10, 20, 60, 50});
  deep.insert(deep.end(), rectangle.begin(), rectangle.end());

  struct Case {
    const char* name;
    MetaBytes bytes;
    int code;  // kOk: drawn partly
  };
  const Case cases[] = {
      {"tief.emf", deep, kOk},
      // 1000 points announced, one given.
      {"punkte.emf", Emf(2646, 2643, {EmfRecord(emr::POLYGON, {0, 0, 0, 0, 1000, 5, 5})}), kOk},
      {"riesig.emf", RedRectangleEmf(2000000000, 2000000000), kErrMemory},
      {"huge.wmf", Placeable(0, 0, 32767, 32767, 1, RedRectangleWmf({})), kErrMemory},
      {"kaputt.emf", Emf(2646, 2643, {MetaBytes{43, 0, 0, 0, 200, 0, 0, 0}}), kOk},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLoadRefusal why;
    DibHandle dib(LoadBytes(dir, c.name, c.bytes, &why));
    EXPECT_EQ(why.Code, c.code);
    EXPECT_EQ(bool(dib), c.code == kOk);
  }
}


namespace {
// A stretched blit of a one-pixel red bitmap from the source rectangle.
MetaBytes StretchBlt(std::int32_t xSrc, std::int32_t ySrc, std::int32_t cxSrc, std::int32_t cySrc) {
  const std::int32_t one = 0x3F800000;  // 1.0f
  return EmfRecord(emr::STRETCHBLT,
                   {0, 0, 0, 0, 10, 10, 20, 20, 0xCC0020, xSrc, ySrc, one, 0, 0, one, 0, 0, 0, 0,
                    108, 40, 148, 4, cxSrc, cySrc,
                    // the bitmap: 40-byte header of 1 x 1 pixels at 24 bits, one row
                    // (blue, green, red)
                    40, 1, 1, 1 | 24 << 16, 0, 4, 0, 0, 0, 0, 0xFF0000});
}
}  // namespace

// A blit with the brush alone and one from a bitmap cover their own
// rectangles, origin first, extent second, and nothing else.
TEST(MetafilePlayer, BlitsCoverTheirRectangle) {
  const std::int32_t one = 0x3F800000;
  const MetaBytes bytes = Emf(2646, 2643,
                              {EmfRecord(emr::CREATEBRUSHINDIRECT, {1, 0, kRed, 0}),
                               EmfRecord(emr::SELECTOBJECT, {1}),
                               EmfRecord(emr::BITBLT, {0, 0, 0, 0, 10, 20, 30, 5, 0xF00021, 0, 0,
                                                       one, 0, 0, one, 0, 0, 0, 0, 0, 0, 0, 0}),
                               StretchBlt(0, 0, 1, 1)});  // onto (10, 10) - (30, 30)
  HENHMETAFILE metafile = SetEnhMetaFileBits(UINT(bytes.size()), bytes.data());
  ASSERT_NE(metafile, nullptr);
  bool played = false;
  const QImage image = PlayedOnWhite(metafile, 100, &played);
  EXPECT_TRUE(played);
  const QRgb red = qRgb(255, 0, 0), white = qRgb(255, 255, 255);
  EXPECT_EQ(image.pixel(35, 22), red);    // only the brush's blit
  EXPECT_EQ(image.pixel(15, 15), red);    // the bitmap's
  EXPECT_EQ(image.pixel(35, 27), white);  // below the brush's blit
  EXPECT_EQ(image.pixel(45, 22), white);  // right of it
  EXPECT_EQ(image.pixel(15, 35), white);  // below the bitmap
}

// Horizontal and vertical lines are drawn like any other.
TEST(MetafilePlayer, StraightLinesAreDrawn) {
  const MetaBytes bytes = Emf(2646, 2643,
                              {EmfRecord(emr::MOVETOEX, {10, 50}), EmfRecord(emr::LINETO, {90, 50}),
                               EmfRecord(emr::MOVETOEX, {50, 10}), EmfRecord(emr::LINETO, {50, 90})});
  const QImage image = PlayedOnWhite(SetEnhMetaFileBits(UINT(bytes.size()), bytes.data()), 100);
  EXPECT_EQ(image.pixel(30, 50), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(50, 30), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(30, 30), qRgb(255, 255, 255));
}

// Records whose numbers reach the ends of their ranges are played into a
// small bitmap, as the fuzzer plays them, without overflow or giant images.
TEST(MetafilePlayer, ExtremeNumbersStayInRange) {
  const std::int32_t big = 2000000000;
  const MetaBytes cases[] = {
      Emf(2646, 2643, {StretchBlt(0, 0, big, big)}),
      Emf(2646, 2643, {StretchBlt(-big, -big, big, big)}),
      Emf(2646, 2643, {EmfRecord(emr::STRETCHDIBITS, {0, 0, 0, 0, 0, 0, 0, -big, 1, big, 80, 40,
                                                       120, 4, 0, 0xCC0020, 10, 10,
                                                       40, 1, 1, 1 | 24 << 16, 0, 4, 0, 0, 0, 0,
                                                       0x0000FF})}),
      Emf(2646, 2643, {EmfRecord(emr::SETWORLDTRANSFORM, {0x5F000000, 0, 0, 0x5F000000, 0, 0}),
                       EmfRecord(emr::SETPIXELV, {big, big, 0}),
                       EmfRecord(emr::RECTANGLE, {-big, -big, big, big})}),
      Emf(-big, -big, {EmfRecord(emr::RECTANGLE, {0, 0, 10, 10})}),
  };
  for (const MetaBytes& bytes : cases) {
    HENHMETAFILE metafile = SetEnhMetaFileBits(UINT(bytes.size()), bytes.data());
    ASSERT_NE(metafile, nullptr);
    MetafileWidthPixels(metafile);
    PlayedOnWhite(metafile, 64);
  }
}

namespace {
std::int32_t MulDivRounded(std::int64_t a, std::int64_t b, std::int64_t c) {
  return std::int32_t(std::llround(double(a) * double(b) / double(c)));
}

std::int32_t S32(const Bytes& b, std::size_t at) {
  return std::int32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24);
}
std::int32_t S16(const Bytes& b, std::size_t at) { return std::int16_t(b[at] | b[at + 1] << 8); }

// The pixel size a metafile's own header gives: the enhanced frame on its
// reference device; the placeable box in hundredths of a millimetre on the
// reference screen; the whole reference screen for a plain file.
std::pair<LONG, LONG> ExpectedSize(const Bytes& b) {
  if (b.size() >= 88 && S32(b, 40) == 0x464D4520)
    return {MulDivRounded(S32(b, 32) - S32(b, 24), S32(b, 72), S32(b, 80) * 100),
            MulDivRounded(S32(b, 36) - S32(b, 28), S32(b, 76), S32(b, 84) * 100)};
  if (b.size() >= 22 && std::uint32_t(S32(b, 0)) == 0x9AC6CDD7) {
    const int inch = b[14] | b[15] << 8;
    return {MulDivRounded(MulDivRounded(S16(b, 10) - S16(b, 6), 2540, inch), 1024, 27100),
            MulDivRounded(MulDivRounded(S16(b, 12) - S16(b, 8), 2540, inch), 768, 20300)};
  }
  return {1024, 768};
}

std::vector<std::filesystem::path> CorpusMetafiles() {
  std::vector<std::filesystem::path> files;
  for (const char* kind : {"emf", "wmf"})
    for (const auto& p : FilesUnder(CorpusDir() + "/" + kind, {".emf", ".wmf"}))
      if (p.string().find("/bad/") == std::string::npos) files.push_back(p);
  return files;
}
}  // namespace

// Every sample metafile loads at the size its header gives; those of a
// reasonable size are also rendered whole through the loader.
TEST(MetafileCorpus, LoadsAtTheSizeOfItsHeader) {
  SKIP_WITHOUT_CORPUS();
  for (const auto& path : CorpusMetafiles()) {
    SCOPED_TRACE(path.string());
    const TWMF metafile(path.c_str());
    ASSERT_TRUE(metafile.Loaded);
    const auto [width, height] = ExpectedSize(ReadFileBytes(path));
    EXPECT_EQ(metafile.PixelWidth, width);
    EXPECT_EQ(metafile.PixelHeight, height);
    if (std::int64_t(width) * height > 8'000'000) continue;  // the A4 pages at 1200 dpi
    DibHandle dib(LoadImageFile(path.c_str()));
    ASSERT_TRUE(dib);
    EXPECT_EQ(dib.Header().biWidth, width);
    EXPECT_EQ(dib.Header().biHeight, height);
  }
}

// The files in bad/ are refused or drawn partly; the sanitizer builds watch
// that nothing is read or written out of bounds on the way.
TEST(MetafileCorpus, BadFilesAreHandled) {
  SKIP_WITHOUT_CORPUS();
  for (const char* kind : {"emf", "wmf"}) {
    for (const auto& path : FilesUnder(CorpusDir() + "/" + kind + "/bad")) {
      SCOPED_TRACE(path.string());
      TLoadRefusal why;
      DibHandle dib(LoadImageFile(path.c_str(), &why));
      EXPECT_EQ(bool(dib), why.Code == kOk);
    }
  }
}

// The records the sample files use are all played: a record type the player
// passes over must be one that changes nothing on a white bitmap.
TEST(MetafileCorpus, NoRecordTypeIsDropped) {
  SKIP_WITHOUT_CORPUS();
  using namespace emr;
  // Palettes mean nothing to a true-colour bitmap.
  const std::set<DWORD> harmless = {HEADER,         EOF_,           GDICOMMENT,
                                    SETICMMODE,     SETSTRETCHBLTMODE, SETMAPPERFLAGS,
                                    SELECTPALETTE,  REALIZEPALETTE, RESIZEPALETTE,
                                    SETCOLORADJUSTMENT, SETLAYOUT};
  std::map<DWORD, int> dropped;
  for (const auto& path : CorpusMetafiles()) {
    HENHMETAFILE metafile = ReadMetafile(path.c_str());
    ASSERT_NE(metafile, nullptr) << path;
    for (const TEmfRecord& r : metafile->Records())
      if (RecordGroup(r.Type) == Group::Ignored && !harmless.count(r.Type)) ++dropped[r.Type];
    DeleteEnhMetaFile(metafile);
  }
  for (const auto& [type, count] : dropped) ADD_FAILURE() << "record " << type << " dropped " << count << " times";
}

// The same for the records of the Windows metafiles, which the conversion
// to enhanced form passes over when they change nothing on a white bitmap.
TEST(MetafileCorpus, NoWindowsRecordIsDropped) {
  SKIP_WITHOUT_CORPUS();
  // Palettes, mapper flags, printer escapes, stretch modes and relative
  // coordinates (which nothing honours) change nothing on a true-colour bitmap.
  const std::set<WORD> harmless = {0x0035, 0x0037, 0x0139, 0x0234, 0x0436,
                                   0x0105, 0x0107, 0x0231, 0x0626};
  std::map<WORD, int> dropped;
  for (const auto& path : CorpusMetafiles()) {
    Bytes bytes = ReadFileBytes(path);
    if (path.extension() != ".wmf" || (bytes.size() >= 44 && S32(bytes, 40) == 0x464D4520)) continue;
    if (bytes.size() >= 22 && std::uint32_t(S32(bytes, 0)) == 0x9AC6CDD7) bytes.erase(bytes.begin(), bytes.begin() + 22);
    for (WORD function : SkippedWinMetaFileRecords(UINT(bytes.size()), bytes.data()))
      if (!harmless.count(function)) ++dropped[function];
  }
  for (const auto& [function, files] : dropped)
    ADD_FAILURE() << "record 0x" << std::hex << function << " dropped in " << std::dec << files << " files";
}

// Every sample played into a small bitmap, where its pictures are scaled
// down by large factors.
TEST(MetafileCorpus, PlaysSmall) {
  SKIP_WITHOUT_CORPUS();
  for (const auto& path : CorpusMetafiles()) {
    SCOPED_TRACE(path.string());
    HENHMETAFILE metafile = ReadMetafile(path.c_str());
    ASSERT_NE(metafile, nullptr);
    bool played = false;
    PlayedOnWhite(metafile, 64, &played);
    EXPECT_TRUE(played);
  }
}
