/*
 * Writes GIF files through TGIF's writer calls, WriteDIB and WriteGifAnimation, then reads them
 * back with TGIF::Load and, when present, ImageMagick, giflib and Pillow. Each FrameCase describes
 * a picture by an index function; MakeFrame turns it into a packed DIB with the Colours table, and
 * the expected indices and RGB bytes are computed from the same function. The parameterised
 * GifWriterRoundTrip suite writes a case's file in SetUp, and each of its tests reads it back.
 * Other tests check exact byte offsets, comment sub-blocks, refused depths and sizes, unwritable
 * files and multi-frame animations.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "imagelib/gif.h"
#include "platform/core/atomic_file.h"
#include "platform/core/lowio.h"
#include "tests/support/imagemagick.h"
#include "tests/support/test_support.h"

#ifdef QUORIN_HAVE_GIFLIB
#include <gif_lib.h>
#endif

namespace {
// One frame to write: its picture is given by its indices, top row first.
struct FrameCase {
  // Also serves as the parameterised test's name suffix.
  const char* name;
  int width, height, bits;
  bool interlaced;
  // Returns the table index at (x, y), with y counted from the top; it must stay below 1 << bits.
  std::function<int(int x, int y)> index;
};

// A full table of 1 << bits entries; e.g. 1 bit gives RGB(1,255,5) and RGB(8,254,18).
std::vector<COLORREF> Colours(int bits) {
  std::vector<COLORREF> table;
  for (int i = 0; i < (1 << bits); ++i)
    table.push_back(RGB(BYTE(i * 7 + 1), BYTE(255 - i), BYTE(i * 13 + 5)));
  return table;
}

int Noise(int x, int y, int colours) {
  // A fixed integer hash of x and y, so expected pixels can be recomputed; the result is reduced
  // modulo colours to fit the table.
  std::uint32_t h = std::uint32_t(x) * 2654435761u ^ std::uint32_t(y) * 40503u;
  h ^= h >> 15;
  h *= 2246822519u;
  h ^= h >> 13;
  return int(h % unsigned(colours));
}

// Widths 1, 7 and 33 leave partial bytes at 1 and 4 bits; 10 and 19 rows test interlacing where
// the last pass is short or the row count is odd. In the eight-bit interlaced case, x + 20*y peaks
// at 12 + 180 = 192, within 256.
const FrameCase kCases[] = {
    {"OneBitWidthOne", 1, 5, 1, false, [](int, int y) { return y & 1; }},
    {"OneBitWidthSeven", 7, 3, 1, false, [](int x, int y) { return (x + y) % 2; }},
    {"FourBitWidthThirtyThree", 33, 9, 4, false, [](int x, int y) { return (x * 3 + y) % 16; }},
    {"EightBitInterlacedTenRows", 13, 10, 8, true, [](int x, int y) { return x + 20 * y; }},
    {"FourBitInterlacedOddRows", 7, 19, 4, true, [](int x, int y) { return Noise(x, y, 16); }},
    {"OneColour", 40, 30, 8, false, [](int, int) { return 77; }},
    // Enough distinct strings that the code table fills and starts again many times.
    {"NoiseFillsTheTable", 301, 211, 8, false, [](int x, int y) { return Noise(x, y, 256); }},
    {"OneBitNoise", 333, 97, 1, true, [](int x, int y) { return Noise(x, y, 2); }},
};

// One index per pixel, top row first, as the GIF stores them after deinterlacing.
Bytes ExpectedIndices(const FrameCase& c) {
  Bytes out;
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) out.push_back(BYTE(c.index(x, y)));
  return out;
}

// Three bytes per pixel, red then green then blue, the order ImageMagickPixels returns.
Bytes ExpectedRgb(const FrameCase& c) {
  std::vector<COLORREF> table = Colours(c.bits);
  Bytes out;
  for (BYTE i : ExpectedIndices(c))
    for (BYTE v : {GetRValue(table[i]), GetGValue(table[i]), GetBValue(table[i])}) out.push_back(v);
  return out;
}

HGLOBAL MakeFrame(const FrameCase& c) {
  // The same index function fills the DIB, so the written file can be checked against
  // ExpectedIndices.
  return MakePackedDib(c.width, c.height, c.bits,
                       [&](int x, int y) { return std::uint32_t(c.index(x, y)); }, Colours(c.bits));
}

// Writes the frame through the writer's own calls, with a delay of 250 ms
// and a loop count of 3.
void WriteFrameFile(const FrameCase& c, const std::string& path) {
  DibHandle dib(MakeFrame(c));
  // NoAutoDelete leaves the block owned by DibHandle, which frees it after the TDib is gone.
  TDib picture(dib.Get(), NoAutoDelete);
  TAtomicFile file(path);
  ASSERT_TRUE(file.IsOpen());
  TGIF gif;
  gif.LoopCount = 3;
  gif.HasGlobalTable = 1;
  // The loop count and global-table flag are set beforehand; the readers later expect a loop count
  // of 3.
  gif.WriteScreen(file.Handle(), c.width, c.height, c.bits, &picture);
  GIFFRAME frame{};
  frame.Delay = 250;
  // The flag uses the descriptor's 0x40 bit, matching what the reader stores.
  frame.Interlaced = c.interlaced ? 0x40 : 0;
  gif.WriteFrameControl(file.Handle(), frame, &picture);
  gif.WriteImage(file.Handle(), frame, &picture);
  gif.WriteTrailer(file.Handle());
  // Errors are checked once after all writes, before the file is committed.
  ASSERT_FALSE(gif.WriteFailed());
  ASSERT_TRUE(file.Commit());
}

class GifWriterRoundTrip : public ::testing::TestWithParam<FrameCase> {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(WriteFrameFile(GetParam(), path)); }
  // dir is declared before path, so it is built first; path's initialiser depends on it.
  TempDir dir;
  std::string path = dir.File("frame.gif");
};

TEST_P(GifWriterRoundTrip, OurReaderGetsTheIndicesTableDelayAndLoop) {
  const FrameCase& c = GetParam();
  TGIF gif;
  ASSERT_EQ(gif.Load(path.c_str()), kOk);
  ASSERT_EQ(gif.BitCount, DWORD(c.bits));
  // The screen is the frame: its rows come back as the frame's DIB has them.
  DibHandle frame(MakeFrame(c));
  // The screen equals the frame, so the loaded DIB should match the source byte for byte, row
  // padding included.
  ASSERT_EQ(gif.ImageSize, LONG(RowStride(c.width, c.bits) * c.height));
  EXPECT_EQ(Bytes(gif.Bits, gif.Bits + gif.ImageSize),
            Bytes(frame.Bits(), frame.Bits() + gif.ImageSize));
  std::vector<COLORREF> table = Colours(c.bits);
  for (int i = 0; i < (1 << c.bits); ++i)
    EXPECT_EQ(RGB(gif.Palette[i].rgbRed, gif.Palette[i].rgbGreen, gif.Palette[i].rgbBlue),
              table[i]);
  EXPECT_EQ(gif.Frame.Delay, 250u);
  EXPECT_EQ(gif.LoopCount, 3);
  EXPECT_EQ(gif.Frame.Interlaced != 0, c.interlaced);
}

TEST_P(GifWriterRoundTrip, ImageMagickGetsTheColours) {
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
  EXPECT_EQ(ImageMagickPixels(path), ExpectedRgb(GetParam()));
}

#ifdef QUORIN_HAVE_GIFLIB
// giflib's whole-file reader; it puts interlaced rows in picture order.
struct GiflibFile {
  // On a failed slurp, the file's own error replaces the open result, so a nonzero Error means
  // either step failed.
  explicit GiflibFile(const std::string& path) : File(DGifOpenFileName(path.c_str(), &Error)) {
    if (File && DGifSlurp(File) != GIF_OK) Error = File->Error;
  }
  ~GiflibFile() { DGifCloseFile(File, &Error); }
  GifFileType* File;
  int Error = 0;
};

// Finds a NETSCAPE2.0 application block followed by a 3-byte sub-block, whose bytes 1 and 2 hold
// the loop count low byte first; returns -1 if none is found.
int GiflibLoopCount(const SavedImage& image) {
  for (int i = 0; i + 1 < image.ExtensionBlockCount; ++i) {
    const ExtensionBlock& e = image.ExtensionBlocks[i];
    const ExtensionBlock& next = image.ExtensionBlocks[i + 1];
    if (e.Function == APPLICATION_EXT_FUNC_CODE && e.ByteCount == 11 &&
        std::memcmp(e.Bytes, "NETSCAPE2.0", 11) == 0 && next.ByteCount == 3)
      return next.Bytes[1] | next.Bytes[2] << 8;
  }
  return -1;
}

TEST_P(GifWriterRoundTrip, GiflibGetsTheIndicesTableDelayAndLoop) {
  const FrameCase& c = GetParam();
  GiflibFile gif(path);
  ASSERT_NE(gif.File, nullptr);
  ASSERT_EQ(gif.Error, 0) << GifErrorString(gif.Error);
  ASSERT_EQ(gif.File->ImageCount, 1);
  const SavedImage& image = gif.File->SavedImages[0];
  ASSERT_EQ(image.ImageDesc.Width, c.width);
  ASSERT_EQ(image.ImageDesc.Height, c.height);
  EXPECT_EQ(Bytes(image.RasterBits, image.RasterBits + c.width * c.height), ExpectedIndices(c));
  const ColorMapObject* map = gif.File->SColorMap;
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(map->ColorCount, 1 << c.bits);
  std::vector<COLORREF> table = Colours(c.bits);
  for (int i = 0; i < map->ColorCount; ++i)
    EXPECT_EQ(RGB(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue), table[i]);
  GraphicsControlBlock control;
  ASSERT_EQ(DGifSavedExtensionToGCB(gif.File, 0, &control), GIF_OK);
  // giflib reports hundredths of a second, so 250 ms reads as 25.
  EXPECT_EQ(control.DelayTime, 25);
  EXPECT_EQ(GiflibLoopCount(image), 3);
}
#endif

// Each instance is named after its case, e.g. Frames/GifWriterRoundTrip.OneColour.
INSTANTIATE_TEST_SUITE_P(Frames, GifWriterRoundTrip, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

std::string Hex(const Bytes& bytes) {
  std::string out;
  // Two lowercase digits per byte, the same form Python's bytes.hex() prints.
  for (BYTE b : bytes) out += {"0123456789abcdef"[b >> 4], "0123456789abcdef"[b & 15]};
  return out;
}

// Python with Pillow, when the machine has it.
std::string PillowPython() {
  // Tries python3 on the search path, then the absolute path; an empty result means neither can
  // import PIL.
  for (const char* python : {"python3", "/usr/bin/python3"})
    if (RunCommand({python, "-c", "import PIL"}).status == 0) return python;
  return "";
}

TEST(GifWriter, PillowGetsIndicesPaletteDelayAndLoop) {
  std::string python = PillowPython();
  if (python.empty()) GTEST_SKIP() << "Pillow is not installed";
  const char* script =
      "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
      "print(im.size[0], im.size[1], im.info.get('duration'), im.info.get('loop'))\n"
      "print(bytes(im.getdata()).hex())\nprint(bytes(im.getpalette()[:48]).hex())\n";
  // Two 4-bit cases, one of them interlaced, and the 8-bit noise case whose table fills and
  // restarts.
  for (const FrameCase& c : {kCases[2], kCases[4], kCases[6]}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string path = dir.File("frame.gif");
    ASSERT_NO_FATAL_FAILURE(WriteFrameFile(c, path));
    CommandResult result = RunCommand({python, "-c", script, path});
    ASSERT_EQ(result.status, 0) << result.err;
    Bytes palette;
    for (COLORREF colour : Colours(c.bits)) {
      // The script prints only the first 48 palette bytes (16 colours), so the 8-bit table is cut
      // to match.
      if (palette.size() == 48) break;
      for (BYTE v : {GetRValue(colour), GetGValue(colour), GetBValue(colour)}) palette.push_back(v);
    }
    std::string expected = std::to_string(c.width) + " " + std::to_string(c.height) +
                           " 250 3\n" + Hex(ExpectedIndices(c)) + "\n" + Hex(palette) + "\n";
    EXPECT_EQ(result.out, expected);
  }
}

TEST(GifWriter, OneBitPicturesUseMinimumCodeSizeTwoAndDelayIsInHundredths) {
  TempDir dir;
  std::string path = dir.File("one.gif");
  ASSERT_NO_FATAL_FAILURE(WriteFrameFile(kCases[1], path));
  // Layout for a 1-bit frame: screen 13, table 2 × 3 = 6, looping block 19, control 8, descriptor
  // 10.
  Bytes file = ReadFileBytes(path);
  // Screen 13 + table 6 + looping 19 + control 8 + descriptor 10: then the code size.
  ASSERT_GT(file.size(), 57u);
  // Byte 4 of the graphic control block is the delay's low byte, and 250 ms is written as 25
  // hundredths.
  EXPECT_EQ(file[19 + 19 + 4], 25);  // the delay's low byte
  // The minimum code size must be 2 even for a 2-colour table, as GIF allows no code size of 1.
  EXPECT_EQ(file[19 + 19 + 8 + 10], 2);
}

TEST(GifWriter, CommentIsWrittenInSubBlocksAndReadBack) {
  TempDir dir;
  std::string path = dir.File("comment.gif");
  DibHandle dib(MakeFrame(kCases[2]));
  TDib picture(dib.Get(), NoAutoDelete);
  {
    TAtomicFile file(path);
    TGIF gif;
    gif.HasGlobalTable = 1;
    // 303 bytes exceed the 255-byte limit of one sub-block, so the comment must be split and
    // rejoined.
    gif.Comment = std::string(300, 'c') + "end";
    gif.WriteScreen(file.Handle(), 33, 9, 4, &picture);
    gif.WriteImage(file.Handle(), GIFFRAME{}, &picture);
    gif.WriteComment(file.Handle());
    gif.WriteTrailer(file.Handle());
    ASSERT_TRUE(file.Commit());
  }
  TGIF gif;
  gif.ImageIndex = 1;  // read on past the first image to the trailer
  // There is only one image, so index 1 runs on to the trailer, reading the comment on the way,
  // and then reports no image.
  EXPECT_EQ(gif.Load(path.c_str()), kErrGifNoImage);
  EXPECT_EQ(gif.Comment, std::string(300, 'c') + "end");
}

TEST(GifWriter, WriteDibWritesOneFrameOrRefusesBeforeWriting) {
  TempDir dir;
  struct Case {
    const char* name;
    int width, height, bits, expected;
    DWORD compression = BI_RGB;  // stamped into the header
  } cases[] = {
      {"eight bits", 33, 7, 8, kOk},
      {"one bit", 9, 2, 1, kOk},
      {"true colour", 4, 4, 24, kErrGifWriteDepth},
      {"run-length", 4, 4, 8, kErrGifWriteDepth, 1},
      {"too wide", 65536, 1, 8, kErrGifWriteSize},
      {"too high", 1, 65536, 1, kErrGifWriteSize},
      {"widest", 65535, 1, 1, kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DibHandle dib(MakePackedDib(c.width, c.height, c.bits, [&](int x, int y) {
      return c.bits > 8 ? RGB(BYTE(x), BYTE(y), 9) : std::uint32_t((x + y) % (1 << c.bits));
    }, c.bits > 8 ? std::vector<COLORREF>{} : Colours(c.bits)));
    // Writes the compression straight into the block's header; 1 stands for the run-length case,
    // which must be refused.
    static_cast<BITMAPINFOHEADER*>(GlobalLock(dib.Get()))->biCompression = c.compression;
    GlobalUnlock(dib.Get());
    std::string path = dir.File(std::string(c.name) + ".gif");
    TFileHandle file(_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC));
    ASSERT_EQ(TGIF().WriteDIB(file.Get(), dib.Get()), c.expected);
    Bytes written = ReadFileBytes(path);
    // A refused DIB must leave the file empty, since the checks come before any byte is written.
    if (c.expected != kOk) {
      EXPECT_TRUE(written.empty());
      continue;
    }
    TGIF gif;
    ASSERT_EQ(gif.Load(path.c_str()), kOk);
    ASSERT_EQ(gif.Width, DWORD(c.width));
    TDib original(dib.Get(), NoAutoDelete);
    EXPECT_EQ(std::memcmp(gif.Bits, original.GetBits(), gif.ImageSize), 0);
    // RGBQUAD entries are 4 bytes each, so 1 << bits entries take 4 << bits bytes.
    EXPECT_EQ(std::memcmp(gif.Palette, original.GetColors(), 4u << c.bits), 0);
  }
  EXPECT_EQ(TGIF().WriteDIB(0, nullptr), kErrNullHandle);
}

TEST(GifWriter, AFileThatRefusesBytesIsReported) {
  TempDir dir;
  std::string path = dir.File("read-only.gif");
  // The empty file is then opened read-only, so every write to it fails.
  WriteFileBytes(path, {});
  DibHandle dib(MakeFrame(kCases[2]));
  TFileHandle readOnly(_open(path.c_str(), _O_RDONLY));
  EXPECT_EQ(TGIF().WriteDIB(readOnly.Get(), dib.Get()), kErrWrite);
  EXPECT_EQ(WriteGifAnimation(readOnly.Get(), {dib.Get()}, 0, 0), kErrWrite);
}

TEST(GifWriter, AnimationKeepsEachFramesIndicesAndTable) {
  TempDir dir;
  std::string path = dir.File("animation.gif");
  DibHandle first(MakeFrame(kCases[2])), second(MakeFrame(kCases[6])), third(MakeFrame(kCases[1]));
  {
    TFileHandle file(_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC));
    // The 120 given here comes back unchanged as Frame.Delay, and a loop count of 0 is written.
    ASSERT_EQ(WriteGifAnimation(file.Get(), {first.Get(), second.Get(), third.Get()}, 120, 0), kOk);
  }
  const FrameCase* frames[] = {&kCases[2], &kCases[6], &kCases[1]};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const FrameCase& c = *frames[i];
    TGIF gif;
    gif.ImageIndex = i;
    ASSERT_EQ(gif.Load(path.c_str()), kOk);
    EXPECT_EQ(gif.Frame.Delay, 120u);
    EXPECT_EQ(gif.LoopCount, 0);
    EXPECT_EQ(gif.Frame.FrameWidth, DWORD(c.width));
    // The screen is as large as the largest frame, 8 bits deep; this frame
    // sits at its top left.
    ASSERT_EQ(gif.BitCount, 8u);
    Bytes got;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        got.push_back(gif.Bits[std::size_t(gif.Height - 1 - y) * RowStride(gif.Width, 8) + x]);
    EXPECT_EQ(got, ExpectedIndices(c));
    std::vector<COLORREF> table = Colours(c.bits);
    for (int k = 0; k < (1 << c.bits); ++k)
      EXPECT_EQ(RGB(gif.Palette[k].rgbRed, gif.Palette[k].rgbGreen, gif.Palette[k].rgbBlue),
                table[k]);
  }
  DibHandle wide(MakePackedDib(2, 2, 24, [](int, int) { return 0u; }));
  TFileHandle file(_open(dir.File("refused.gif").c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC));
  // The 24-bit second frame makes the whole animation fail, and even the valid first frame must
  // not reach the file.
  EXPECT_EQ(WriteGifAnimation(file.Get(), {first.Get(), wide.Get()}, 0, 0), kErrGifWriteDepth);
  EXPECT_TRUE(ReadFileBytes(dir.File("refused.gif")).empty());
}
}  // namespace

namespace {
TEST(GifWriter, ImageMagickGetsEveryFrameWithItsDelayAndLoopCount) {
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
  TempDir dir;
  std::string path = dir.File("animation.gif");
  const FrameCase second = {"Second", 33, 9, 4, true, [](int x, int y) { return (x * y) % 16; }};
  DibHandle first(MakeFrame(kCases[2])), next(MakeFrame(second));
  {
    TFileHandle file(_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC));
    // Delay 70 and loop count 5; the second frame is interlaced with a different picture.
    ASSERT_EQ(WriteGifAnimation(file.Get(), {first.Get(), next.Get()}, 70, 5), kOk);
  }
  Bytes expected = ExpectedRgb(kCases[2]), more = ExpectedRgb(second);
  expected.insert(expected.end(), more.begin(), more.end());
  EXPECT_EQ(ImageMagickPixels(path), expected);
  // ImageMagick counts the plays: the first and then five repetitions.
  const std::string description = ImageMagickDescription(path);
  std::size_t delays = 0, loops = 0;
  // ImageMagick reports the delay in hundredths, so 70 ms appears as 7x100, once for each frame.
  for (std::size_t at = 0; (at = description.find("Delay: 7x100", at)) != std::string::npos; ++at)
    ++delays;
  for (std::size_t at = 0; (at = description.find("Iterations: 6", at)) != std::string::npos; ++at)
    ++loops;
  EXPECT_EQ(delays, 2u);
  EXPECT_EQ(loops, 2u);
}
}  // namespace
