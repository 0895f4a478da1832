/*
 * Tests the PNG reader and writer through LoadImageFile: fixture files against a digest table,
 * every colour type and depth against Pillow's reading from a helper script, every truncated
 * prefix, damaged or unsupported files with their refusal codes, and a writer round trip. A
 * TLoadRefusal records which reader refused a file and with what code. GlobalLiveBlocks is sampled
 * before refusals and checked afterwards, so a refused load must free all it allocated. The Pillow
 * comparison skips itself when no suitable Python is found.
 */
#include "imagelib/png.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "imagelib/loader.h"
#include "platform/core/lowio.h"
#include "tests/support/fixture_table.h"
#include "tests/support/png_builder.h"
#include "tests/support/test_support.h"

namespace {
namespace fs = std::filesystem;

// A Python with Pillow, or "": the system's own when the PATH's lacks it.
std::string PythonWithPillow() {
  // The PATH's python3 is tried first, then the system one; a candidate counts only if importing
  // PIL exits with status 0.
  for (std::string python : {ProgramOnPath("python3"), std::string("/usr/bin/python3")}) {
    if (!python.empty() && RunCommand({python, "-c", "import PIL"}).status == 0) return python;
  }
  return "";
}

// The script sits in the support folder beside the test data directory, not inside it.
std::string FixtureScript() {
  return (fs::path(TestDataDir()).parent_path() / "support" / "png_fixtures.py").string();
}

// The project's own small files, also the seeds of the truncation test.
TEST(PngReader, Fixtures) {
  ExpectFixtureTable("png", {
                                {"grey16.png", 13, 11, 8, 0x2c2663afaae2c0c},
                                {"greyalpha8-interlaced.png", 13, 11, 8, 0x7c38da9a9d840358},
                                {"pal4-interlaced.png", 13, 11, 8, 0xa4238a0673280374},
                                {"rgb16-trns.png", 13, 11, 24, 0xfe0fc8e387bf66af},
                                {"rgba8.png", 13, 11, 24, 0xcea6ffa9124c1a6},
                            });
}

// Every colour type and bit depth, with and without tRNS, plain and
// interlaced, written by the script with Pillow's reading of each beside it
// (composited onto white with the same rounding as ours).
TEST(PngReader, EveryKindOfFileLooksAsItDoesToPillow) {
  const std::string python = PythonWithPillow();
  if (python.empty()) GTEST_SKIP() << "no Python with Pillow here";
  TempDir dir;
  CommandResult made = RunCommand({python, FixtureScript(), dir.Path()});
  ASSERT_EQ(made.status, 0) << made.err;
  const auto files = FilesUnder(dir.Path(), {".png"});
  // The count is pinned, so a variant the script stops writing fails the test instead of passing
  // unnoticed.
  ASSERT_EQ(files.size(), 44u);
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    TLoadRefusal refusal;
    DibHandle dib(LoadImageFile(file.c_str(), &refusal));
    ASSERT_TRUE(dib) << refusal.Code;
    // rfind with position 0 is a prefix test: names starting with "rgb" must load at 24 bits, all
    // others at 8.
    const bool colour = file.filename().string().rfind("rgb", 0) == 0;
    EXPECT_EQ(dib.Header().biBitCount, colour ? 24 : 8);
    fs::path reference = file;
    reference.replace_extension(".rgb");
    // The .rgb file beside each PNG holds Pillow's pixels composited onto white, compared byte for
    // byte with ours.
    EXPECT_EQ(DibRgb(dib), ReadFileBytes(reference.string()));
  }
}

// Every prefix of a file is refused with a code and leaves nothing behind,
// or, cut only after its image data, loads whole.
TEST(PngReader, EveryPrefixFailsCleanlyOrLoadsWhole) {
  TempDir dir;
  const std::string cut = dir.File("cut.png");
  for (const fs::path& file : FixtureFiles("png")) {
    SCOPED_TRACE(file.filename().string());
    DibHandle whole(LoadImageFile(file.c_str()));
    ASSERT_TRUE(whole);
    const Bytes bytes = ReadFileBytes(file.string());
    // Sampled once per fixture, before any cut is loaded, so each refusal below can be checked for
    // leftover blocks.
    const std::size_t blocks = GlobalLiveBlocks();
    for (std::size_t size = 0; size < bytes.size(); ++size) {
      WriteFileBytes(cut, Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(size)));
      TLoadRefusal refusal;
      DibHandle dib(LoadImageFile(cut.c_str(), &refusal));
      // A prefix that loads must show the whole file's pixels; this can only happen once all image
      // data are present.
      if (dib) {
        EXPECT_EQ(PixelDigest(dib), PixelDigest(whole)) << size;
        continue;
      }
      EXPECT_EQ(refusal.Reader, TImageReader::Png) << size;
      EXPECT_TRUE(refusal.Code == kErrShortRead || refusal.Code == kErrCorrupt)
          << size << ": " << refusal.Code;
      EXPECT_EQ(GlobalLiveBlocks(), blocks) << size;
    }
  }
}

// Flipping bit 0x40 changes a byte covered by a chunk CRC, so the file no longer passes its
// checksum.
Bytes Flipped(Bytes bytes, std::size_t at) {
  bytes[at] ^= 0x40;
  return bytes;
}

// Where a chunk's data start in a file (just behind its type).
std::size_t ChunkData(const Bytes& file, const char* type) {
  // Chunks start after the 8-byte signature; each is a 4-byte big-endian length, a 4-byte type,
  // the data and a 4-byte CRC, so the next one lies 12 + length further on. IHDR with length 13 at
  // 8 has its type at 12, its data at 16, and the next chunk at 33.
  for (std::size_t i = 8; i + 8 <= file.size(); i += 12 + (std::size_t(file[i]) << 24 |
                                                              file[i + 1] << 16 | file[i + 2] << 8 |
                                                              file[i + 3]))
    if (std::equal(type, type + 4, file.begin() + std::ptrdiff_t(i) + 4)) return i + 8;
  // file.size() means the type was not found, which the caller rejects with ASSERT_LT.
  return file.size();
}

TEST(PngReader, RefusesDamagedAndAbsurdFilesWithTheirCode) {
  const Bytes good = ReadFileBytes((fs::path(TestDataDir()) / "png" / "rgba8.png").string());
  // The header CRC case flips byte 8 + 8 + 13 = 29: past the signature, the length and type, and
  // IHDR's 13 data bytes, the first byte of its CRC.
  const std::size_t idat = ChunkData(good, "IDAT");
  ASSERT_LT(idat, good.size());
  const struct {
    const char* what;
    Bytes file;
    int code;
  } cases[] = {
      {"empty", {}, kErrShortRead},
      {"a BMP", MakeBmp(2, 2, 24, [](int, int) { return RGB(1, 2, 3); }), kErrSignature},
      {"damaged header CRC", Flipped(good, 8 + 8 + 13), kErrCorrupt},
      {"damaged image data", Flipped(good, idat + 5), kErrCorrupt},
      {"zero width", MakePng(PngHeader(0, 5, 8, 2), {}), kErrZeroSize},
      {"zero height", MakePng(PngHeader(5, 0, 8, 0), {}), kErrZeroSize},
      {"larger than a DIB may be", MakePng(PngHeader(100000, 100000, 8, 2), {}), kErrMemory},
      {"more pixels than the file can encode", MakePng(PngHeader(20000, 20000, 1, 0), {}),
       kErrShortRead},
      {"colour type 5", MakePng(PngHeader(4, 4, 8, 5), {}), kErrPngVariant},
      {"4-bit RGB", MakePng(PngHeader(4, 4, 4, 2), {}), kErrPngVariant},
      {"interlace method 2", MakePng(PngHeader(4, 4, 8, 0, 2), {}), kErrPngVariant},
      {"unknown critical chunk",
       MakePng(PngHeader(4, 4, 8, 0), {Bytes(4), Bytes(4), Bytes(4), Bytes(4)},
               PngChunk("QUUX", {1, 2})),
       kErrPngVariant},
      {"no image data", MakePng(PngHeader(4, 4, 8, 0), {}), kErrCorrupt},
  };
  TempDir dir;
  // Sampled once for all cases, so a leak in any refusal shows in the final check.
  const std::size_t blocks = GlobalLiveBlocks();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(dir.File("bad.png"), c.file);
    TLoadRefusal refusal;
    EXPECT_EQ(LoadImageFile(dir.File("bad.png").c_str(), &refusal), nullptr);
    EXPECT_EQ(refusal.Reader, TImageReader::Png);
    EXPECT_EQ(refusal.Code, c.code);
  }
  EXPECT_EQ(GlobalLiveBlocks(), blocks);
  EXPECT_EQ(ResultCodeText(TImageReader::Png, kErrPngVariant, TTextLanguage::English),
            "unsupported variant: colour type, bit depth, method or chunk");
}

// What the writer makes of a DIB reads back as the same picture.
TEST(PngWriter, WrittenPicturesLoadBackUnchanged) {
  const std::vector<COLORREF> table = {RGB(0, 0, 0),   RGB(255, 0, 0), RGB(0, 200, 0),
                                       RGB(1, 2, 250), RGB(9, 9, 9),   RGB(255, 255, 255)};
  TempDir dir;
  for (int bits : {1, 4, 8, 24}) {
    SCOPED_TRACE(bits);
    // A 1-bit DIB may index only two table entries; the other depths use all six.
    const int colours = bits == 1 ? 2 : 6;
    DibHandle original(MakePackedDib(37, 5, bits, [&](int x, int y) -> std::uint32_t {
      return bits == 24 ? RGB(x * 7, y * 50, x * y) : std::uint32_t((x + y) % colours);
    }, bits == 24 ? std::vector<COLORREF>{} : std::vector<COLORREF>(table.begin(), table.begin() + colours)));
    const std::string path = dir.File("out.png");
    {
      TFileHandle file(_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC));
      ASSERT_EQ(TPNG().WriteDIB(file.Get(), original.Get()), kOk);
    }
    DibHandle back(LoadImageFile(path.c_str()));
    ASSERT_TRUE(back);
    // Every indexed depth reads back at 8 bits, so pictures are compared as RGB through DibRgb,
    // not as raw indices.
    EXPECT_EQ(back.Header().biBitCount, bits == 24 ? 24 : 8);
    EXPECT_EQ(DibRgb(back), DibRgb(original));
  }
  DibHandle sixteen(MakePackedDib(2, 2, 24, [](int, int) { return 0u; }));
  // The header is edited in place to claim 16 bits, a depth the writer must refuse; the lock is
  // released before writing.
  static_cast<BITMAPINFOHEADER*>(GlobalLock(sixteen.Get()))->biBitCount = 16;
  GlobalUnlock(sixteen.Get());
  TFileHandle file(_open(dir.File("16.png").c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC));
  EXPECT_EQ(TPNG().WriteDIB(file.Get(), sixteen.Get()), kErrPngWriteDepth);
  EXPECT_EQ(TPNG().WriteDIB(file.Get(), nullptr), kErrNullHandle);
}
}  // namespace
