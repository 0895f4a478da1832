#include "imagelib/loader.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "tests/support/fixture_table.h"
#include "tests/support/imagemagick.h"
#include "tests/support/jpeg_encoder.h"
#ifdef QUORIN_METAFILES
#include "tests/support/metafile_builder.h"
#endif
#include "tests/support/test_support.h"

namespace {
namespace fs = std::filesystem;

TEST(IsImageFile, LooksAtTheLastExtensionOnly) {
  const std::pair<const char*, int> cases[] = {
      {"a.bmp", 1}, {"A.BMP", 1}, {"x/p.Tif", 1}, {"p.jpg", 1}, {"p.wmf", 1}, {"p.emf", 1},
      {"p.pcd", 1}, {"p.png", 1}, {"P.PNG", 1}, {"p.jpeg", 0}, {"p.tiff", 0},
      {"p.bmp.old", 0}, {"noext", 0}, {"", 0},
  };
  for (auto [path, expected] : cases) EXPECT_EQ(IsImageFile(path), expected) << path;
  EXPECT_EQ(IsImageFile(nullptr), 0);
}

// Every reader refuses a picture over the image limit with the memory code.
TEST(LoadImageFile, EveryReaderHonoursThePixelLimit) {
  for (const char* fixture : {"bmp/rgb24.bmp", "bmp/rle8.bmp", "gif/pal16.gif", "tiff/rgb-none.tif",
                              "tiff/pal8-lzw.tif", "tga/rle24.tga", "pcx/pal8.pcx",
                              "pcd/ramps.pcd", "jpeg/baseline.jpg", "jpeg/progressive.jpg"})
    ExpectPixelLimitHonoured(TestDataDir() + "/" + fixture);
}

// Dispatch is a substring test over the whole path, first match in a fixed
// order; a BMP file under various names shows which reader was picked.
TEST(LoadImageFile, PicksTheReaderByTheFirstTypeTextInThePath) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("in.bmp"));
  const Bytes bmp = MakeBmp(2, 2, 24, [](int, int) { return RGB(1, 2, 3); });
  const std::pair<std::string, bool> cases[] = {
      {"picture.bmp", true},   {"PICTURE.BMP", true}, {"picture.Bmp", true},
      {"x.bmp.gif", true},     {"x.dib", true},       {"in.bmp/file.gif", true},
      {"x.png.bmp", true},
  };
  for (const auto& [name, loads] : cases) {
    WriteFileBytes(dir.File(name), bmp);
    DibHandle dib(LoadImageFile(dir.File(name).c_str()));
    EXPECT_EQ(bool(dib), loads) << name;
  }
  EXPECT_EQ(LoadImageFile(nullptr), nullptr);
  EXPECT_EQ(LoadImageFile(""), nullptr);
}

TEST(LoadImageFile, FailureLeavesNoBlockBehind) {
  TempDir dir;
  WriteFileBytes(dir.File("bad.bmp"), Bytes{'B', 'M', 1, 2});
  const std::size_t before = GlobalLiveBlocks();
  EXPECT_EQ(LoadImageFile(dir.File("bad.bmp").c_str()), nullptr);
  EXPECT_EQ(LoadImageFile(dir.File("missing.bmp").c_str()), nullptr);
  EXPECT_EQ(GlobalLiveBlocks(), before);
}

TEST(LoadImageFile, HandsOverTheBlockUnlocked) {
  TempDir dir;
  WriteFileBytes(dir.File("p.bmp"), MakeRedRectangleBmp());
  DibHandle dib(LoadImageFile(dir.File("p.bmp").c_str()));
  ASSERT_TRUE(dib);
  EXPECT_EQ(GlobalLockCount(dib.Get()), 0u);
  EXPECT_EQ(dib.Header().biWidth, 300);
  EXPECT_EQ(dib.Header().biBitCount, 24);
}
}  // namespace

namespace {
Bytes Cut(Bytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

Bytes WithByte(Bytes bytes, std::size_t at, std::uint8_t value) {
  bytes[at] = value;
  return bytes;
}

// A Targa header of a colour-mapped image whose map has 16-bit entries.
Bytes TargaWith16BitMap() {
  Bytes f(18 + 2 * 2 + 1);
  f[1] = 1;   // colour-map type
  f[2] = 1;   // colour-mapped, uncompressed
  f[5] = 2;   // map length
  f[7] = 16;  // map entry size
  f[12] = f[14] = 1;  // 1 x 1
  f[16] = 8;  // pixel depth
  return f;
}

// A PCX header of 2 bits in one plane.
Bytes PcxOfTwoBitsInOnePlane() {
  Bytes f(128 + 4);
  f[0] = 10, f[1] = 5, f[2] = 1, f[3] = 2;
  f[8] = 3;   // xmax
  f[65] = 1;  // planes
  f[66] = 1;  // bytes per line
  return f;
}

Bytes Jpeg(int components, J_COLOR_SPACE space) {
  return EncodeJpeg(8, 8, components, space,
                    [components](int, JSAMPLE* row) { std::fill_n(row, 8 * components, 100); });
}

struct RefusalCase {
  const char* name;  // in the test's folder
  std::function<void(const std::string& path)> make;
  TImageReader reader;
  int code;
  const char* english;
  const char* german;
};

std::function<void(const std::string&)> File(const Bytes& bytes) {
  return [bytes](const std::string& path) { WriteFileBytes(path, bytes); };
}

// Every way a file is refused comes back as the reader and its code, or the
// loader's own reason, and reads as a short text in both languages.
TEST(LoadImageFile, SaysWhyAFileIsRefused) {
  const Bytes bmp = MakeBmp(4, 4, 24, [](int, int) { return RGB(1, 2, 3); });
  const Bytes tiffWith43 = {'I', 'I', 43, 0, 8, 0, 0, 0};
  auto nothing = [](const std::string&) {};
  const RefusalCase cases[] = {
      {"fehlt.bmp", nothing, TImageReader::None, kErrNoFile, "no such file",
       "Datei nicht gefunden"},
      {"", nothing, TImageReader::None, kErrNoFile, "no such file", "Datei nicht gefunden"},
      {"ordner.bmp", [](const std::string& p) { std::filesystem::create_directory(p); },
       TImageReader::None, kErrDirectory, "is a directory", "ist ein Ordner"},
      // Read, a FIFO would wait for a writer for ever.
      {"rohr.bmp", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
       TImageReader::None, kErrNotRegular, "not a regular file", "keine gewöhnliche Datei"},
      {"notiz.txt", File(Bytes{'B', 'i', 'l', 'd', '\n'}), TImageReader::None, kErrNoReader, "no reader for this file name",
       "kein unterstützter Bildtyp im Dateinamen"},
#ifdef QUORIN_METAFILES
      {"bild.wmf", File(bmp), TImageReader::Metafile, kErrSignature, "not a readable metafile",
       "keine lesbare Metadatei"},
#else
      {"bild.wmf", File(bmp), TImageReader::Metafile, kErrNoReader,
       "metafiles are not read in this build", "Metadateien werden in dieser Fassung nicht gelesen"},
#endif
      {"kurz.bmp", File(Cut(bmp, 60)), TImageReader::Bmp, kErrShortRead, "truncated",
       "Datei ist unvollständig"},
      {"ebenen.bmp", File(WithByte(bmp, 26, 2)), TImageReader::Bmp, kErrVariant,
       "unsupported variant: plane count", "nicht unterstützte Variante: Ebenenzahl"},
      {"bmp.gif", File(bmp), TImageReader::Gif, kErrSignature, "not a GIF file",
       "keine GIF-Datei"},
      {"bmp.png", File(bmp), TImageReader::Png, kErrSignature, "not a PNG file",
       "keine PNG-Datei"},
      {"leer.gif", File(Bytes{'G', 'I', 'F', '8', '9', 'a', 4, 0, 2, 0, 0, 0, 0, ';'}),
       TImageReader::Gif, kErrGifNoImage, "no image in the file", "kein Bild in der Datei"},
      {"43.tif", File(tiffWith43), TImageReader::Tiff, kErrSignature, "not a TIFF file",
       "keine TIFF-Datei"},
      {"im.tif", File(WithByte(tiffWith43, 1, 'M')), TImageReader::Tiff, kErrTiffByteOrder,
       "not a TIFF file (no byte order mark)", "keine TIFF-Datei (keine Bytereihenfolge)"},
      {"karte.tga", File(TargaWith16BitMap()), TImageReader::Targa, kErrTgaMapEntrySize,
       "unsupported variant: colour map entries not 24-bit",
       "nicht unterstützte Variante: Farbtabelleneinträge nicht 24 Bit"},
      {"zwei.pcx", File(PcxOfTwoBitsInOnePlane()), TImageReader::Pcx, kErrPcxLayout,
       "unsupported variant: bits per pixel and planes",
       "nicht unterstützte Variante: Bits pro Pixel und Ebenen"},
      {"null.pcd", File(Bytes(3000)), TImageReader::PhotoCd, kErrSignature,
       "not a Photo CD file", "keine Photo-CD-Datei"},
      {"bmp.jpg", File(bmp), TImageReader::Jpeg, kErrSignature, "not a JPEG file",
       "keine JPEG-Datei"},
      {"leer.jpg", File({}), TImageReader::Jpeg, kErrShortRead, "truncated",
       "Datei ist unvollständig"},
      {"cmyk.jpg", File(Jpeg(4, JCS_CMYK)), TImageReader::Jpeg, kErrVariant,
       "unsupported variant: colour space or sample precision",
       "nicht unterstützte Variante: Farbraum oder Abtastgenauigkeit"},
  };
  TempDir dir;
  const std::size_t before = GlobalLiveBlocks();
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = *c.name ? dir.File(c.name) : "";
    c.make(path);
    TLoadRefusal refusal;
    EXPECT_EQ(LoadImageFile(path.c_str(), &refusal), nullptr);
    EXPECT_EQ(refusal.Reader, c.reader);
    EXPECT_EQ(refusal.Code, c.code);
    EXPECT_EQ(ResultCodeText(refusal.Reader, refusal.Code, TTextLanguage::English), c.english);
    EXPECT_EQ(ResultCodeText(refusal.Reader, refusal.Code, TTextLanguage::German), c.german);
  }
  EXPECT_EQ(GlobalLiveBlocks(), before);
  // A file that loads leaves no reason behind from an earlier call.
  TLoadRefusal refusal{TImageReader::Gif, kErrCorrupt};
  File(bmp)(dir.File("bild.bmp"));
  DibHandle dib(LoadImageFile(dir.File("bild.bmp").c_str(), &refusal));
  EXPECT_TRUE(dib);
  EXPECT_EQ(refusal.Code, kOk);
}

Bytes Fixture(const char* file) { return ReadFileBytes(TestDataDir() + "/" + file); }

// A name that matches no row goes to the reader whose signature the file
// starts with, and fares there as under its own type's name; a name that
// matches a row goes to that row's reader whatever the file holds.
TEST(LoadImageFile, NamesThatMatchNoTypeGoByTheFirstBytes) {
  const Bytes bmp = MakeBmp(3, 2, 24, [](int x, int) { return RGB(x, 2, 3); });
  const struct {
    const char* name;
    const char* typed;  // the same file under a name of its type
    Bytes content;
  } cases[] = {
      {"foto.jpeg", "foto.jpg", Fixture("jpeg/baseline.jpg")},
      {"foto.jpe", "foto.jpg", Fixture("jpeg/baseline.jpg")},
      {"foto.jfif", "foto.jpg", Fixture("jpeg/baseline.jpg")},
      {"bild", "bild.bmp", bmp},
      {"bild.webp", "bild.gif", Fixture("gif/interlaced.gif")},
      {"scan", "scan.tif", Fixture("tiff/grey8.tif")},
      {"scan-mm", "scan-mm.tif", Bytes{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0}},
      {"grafik", "grafik.png", Fixture("png/rgba8.png")},
      {"foto", "foto.pcd", Fixture("pcd/ramps.pcd")},
#ifdef QUORIN_METAFILES
      {"zeichnung", "zeichnung.emf",
       Emf(2646, 2643, {EmfRecord(39 /* create brush */, {1, 0, 0x0000FF, 0}),
                        EmfRecord(37 /* select */, {1}),
                        EmfRecord(43 /* rectangle */, {10, 10, 50, 50})})},
      {"plan", "plan.wmf", Wmf({WmfRecord(0x041B /* rectangle */, {50, 50, 10, 10})})},
      {"plan-apm", "plan-apm.wmf",
       Placeable(0, 0, 100, 100, 1440, Wmf({WmfRecord(0x041B, {50, 50, 10, 10})}))},
#endif
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(dir.File(c.name), c.content);
    WriteFileBytes(dir.File(c.typed), c.content);
    TLoadRefusal named, typed;
    DibHandle byContent(LoadImageFile(dir.File(c.name).c_str(), &named));
    DibHandle byName(LoadImageFile(dir.File(c.typed).c_str(), &typed));
    EXPECT_NE(typed.Reader, TImageReader::None);
    EXPECT_EQ(named.Reader, typed.Reader);
    EXPECT_EQ(named.Code, typed.Code);
    ASSERT_EQ(bool(byContent), bool(byName));
    if (byName) {
      EXPECT_EQ(PixelDigest(byContent), PixelDigest(byName));
    }
  }
  // The files load (the MM header alone is refused by the TIFF reader).
  for (const auto& c : cases) {
    if (std::string(c.name) == "scan-mm") continue;
    EXPECT_TRUE(DibHandle(LoadImageFile(dir.File(c.name).c_str()))) << c.name;
  }
}

constexpr int kCannotDropRights = 255;

// The loader's refusal code for path as a user without root's rights sees
// it: as root the load runs in a child process that gives them up first.
int RefusalWithoutRootRights(const std::string& path) {
  auto load = [&path] {
    TLoadRefusal refusal;
    DibHandle dib(LoadImageFile(path.c_str(), &refusal));
    return dib ? -1 : refusal.Code;
  };
  if (geteuid() != 0) return load();
  pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(kCannotDropRights);
    _exit(load());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(LoadImageFile, SaysWhenTheUserMayNotReadTheFile) {
  TempDir dir;
  const std::string path = dir.File("geheim.bmp");
  WriteFileBytes(path, MakeBmp(2, 2, 24, [](int, int) { return RGB(1, 2, 3); }));
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  const int code = RefusalWithoutRootRights(path);
  if (code == kCannotDropRights) GTEST_SKIP() << "root's rights cannot be given up here";
  EXPECT_EQ(code, kErrPermission);
  EXPECT_EQ(ResultCodeText(TImageReader::None, kErrPermission, TTextLanguage::English),
            "permission denied");
  EXPECT_EQ(ResultCodeText(TImageReader::None, kErrPermission, TTextLanguage::German),
            "keine Leseberechtigung");
}

// Each type reaches its reader through the loader.
TEST(LoadImageFile, EveryFormatReachesItsReader) {
  SKIP_WITHOUT_CORPUS();
  const std::pair<const char*, int> cases[] = {
      {"bmp/pillow/hopper.bmp", 128}, {"gif/pillow/hopper.gif", 128},
      {"tif/pillow/hopper.tif", 128}, {"jpg/pillow/hopper.jpg", 128},
      {"tga/gbm/g24.tga", 127}, {"pcx/generated/rose_24bit_3planes.pcx", 70},
      {"pcd/pillow/hopper.pcd", 768},
  };
  for (auto [file, width] : cases) {
    DibHandle dib(LoadImageFile((CorpusDir() + "/" + file).c_str()));
    ASSERT_TRUE(dib) << file;
    EXPECT_EQ(dib.Header().biWidth, width) << file;
  }
}

// The digests in the readers' tables are worth only what the decodes are:
// every fixture must look to ImageMagick as it looks to us: JPEG within the
// rounding two IDCTs may differ by, TIFF within the rounding of a 16-bit
// colour map to 8 bits (ImageMagick rounds, we take the high byte).
TEST(Fixtures, EveryFixtureMatchesImageMagick) {
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  int compared = 0;
  for (const char* format : {"bmp", "gif", "jpeg", "pcx", "tga", "tiff"}) {
    for (const fs::path& file : FixtureFiles(format)) {
      SCOPED_TRACE(file.string());
      DibHandle dib(LoadImageFile(file.c_str()));
      ASSERT_TRUE(dib);
      Bytes ours = DibRgb(dib), theirs = ImageMagickPixels(file.string());
      ASSERT_EQ(ours.size(), theirs.size());
      const std::string name = format;
      const int tolerance = name == "jpeg" ? 2 : name == "tiff" ? 1 : 0;
      for (std::size_t i = 0; i < ours.size(); ++i)
        ASSERT_LE(std::abs(int(ours[i]) - int(theirs[i])), tolerance) << "byte " << i;
      ++compared;
    }
  }
  EXPECT_GT(compared, 20);
}

// Any allocation a load makes may fail (the DIB, scratch rows, read
// buffers, decode blocks): the load then gives the memory code and leaves no
// block behind, never a picture with parts missing.
TEST(Fixtures, AFailedAllocationGivesTheMemoryCodeOrTheWholePicture) {
  for (const char* format : {"bmp", "gif", "jpeg", "pcx", "png", "tga", "tiff"}) {
    for (const fs::path& file : FixtureFiles(format)) {
      SCOPED_TRACE(file.string());
      DibHandle whole(LoadImageFile(file.c_str()));
      ASSERT_TRUE(whole);
      for (int nth = 1;; ++nth) {
        ASSERT_LT(nth, 16) << "a load that never ends in success";
        const std::size_t blocks = GlobalLiveBlocks();
        TLoadRefusal refusal;
        GlobalFailAllocation(nth);
        DibHandle dib(LoadImageFile(file.c_str(), &refusal));
        GlobalFailAllocation(0);
        if (dib) {
          EXPECT_EQ(PixelDigest(dib), PixelDigest(whole)) << "allocation " << nth;
          break;
        }
        EXPECT_EQ(refusal.Code, kErrMemory) << "allocation " << nth;
        EXPECT_EQ(GlobalLiveBlocks(), blocks) << "allocation " << nth;
      }
    }
  }
}

// How a load went in a child process, where a reader that asks for far too
// much memory shows in the peak without taking the test down with it.
struct ChildLoad {
  int status;  // the result code; 255 for a DIB or a leaked block, -1 for a crash
  long peakGrowthKb;  // peak resident memory of the child beyond this process's peak
};

ChildLoad LoadInChild(const std::string& path) {
  rusage self{};
  getrusage(RUSAGE_SELF, &self);
  pid_t pid = fork();
  if (pid == 0) {
    std::size_t before = GlobalLiveBlocks();
    TLoadRefusal refusal;
    HGLOBAL dib = LoadImageFile(path.c_str(), &refusal);
    _exit(dib || GlobalLiveBlocks() != before ? 255 : refusal.Code);
  }
  int status = 0;
  rusage child{};
  if (pid < 0 || wait4(pid, &status, 0, &child) != pid) return {-1, 0};
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, child.ru_maxrss - self.ru_maxrss};
}

// Files that once crashed, hung or blew up the memory of a reader, kept in
// tests/data/<format>/crashers/: each gives a result code, leaves no block
// behind, and is refused before anything large is allocated.
TEST(Crashers, EveryFileFailsCleanly) {
  std::vector<fs::path> files;
  for (const auto& format : fs::directory_iterator(TestDataDir())) {
    auto found = FilesUnder(format.path() / "crashers");
    files.insert(files.end(), found.begin(), found.end());
  }
  ASSERT_FALSE(files.empty());
  for (const fs::path& file : files) {
    ChildLoad load = LoadInChild(file.string());
    EXPECT_TRUE(load.status > 0 && load.status < 255) << file << ": " << load.status;
    EXPECT_LT(load.peakGrowthKb, 256 * 1024) << file;
  }
}
}  // namespace
