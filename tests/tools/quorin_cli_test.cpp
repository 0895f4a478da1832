// quorin-cli as scripts use it: run the real program, check its output,
// files and exit status.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "imagelib/loader.h"
#include "tests/support/file_test_helpers.h"
#include "tests/support/fixture_table.h"
#include "tests/support/test_support.h"

namespace {
// Puts the program's path first as argv[0]; RunCommand gives back the exit status with standard
// output and error as text.
CommandResult Cli(std::vector<std::string> args) {
  args.insert(args.begin(), QUORIN_CLI);
  return RunCommand(args);
}

class QuorinCli : public ::testing::Test {
 protected:
  // rect.bmp is 24-bit and 300 x 200, as the info test prints; rect8.bmp is the 8-bit form several
  // tests read.
  void SetUp() override {
    WriteFileBytes(Image(), MakeRedRectangleBmp());
    WriteFileBytes(dir.File("rect8.bmp"), MakeRedRectangleBmp(8));
  }
  std::string Image() const { return dir.File("rect.bmp"); }
  TempDir dir;
};

TEST_F(QuorinCli, TracesTheRectangleOrItsSurroundDependingOnTheKey) {
  // points is the contour length: 36 is the edge of the 10 x 10 red block (4 * 10 - 4), 996 the
  // edge of the whole 300 x 200 picture (2 * 500 - 4), traced once red is the key; --pick 15,10
  // lands in the block, --pick 0,0 matches the default.
  struct Case {
    std::vector<std::string> keyArgs;
    std::string image;
    int points;
  } cases[] = {
      {{}, "rect.bmp", 36},
      {{"--key", "#ff0000"}, "rect.bmp", 996},
      {{"--key", "255,0,0"}, "rect8.bmp", 996},
      {{"--pick", "15,10"}, "rect.bmp", 996},
      {{"--pick", "15,10"}, "rect8.bmp", 996},
      {{"--pick", "0,0"}, "rect8.bmp", 36},
  };
  for (const Case& c : cases) {
    // Every case writes to the same -o name, and "out" gains the .QuorinDaten extension.
    std::vector<std::string> args = {"trace", dir.File(c.image), "-o", dir.File("out")};
    args.insert(args.end(), c.keyArgs.begin(), c.keyArgs.end());
    CommandResult r = Cli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // With one image the output is two lines, the point count and then the file.
    EXPECT_EQ(r.out, "points=" + std::to_string(c.points) + "\nfile=" +
                         dir.File("out.QuorinDaten") + "\n");
    // A contour file is 14 header bytes and 8 bytes per point: 14 + 8 * 36 = 302 for the block.
    EXPECT_EQ(ReadFileBytes(dir.File("out.QuorinDaten")).size(), 14u + 8u * c.points);
  }
}

TEST_F(QuorinCli, TargetDefaultsToTheImageNameWithTheContourExtension) {
  CommandResult r = Cli({"trace", Image()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(dir.File("rect.QuorinDaten")));
  // This name already holds the extension in lower case, followed by .v2, and is written as given,
  // with nothing added.
  r = Cli({"trace", Image(), "-o", dir.File("keep.quorindaten.v2")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(dir.File("keep.quorindaten.v2")));
}

TEST_F(QuorinCli, ShowPrintsThePolygonAndWritesSvg) {
  ASSERT_EQ(Cli({"trace", Image(), "-o", dir.File("c")}).status, 0);
  CommandResult r = Cli({"show", dir.File("c.QuorinDaten"), "--svg", dir.File("c.svg")});
  ASSERT_EQ(r.status, 0) << r.err;
  // The first 48 characters: size, count, then points in file order, starting along the block's
  // top row at y = 5.
  EXPECT_EQ(r.out.substr(0, 48), "width=300\nheight=200\ncount=36\n10 5\n11 5\n12 5\n13 ");
  Bytes svg = ReadFileBytes(dir.File("c.svg"));
  std::string text(svg.begin(), svg.end());
  EXPECT_NE(text.find("width=\"300\" height=\"200\""), std::string::npos);
  // show draws through the pixels 10 to 19 rather than along their edges, and the 36 points merge
  // into the block's four corners.
  EXPECT_NE(text.find("d=\"M10 5 L19 5 L19 14 L10 14 Z\""), std::string::npos);
}

TEST_F(QuorinCli, RefusesToWriteTheContourOverItsOwnImage) {
  const std::string photo = dir.File("photo.quorindaten.bmp");
  WriteFileBytes(photo, MakeRedRectangleBmp());
  // A hard link and a symbolic link reach photo's bytes under other names, so a check that
  // compares names alone would let them through.
  ASSERT_EQ(::link(photo.c_str(), dir.File("second-name.QuorinDaten").c_str()), 0);
  std::filesystem::create_symlink(photo, dir.File("link.QuorinDaten"));
  const std::vector<std::string> cases[] = {
      {"trace", photo},  // the name already holds ".QuorinDaten"
      {"trace", photo, "-o", photo},
      {"trace", photo, "-o", dir.File("second-name.QuorinDaten")},
      {"trace", photo, "-o", dir.File("link.QuorinDaten")},
  };
  // Each attempt ends with status 3 and photo's bytes unchanged.
  for (const auto& args : cases) {
    CommandResult r = Cli(args);
    EXPECT_EQ(r.status, 3) << args.back();
    EXPECT_NE(r.err.find("is the input image itself"), std::string::npos) << r.err;
    EXPECT_TRUE(ReadFileBytes(photo) == MakeRedRectangleBmp()) << args.back();
  }
}

TEST_F(QuorinCli, RefusesAPointCountTheFileCannotHoldBeforeReadingAnyPoint) {
  // 4 GiB, sparse: room for 2^29 - 2 points after the header, not 2^29.
  const std::string path = dir.File("huge.QuorinDaten");
  WriteFileBytes(path, Bytes{'Q', 'U', 'O', 'R', 'I', 'N', 1, 0, 1, 0, 0, 0, 0, 0x20});
  // (2^32 - 14) / 8 = 536870910.25, so 2^29 - 2 whole points fit after the header.
  std::filesystem::resize_file(path, std::uintmax_t(1) << 32);
  CommandResult r = Cli({"show", path});
  EXPECT_EQ(r.status, 1);
  // Empty standard output shows the count is checked before the first point is printed.
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("shorter than its point count"), std::string::npos) << r.err;
}

// quorin-cli with its output on a pipe, so a test can read the first lines
// and look at the running program.
class RunningCli {
 public:
  // pipe2 with O_CLOEXEC keeps both pipe ends out of the child, while adddup2 puts a copy of the
  // write end at descriptor 1, which exec keeps; if pipe2 fails, Out and Pid stay -1.
  explicit RunningCli(const std::vector<std::string>& args) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    Out = ends[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    std::vector<char*> argv = {const_cast<char*>(QUORIN_CLI)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // A failed spawn leaves Pid at -1, so the destructor sends no signal.
    if (posix_spawn(&Pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) Pid = -1;
    // The parent closes its write end next, so once the child exits read sees end of file instead
    // of waiting.
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
  }
  // The child is killed and reaped, as a test reads only the start of the output and the program
  // may still be running, blocked on a full pipe.
  ~RunningCli() {
    if (Pid > 0) {
      ::kill(Pid, SIGKILL);
      ::waitpid(Pid, nullptr, 0);
    }
    if (Out >= 0) ::close(Out);
  }
  // The first size bytes of the output ("" when it ends before).
  std::string Read(std::size_t size) const {
    // A pipe may hand over fewer bytes per call, so reads repeat until size bytes have arrived;
    // end of output or an error yields "".
    std::string text(size, '\0');
    std::size_t got = 0;
    while (got < size) {
      const long n = ::read(Out, text.data() + got, size - got);
      if (n <= 0) return "";
      got += std::size_t(n);
    }
    return text;
  }
  // The program's peak resident memory so far, in KiB (0 when unknown).
  long PeakKiB() const {
    // VmHWM in /proc/<pid>/status is the peak resident set in kB, and std::stol skips the spaces
    // after the label; with Pid -1 the file does not open and 0 comes back.
    std::ifstream status("/proc/" + std::to_string(Pid) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
  }

 private:
  pid_t Pid = -1;
  int Out = -1;
};

TEST_F(QuorinCli, ShowPrintsPointsAsItReadsThem) {
  // 2^25 points, 256 MiB of them (a sparse file): held at once, they would
  // be the program's largest part by far.
  const std::string path = dir.File("long.QuorinDaten");
  WriteFileBytes(path, Bytes{'Q', 'U', 'O', 'R', 'I', 'N', 1, 0, 1, 0, 0, 0, 0, 2});
  // 14 + 2^28 bytes hold 2^28 / 8 = 2^25 points, all zero bytes, which show prints as "0 0".
  std::filesystem::resize_file(path, 14 + (std::uintmax_t(1) << 28));
  const std::vector<std::string> cases[] = {
      {"show", path},
      {"show", path, "--svg", dir.File("long.svg")},
  };
  for (const auto& args : cases) {
    RunningCli show(args);
    // The rest of the 2^25 lines far exceeds what an unread pipe holds, so the program is still
    // running, mid-output, when its peak is read.
    EXPECT_EQ(show.Read(36), "width=1\nheight=1\ncount=33554432\n0 0\n");
    EXPECT_GT(show.PeakKiB(), 0);
    // 64 MiB is a quarter of the 256 MiB the points take.
    EXPECT_LT(show.PeakKiB(), 64 * 1024) << args.back();
  }
  // Ended half-way, the SVG left nothing behind.
  EXPECT_EQ(Entries(dir.Path()),
            (std::vector<std::string>{"long.QuorinDaten", "rect.bmp", "rect8.bmp"}));
}

// Peak resident memory of a whole quorin-cli run in KiB, its output going to
// the file output; -1 when it failed. Forked, not spawned: a child that
// shares our memory until its exec would start its high-water mark at ours.
long PeakKiBOfRun(std::vector<std::string> args, const std::string& output) {
  // argv[0] is the full path, as execv does not search PATH.
  args.insert(args.begin(), QUORIN_CLI);
  std::vector<char*> argv;
  // args is a copy taken by value, so data() gives the writable char* that execv's argument array
  // holds.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // O_CLOEXEC keeps the file out of the program except as descriptor 1, which dup2 creates without
  // the flag.
  const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) return -1;
  const pid_t child = ::fork();
  // In the child: output to the file, then exec; 127 is reached only when exec fails and then
  // counts as a failed run.
  if (child == 0) {
    ::dup2(out, 1);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out);
  int status = 0;
  rusage usage{};
  // wait4 returns the child's own resource use; a signal or any non-zero exit status gives -1.
  if (child < 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    return -1;
  // On Linux ru_maxrss is in kilobytes.
  return usage.ru_maxrss;
}

TEST_F(QuorinCli, TraceMemoryIsImageAndMaskButNotTheRoomForEveryPoint) {
  // A 16-megapixel 8-bit picture: the polygon could need 8 bytes per pixel,
  // 128 MiB, but its few thousand points fill a handful of pages.
  constexpr int kSide = 4096;
  // A disc of radius kSide / 3 (dx² + dy² < kSide² / 9), index 1 in black on index 0 in white.
  WriteFileBytes(dir.File("disc.bmp"),
                 MakeBmp(kSide, kSide, 8,
                         [](int x, int y) {
                           const int dx = x - kSide / 2, dy = y - kSide / 2;
                           return std::uint32_t(dx * dx + dy * dy < kSide * kSide / 9 ? 1 : 0);
                         },
                         {RGB(255, 255, 255), RGB(0, 0, 0)}));
  // Two bytes per pixel, one for the 8-bit image and one for the mask: 2 * 4096 * 4096 / 1024 =
  // 32768 KiB.
  const long imageAndMaskKiB = 2L * kSide * kSide / 1024;
  const long peak = PeakKiBOfRun({"trace", dir.File("disc.bmp"), "-o", dir.File("disc")},
                                 dir.File("out.txt"));
  // The bound adds 48 MiB for code and libraries; 128 MiB held for every possible point would
  // exceed it.
  ASSERT_GT(peak, 0);
  // The rest is the program itself and the libraries it loads.
  EXPECT_LT(peak, imageAndMaskKiB + 48 * 1024);
}

// --max-pixels, before or after the command's own arguments, refuses larger
// images as too large; the 300 x 200 rectangle has 60000 pixels.
TEST_F(QuorinCli, MaxPixelsRefusesLargerImages) {
  // An empty errPart matches any error text, as find("") returns 0, so the accepted cases check
  // only the status.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string errPart;
  } cases[] = {
      {{"--max-pixels", "60000", "info", Image()}, 0, ""},
      {{"--max-pixels", "59999", "info", Image()}, 1, "image too large"},
      {{"info", Image(), "--max-pixels=59999"}, 1, "image too large"},
      {{"trace", Image(), "--max-pixels", "59999", "-o", dir.File("t")}, 1, "image too large"},
      {{"trace", Image(), "--max-pixels", "60000", "-o", dir.File("t")}, 0, ""},
      {{"--max-pixels", "0", "info", Image()}, 2, "bad number '0' for --max-pixels"},
      {{"--max-pixels", "-5", "info", Image()}, 2, "bad number"},
      {{"--max-pixels=6e4", "info", Image()}, 2, "bad number"},
      {{"--max-pixels", "18446744073709551616", "info", Image()}, 2, "bad number"},  // 2^64
      {{"info", Image(), "--max-pixels"}, 2, "--max-pixels needs a number"},
  };
  // 60000 equals the pixel count and passes, 59999 refuses with status 1, whether the option comes
  // before the command, after it or as --max-pixels=; 6e4 is not accepted and 2^64 does not fit 64
  // bits.
  for (const Case& c : cases) {
    CommandResult r = Cli(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args[1] << ": " << r.err;
    EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
  }
}

TEST_F(QuorinCli, AllKeyImageWritesAnEmptyFileAndWarns) {
  // Every pixel of this 24-bit picture is white, so no object is found.
  WriteFileBytes(dir.File("white.bmp"),
                 MakeBmp(5, 5, 24, [](int, int) { return RGB(255, 255, 255); }));
  CommandResult r = Cli({"trace", dir.File("white.bmp")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(0, 9), "points=0\n");
  EXPECT_NE(r.err.find("no contour"), std::string::npos);
  // Still status 0, with a warning on standard error and a file of only the 14 header bytes.
  EXPECT_EQ(ReadFileBytes(dir.File("white.QuorinDaten")).size(), 14u);
}

TEST_F(QuorinCli, ExitStatusSaysWhatWentWrong) {
  // A 4-bit picture, which trace refuses with status 1.
  WriteFileBytes(dir.File("four.bmp"), MakeBmp(4, 4, 4, [](int, int) { return 1u; },
                                               std::vector<COLORREF>(16, RGB(255, 0, 0))));
  // 14 bytes, a header with no points behind it, which show must refuse rather than read past the
  // end.
  WriteFileBytes(dir.File("junk.QuorinDaten"), Bytes{'Q', 'U', 'O', 'R', 'I', 'N', 1, 0, 1, 0, 9, 0, 0, 0});
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string errPart;
  } cases[] = {
      {{}, 2, "Usage:"},
      {{"trace"}, 2, "Usage:"},
      {{"trace", Image(), "--key", "red"}, 2, "bad colour"},
      {{"trace", Image(), "--key", "#ff0000", "--pick", "1,1"}, 2, "Usage:"},
      {{"frobnicate", Image()}, 2, "Usage:"},
      {{"info", dir.File("missing.bmp")}, 1, "missing.bmp"},
      {{"trace", dir.File("four.bmp")}, 1, "Es werden nur True Color oder 256-Farben-Bilder unterstützt"},
      {{"trace", Image(), "--pick", "300,0"}, 1, "outside"},
      {{"show", dir.File("junk.QuorinDaten")}, 1, "shorter than its point count"},
      {{"show", Image()}, 1, "QUORIN"},
      {{"trace", Image(), "-o", dir.File("no/such/dir/x")}, 3, "no/such/dir/x.QuorinDaten"},
      {{"decode", Image(), dir.File("no/such/dir/x.bmp")}, 3, "x.bmp"},
  };
  // --key with --pick prints the usage here; a BMP given to show is refused with a message naming
  // QUORIN.
  for (const Case& c : cases) {
    CommandResult r = Cli(c.args);
    EXPECT_EQ(r.status, c.status) << (c.args.empty() ? "" : c.args[0]) << ": " << r.err;
    EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
  }
}

// A file that does not load is named with the reason, in one line.
TEST_F(QuorinCli, SaysWhyAnImageIsRefused) {
  // A directory with an image's name, a text file with no image type, and rect.bmp cut to its
  // first 1000 bytes.
  std::filesystem::create_directory(dir.File("ordner.bmp"));
  WriteFileBytes(dir.File("notiz.txt"), Bytes{'B', 'i', 'l', 'd', '\n'});
  Bytes cut = MakeRedRectangleBmp();
  cut.resize(1000);
  WriteFileBytes(dir.File("kurz.bmp"), cut);
  const std::pair<std::string, std::string> cases[] = {
      {"fehlt.bmp", "no such file"},
      {"ordner.bmp", "is a directory"},
      {"notiz.txt", "no reader for this file name"},
      {"kurz.bmp", "truncated"},
  };
  for (const auto& [name, reason] : cases) {
    for (const char* command : {"info", "trace"}) {
      CommandResult r = Cli({command, dir.File(name)});
      EXPECT_EQ(r.status, 1) << command << " " << name;
      // The whole error output is one line, program name, path and reason, for info and trace
      // alike.
      EXPECT_EQ(r.err, "quorin-cli: " + dir.File(name) + ": " + reason + "\n");
    }
  }
}

TEST_F(QuorinCli, InfoAndDecodeDescribeThePackedDib) {
  CommandResult r = Cli({"info", Image()});
  ASSERT_EQ(r.status, 0) << r.err;
  // sizeimage 180000 is 300 * 200 * 3, rows of 900 bytes that need no padding.
  EXPECT_EQ(r.out,
            "width=300\nheight=200\nbitcount=24\ncompression=0\nclrused=0\nsizeimage=180000\n"
            "xppm=2953\nyppm=2953\n");
  r = Cli({"decode", dir.File("rect8.bmp"), dir.File("d.bmp")});
  ASSERT_EQ(r.status, 0) << r.err;
  Bytes written = ReadFileBytes(dir.File("d.bmp"));
  // 14 file header + 40 info header + a two-entry table at 4 bytes each + 200 rows of 300 bytes,
  // already a multiple of 4.
  ASSERT_EQ(written.size(), 14u + 40 + 2 * 4 + 300 * 200);
  // bfOffBits points at the rows behind the two-entry table, so other
  // programs read the file right.
  EXPECT_EQ(written[10] | written[11] << 8, 54 + 2 * 4);
}
// decode writes PNG for .png in any letter case; what it writes loads back
// as the same picture, 8-bit images keeping their table.
TEST_F(QuorinCli, DecodeToPngLoadsBackAsTheSamePicture) {
  // Each depth is written under a lower-case and an upper-case name; both must carry the PNG
  // signature.
  for (const char* image : {"rect.bmp", "rect8.bmp"}) {
    for (const char* out : {"d.png", "D.PNG"}) {
      SCOPED_TRACE(std::string(image) + " -> " + out);
      CommandResult r = Cli({"decode", dir.File(image), dir.File(out)});
      ASSERT_EQ(r.status, 0) << r.err;
      const Bytes written = ReadFileBytes(dir.File(out));
      ASSERT_GE(written.size(), 8u);
      EXPECT_EQ(Bytes(written.begin(), written.begin() + 8),
                (Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
      // Loading both files back lets bit count and colours be compared; the 8-bit picture must
      // stay 8-bit.
      DibHandle original(LoadImageFile(dir.File(image).c_str()));
      DibHandle back(LoadImageFile(dir.File(out).c_str()));
      ASSERT_TRUE(back);
      EXPECT_EQ(back.Header().biBitCount, original.Header().biBitCount);
      EXPECT_EQ(DibRgb(back), DibRgb(original));
    }
  }
}

TEST_F(QuorinCli, DecodeRefusesOtherOutputTypesAndWritesNothing) {
  // .gif and a name ending in .png.txt are refused too, with status 2.
  for (const char* out : {"x.xyz", "x.gif", "x.png.txt"}) {
    SCOPED_TRACE(out);
    CommandResult r = Cli({"decode", Image(), dir.File(out)});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(dir.File(out) + ": decode writes .bmp or .png files only"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.File(out)));
  }
  // Only rect.bmp and rect8.bmp remain: nothing was created for any refused name.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                          std::filesystem::directory_iterator()),
            2);  // the two images the fixture wrote
}

// A name without a known type is read by its first bytes; a known type goes
// to its own reader, whatever the file holds.
TEST_F(QuorinCli, ImagesAreReadByContentWhenTheNameSaysNothing) {
  // foto.jpeg holds BMP bytes, ohne a PNG without extension, bmp.gif BMP bytes behind a GIF name.
  const Bytes bmp = ReadFileBytes(Image());
  WriteFileBytes(dir.File("foto.jpeg"), bmp);
  WriteFileBytes(dir.File("ohne"), ReadFileBytes(TestDataDir() + "/png/rgba8.png"));
  WriteFileBytes(dir.File("bmp.gif"), bmp);
  CommandResult r = Cli({"info", dir.File("foto.jpeg")});
  EXPECT_EQ(r.status, 0) << r.err;
  // The .jpeg name still loads as the BMP it holds.
  EXPECT_EQ(r.out.rfind("width=300\nheight=200\nbitcount=24\n", 0), 0u) << r.out;
  r = Cli({"info", dir.File("ohne")});
  EXPECT_EQ(r.status, 0) << r.err;
  // The RGBA PNG is reported as 24 bits per pixel.
  EXPECT_EQ(r.out.rfind("width=13\nheight=11\nbitcount=24\n", 0), 0u) << r.out;
  r = Cli({"info", dir.File("bmp.gif")});
  EXPECT_EQ(r.status, 1);
  // The .gif name goes to the GIF reader, which refuses the BMP bytes.
  EXPECT_NE(r.err.find("not a GIF file"), std::string::npos) << r.err;
}
}  // namespace
