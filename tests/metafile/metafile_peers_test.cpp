// The sample metafiles drawn by us, by libwmf and by LibreOffice agree in
// shape and colour on a coarse grid. Fonts and antialiasing differ between
// the three, so only where ink lies and what colour it has on average is
// compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

#include <QImage>
#include <QPainter>

#include "imagelib/loader.h"
#include "imagelib/metafile.h"
#include "platform/gdi/metafile.h"
#include "tests/support/imagemagick.h"
#include "tests/support/test_support.h"

namespace {
namespace fs = std::filesystem;

constexpr int kGrid = 12;

using Picture = MagickPicture;

const std::uint8_t* At(const Picture& p, int x, int y) {
  return p.rgb.data() + (std::size_t(y) * std::size_t(p.width) + std::size_t(x)) * 3;
}

Picture FromDib(const DibHandle& dib) {
  Picture p{dib.Header().biWidth, dib.Header().biHeight, {}};
  p.rgb.resize(std::size_t(p.width) * std::size_t(p.height) * 3);
  const std::size_t stride = (std::size_t(p.width) * 24 + 31) / 32 * 4;
  std::uint8_t* out = p.rgb.data();
  for (int y = 0; y < p.height; ++y) {
    const std::uint8_t* b = dib.Bits() + std::size_t(p.height - 1 - y) * stride;
    for (int x = 0; x < p.width; ++x, b += 3, out += 3) out[0] = b[2], out[1] = b[1], out[2] = b[0];
  }
  return p;
}

Picture FromImage(const QImage& image) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  Picture p{rgb.width(), rgb.height(), {}};
  const std::size_t row = std::size_t(p.width) * 3;
  for (int y = 0; y < p.height; ++y) p.rgb.insert(p.rgb.end(), rgb.constScanLine(y), rgb.constScanLine(y) + row);
  return p;
}

// How far a pixel is from white (0 to 765).
int Darkness(const std::uint8_t* p) { return 765 - (p[0] + p[1] + p[2]); }
bool Inked(const std::uint8_t* p) { return Darkness(p) > 96; }

// The part of a picture that is compared: left and top inside, right and
// bottom outside.
struct Box {
  int left, top, right, bottom;
};

Box Whole(const Picture& p) { return {0, 0, p.width, p.height}; }

// The smallest box around the ink; the whole picture when there is none.
Box InkBox(const Picture& p) {
  Box box{p.width, p.height, 0, 0};
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (Inked(At(p, x, y))) box = {std::min(box.left, x), std::min(box.top, y),
                                     std::max(box.right, x + 1), std::max(box.bottom, y + 1)};
  return box.left < box.right ? box : Whole(p);
}

// Which cells of a kGrid × kGrid grid over the box hold ink, and the mean
// colour of it.
struct Summary {
  std::vector<bool> inked = std::vector<bool>(kGrid * kGrid);
  double mean[3] = {0, 0, 0};
};

Summary Summarise(const Picture& p, const Box& box) {
  Summary s;
  std::uint64_t n = 0;
  const int width = box.right - box.left, height = box.bottom - box.top;
  for (int y = box.top; y < box.bottom; ++y)
    for (int x = box.left; x < box.right; ++x) {
      const std::uint8_t* c = At(p, x, y);
      if (!Inked(c)) continue;
      s.inked[std::size_t((y - box.top) * kGrid / height * kGrid + (x - box.left) * kGrid / width)] = true;
      // The colour only of strong ink: antialiased edges of text are grey.
      if (Darkness(c) <= 384) continue;
      for (int i = 0; i < 3; ++i) s.mean[i] += c[i];
      ++n;
    }
  for (double& m : s.mean) m = n ? m / double(n) : 255;
  return s;
}

// How well two pictures agree: cells inked in both over cells inked in
// either, and the largest difference of a channel of the mean ink colour.
struct Agreement {
  double overlap;
  double colour;
};

// With cropped, each picture is compared within the box of its own ink, for
// renderers that frame a picture their own way.
Agreement Compare(const Picture& ours, const Picture& theirs, bool cropped) {
  const Summary a = Summarise(ours, cropped ? InkBox(ours) : Whole(ours));
  const Summary b = Summarise(theirs, cropped ? InkBox(theirs) : Whole(theirs));
  int both = 0, either = 0;
  for (std::size_t i = 0; i < a.inked.size(); ++i) {
    both += a.inked[i] && b.inked[i];
    either += a.inked[i] || b.inked[i];
  }
  double colour = 0;
  for (int i = 0; i < 3; ++i) colour = std::max(colour, std::fabs(a.mean[i] - b.mean[i]));
  return {either ? double(both) / either : 1, colour};
}

enum class Kind { Enhanced, Placeable, Plain };

Kind KindOf(const Bytes& bytes) {
  if (bytes.size() >= 44 && bytes[40] == ' ' && bytes[41] == 'E' && bytes[42] == 'M' && bytes[43] == 'F')
    return Kind::Enhanced;
  if (bytes.size() >= 4 && bytes[0] == 0xD7 && bytes[1] == 0xCD && bytes[2] == 0xC6 && bytes[3] == 0x9A)
    return Kind::Placeable;
  return Kind::Plain;
}

// Every sample metafile that is meant to be drawn (not those in bad/).
std::vector<fs::path> CorpusMetafiles() {
  std::vector<fs::path> files;
  for (const char* folder : {"/emf", "/wmf"})
    for (const auto& path : FilesUnder(CorpusDir() + folder, {".emf", ".wmf"}))
      if (path.string().find("/bad/") == std::string::npos) files.push_back(path);
  return files;
}

// The A4 pages of the samples drawn at 1200 dpi take hundreds of megabytes
// at their own size (which another test checks); like LibreOffice, which
// draws them at 96 dpi, we play those onto a smaller picture of their shape.
constexpr double kMostPixels = 4e6;

Picture Ours(const fs::path& path) {
  const TWMF metafile(path.c_str());
  if (!metafile.Loaded) return {};
  const double pixels = double(metafile.PixelWidth) * metafile.PixelHeight;
  if (pixels <= kMostPixels) {
    DibHandle dib(LoadImageFile(path.c_str()));
    return dib ? FromDib(dib) : Picture{};
  }
  const double scale = std::sqrt(kMostPixels / pixels);
  QImage image(int(metafile.PixelWidth * scale), int(metafile.PixelHeight * scale), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  PlayEnhMetaFile(painter, metafile.Metafile, RECT{0, 0, image.width(), image.height()});
  painter.end();
  return FromImage(image);
}

void Record(const fs::path& path, const Agreement& agreement) {
  testing::Test::RecordProperty(path.filename().string(),
                                std::to_string(agreement.overlap) + " " + std::to_string(agreement.colour));
}
}  // namespace

// libwmf reads no enhanced metafiles. It maps a placeable file's box onto
// the picture as we do; for a plain file it makes up a frame of its own
// around what is drawn, so there each picture is compared within its ink.
TEST(MetafilePeers, WindowsMetafilesAgreeWithLibwmf) {
  SKIP_WITHOUT_CORPUS();
  const std::string wmf2gd = ProgramOnPath("wmf2gd");
  if (wmf2gd.empty() || !HaveImageMagick()) GTEST_SKIP() << "needs wmf2gd (libwmf-bin) and convert";
  // Measured over the placeable samples: shapes and pictures overlap in 0.9
  // to 1 of their cells; pages of text and formulas only in 0.68 to 0.86,
  // because the fonts that stand in for the files' own differ in width
  // (libwmf's as much as ours), and pens of width 1 come out one pixel wider
  // there (ant.wmf, 0.74). drawing.wmf draws a circle partly outside its own
  // window, which we cut off and libwmf frames anew (0.67).
  constexpr double kMinOverlap = 0.65;
  // The mean colour of strong ink differs by up to 11 of 255 on drawings and
  // up to 58 on text, whose strokes are one or two pixels wide and
  // antialiased there.
  constexpr double kMaxColourDistance = 64;
  TempDir dir;
  for (const auto& path : CorpusMetafiles()) {
    const Kind kind = KindOf(ReadFileBytes(path));
    if (kind == Kind::Enhanced) continue;
    SCOPED_TRACE(path.string());
    const Picture ours = Ours(path);
    ASSERT_GT(ours.width, 0);
    const std::string png = dir.File("peer.png");
    fs::remove(png);
    // libwmf gives up on some files it cannot draw; they have no second opinion.
    if (RunCommand({wmf2gd, "--maxwidth=" + std::to_string(ours.width),
                    "--maxheight=" + std::to_string(ours.height), "--maxsize", "-o", png,
                    path.string()})
            .status != 0)
      continue;
    const Picture theirs = ImageMagickPicture(png);
    ASSERT_GT(theirs.width, 0);
    const Agreement agreement = Compare(ours, theirs, kind == Kind::Plain);
    Record(path, agreement);
    if (path.filename() == "image129.wmf") continue;  // two glyphs in 25 x 41 pixels: all font
    EXPECT_GE(agreement.overlap, kMinOverlap);
    EXPECT_LE(agreement.colour, kMaxColourDistance);
  }
}

namespace {
// LibreOffice's pictures of the whole corpus, made once for the suite: one
// soffice run converts every file (it takes seconds to start), with a
// profile and home of its own in the suite's temporary folder.
class LibreOfficePeer : public testing::Test {
 public:
  static void SetUpTestSuite() {
    const std::string soffice = ProgramOnPath("soffice");
    if (CorpusDir().empty() || soffice.empty() || !HaveImageMagick()) return;
    Dir = std::make_unique<TempDir>();
    fs::create_directory(Dir->File("home"));
    fs::create_directory(Dir->File("links"));
    std::vector<std::string> argv = {ProgramOnPath("env"), "HOME=" + Dir->File("home"),
                                     "TMPDIR=" + Dir->Path(), soffice,
                                     "-env:UserInstallation=file://" + Dir->File("profile"),
                                     "--headless", "--convert-to", "png", "--outdir", Dir->File("png")};
    for (const auto& path : CorpusMetafiles()) {
      const std::string link = Dir->File("links/" + LinkName(path));
      fs::create_symlink(path, link);
      argv.push_back(link);
    }
    Outcome = RunCommand(argv);
  }
  static void TearDownTestSuite() { Dir.reset(); }

 protected:
  void SetUp() override {
    SKIP_WITHOUT_CORPUS();
    if (!Dir) GTEST_SKIP() << "needs soffice (libreoffice-draw-nogui) and convert";
    ASSERT_EQ(Outcome.status, 0) << Outcome.err;
  }
  // LibreOffice's picture of a sample file; width 0 when it made none.
  static Picture Theirs(const fs::path& path) {
    return ImageMagickPicture(Dir->File("png/" + fs::path(LinkName(path)).stem().string() + ".png"));
  }

 private:
  // Samples of the same name lie in different folders, and LibreOffice
  // names a picture after its file: each gets a name from its whole path.
  static std::string LinkName(const fs::path& path) {
    std::string name = fs::relative(path, CorpusDir()).string();
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
  }
  static inline std::unique_ptr<TempDir> Dir;
  static inline CommandResult Outcome;
};
}  // namespace

// LibreOffice lays each picture on a page of its own size, and stretches a
// plain file onto the whole page: each picture is compared within its ink.
TEST_F(LibreOfficePeer, EveryMetafileAgrees) {
  // Measured over the samples: drawings overlap in 0.85 to 1 of their cells;
  // pages of text and formulas in 0.72 to 0.96 (text.wmf 0.72), the fonts
  // standing in for the files' own being of other widths; the same page in
  // several mapping modes in 0.72 to 0.91, as its frame line, one pixel
  // wide, lies on our bitmap's edge or just past it by rounding.
  constexpr double kMinOverlap = 0.7;
  // Outlines one pixel wide are black with us and antialiased grey there;
  // where they are most of a picture's strong ink, as around a light fill,
  // the mean colours differ by 40 to 71 of 255 (test-023.emf 71, ant.wmf 64);
  // elsewhere by up to 28.
  constexpr double kMaxColourDistance = 75;
  struct Exception {
    const char* file;  // below the corpus folder
    double minOverlap;  // 0: not compared
    const char* why;
  };
  const Exception exceptions[] = {
      {"emf/libuemf/test_libuemf_p_ref.emf", 0, "EMF+ records only, which we pass over: blank"},
      {"emf/libemf2svg/test-183.emf", 0, "glyph-index text, which LibreOffice takes for characters"},
      {"emf/libemf2svg/test-182.emf", 0, "33 x 9 pixels: the grid is finer than the antialiasing"},
      {"wmf/libwmf/text.wmf", 0.6,
       "LibreOffice cuts the page off through the rotated red band, which the character "
       "spacing the file sets widens with us (0.65)"},
      {"wmf/wmfemfviewer/image129.wmf", 0.6, "two glyphs in 25 x 41 pixels: all font (0.62)"},
  };
  for (const auto& path : CorpusMetafiles()) {
    const std::string name = fs::relative(path, CorpusDir()).string();
    SCOPED_TRACE(name);
    const auto exception = std::find_if(std::begin(exceptions), std::end(exceptions),
                                        [&name](const Exception& e) { return name == e.file; });
    const bool excepted = exception != std::end(exceptions);
    if (excepted && exception->minOverlap == 0) continue;
    const Picture ours = Ours(path), theirs = Theirs(path);
    ASSERT_GT(ours.width, 0);
    ASSERT_GT(theirs.width, 0) << "LibreOffice made no picture";
    const Agreement agreement = Compare(ours, theirs, true);
    Record(path, agreement);
    EXPECT_GE(agreement.overlap, excepted ? exception->minOverlap : kMinOverlap) << (excepted ? exception->why : "");
    EXPECT_LE(agreement.colour, kMaxColourDistance);
  }
}
