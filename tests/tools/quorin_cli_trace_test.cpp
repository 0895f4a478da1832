// quorin-cli trace over several images, with a tolerance for the key colour,
// the choice of the largest object and outlines as SVG; and the conventions
// every command keeps (--help, --version, --opt=value, "-" for standard
// output).
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/file_test_helpers.h"
#include "tests/support/test_support.h"

namespace {
// Runs the program with args after its own path.
CommandResult Cli(std::vector<std::string> args) {
  args.insert(args.begin(), QUORIN_CLI);
  return RunCommand(args);
}

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The d attribute of the one path of an SVG text.
std::string PathOf(const std::string& svg) {
  // Takes the first d attribute; "(no path)" tells a missing path from an empty one, as the white
  // image gives d="".
  const std::size_t at = svg.find(" d=\"");
  if (at == std::string::npos) return "(no path)";
  // The length runs from after the opening quote up to the closing one.
  return svg.substr(at + 4, svg.find('"', at + 4) - at - 4);
}

// A picture of white with black where inside says.
Bytes Drawing(int width, int height, const std::function<bool(int, int)>& inside) {
  // 24 bits per pixel, so the key and fuzz comparisons see true colours.
  return MakeBmp(width, height, 24, [&](int x, int y) {
    return inside(x, y) ? RGB(0, 0, 0) : RGB(255, 255, 255);
  });
}

class QuorinCliTrace : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFileBytes(dir.File("rect.bmp"), MakeRedRectangleBmp());
    // 5 x 5, all white: traced, it gives no points and a contour file of 14 header bytes.
    WriteFileBytes(dir.File("white.bmp"), Drawing(5, 5, [](int, int) { return false; }));
  }
  TempDir dir;
};

TEST_F(QuorinCliTrace, SeveralImagesGiveOneContourFileAndLineEach) {
  std::filesystem::create_directory(dir.File("out"));
  // With -d every contour goes into DIR under its image's stem.
  CommandResult r = Cli({"trace", dir.File("rect.bmp"), dir.File("white.bmp"), "-d",
                         dir.File("out")});
  EXPECT_EQ(r.status, 0) << r.err;
  // With several images each gets one line, points and file joined by a space, unlike the two-line
  // output for one image.
  EXPECT_EQ(r.out, "points=36 file=" + dir.File("out/rect.QuorinDaten") + "\npoints=0 file=" +
                       dir.File("out/white.QuorinDaten") + "\n");
  EXPECT_EQ(ReadFileBytes(dir.File("out/rect.QuorinDaten")).size(), 14u + 8 * 36);
  EXPECT_EQ(ReadFileBytes(dir.File("out/white.QuorinDaten")).size(), 14u);
  // Without -d each contour file goes beside its image.
  r = Cli({"trace", dir.File("rect.bmp"), dir.File("white.bmp")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(dir.File("rect.QuorinDaten")));
  EXPECT_TRUE(std::filesystem::exists(dir.File("white.QuorinDaten")));
}

TEST_F(QuorinCliTrace, AFailingImageDoesNotStopTheOthersAndTheWorstStatusWins) {
  std::filesystem::create_directory(dir.File("out"));
  std::filesystem::create_directory(dir.File("sub"));
  // sub/rect.bmp is all white, so a contour from it over out/rect.QuorinDaten would leave only 14
  // bytes.
  WriteFileBytes(dir.File("sub/rect.bmp"), Drawing(5, 5, [](int, int) { return false; }));
  const std::string self = dir.File("self.quorindaten.bmp");
  WriteFileBytes(self, MakeRedRectangleBmp());
  // linesOut counts the images that succeeded, one line each; status is the worst one, 3 over 1.
  struct Case {
    std::vector<std::string> images;
    std::vector<std::string> options;
    int status;
    std::vector<std::string> errParts;
    std::size_t linesOut;
  } cases[] = {
      {{"missing.bmp", "rect.bmp"}, {"-d", dir.File("out")}, 1, {"missing.bmp: no such file"}, 1},
      // Both map to out/rect.QuorinDaten: the second is refused, the first kept.
      {{"rect.bmp", "sub/rect.bmp"}, {"-d", dir.File("out")}, 3,
       {"sub/rect.bmp: its contour file", "not replaced"}, 1},
      {{"self.quorindaten.bmp", "missing.bmp", "white.bmp"}, {}, 3,
       {"is the input image itself", "missing.bmp: no such file"}, 1},
  };
  for (const Case& c : cases) {
    // out is emptied before each case, so no contour from an earlier case meets the clash.
    std::filesystem::remove_all(dir.File("out"));
    std::filesystem::create_directory(dir.File("out"));
    std::vector<std::string> args = {"trace"};
    for (const std::string& image : c.images) args.push_back(dir.File(image));
    args.insert(args.end(), c.options.begin(), c.options.end());
    CommandResult r = Cli(args);
    EXPECT_EQ(r.status, c.status) << c.images[0] << ": " << r.err;
    for (const std::string& part : c.errParts)
      EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
    EXPECT_EQ(std::size_t(std::count(r.out.begin(), r.out.end(), '\n')), c.linesOut) << r.out;
  }
  // white.bmp, third in the last case and without -d, still got its file beside the image after
  // the two failures before it.
  EXPECT_EQ(ReadFileBytes(dir.File("white.QuorinDaten")).size(), 14u);
  // self.quorindaten.bmp maps to itself as target and must stay untouched.
  EXPECT_TRUE(ReadFileBytes(self) == MakeRedRectangleBmp());
  // The refused second rect.bmp left the first one's contour in place.
  Cli({"trace", dir.File("rect.bmp"), dir.File("sub/rect.bmp"), "-d", dir.File("out")});
  // The loop's last case emptied out, so the clash runs again here; 14 + 8 * 36 bytes show the
  // first image's contour stayed.
  EXPECT_EQ(ReadFileBytes(dir.File("out/rect.QuorinDaten")).size(), 14u + 8 * 36);
}

TEST_F(QuorinCliTrace, FuzzTakesColoursNearTheKeyAsBackground) {
  // An off-white background, 3 away from white in every channel, around a
  // black 4 x 3 block: 10 border pixels.
  const auto block = [](int x, int y) { return x >= 5 && x < 9 && y >= 3 && y < 6; };
  // The 4 x 3 block has 12 pixels, 2 of them inside, leaving 10 on its edge.
  WriteFileBytes(dir.File("grey24.bmp"), MakeBmp(20, 10, 24, [&](int x, int y) {
    return block(x, y) ? RGB(0, 0, 0) : RGB(252, 252, 252);
  }));
  WriteFileBytes(dir.File("grey8.bmp"),
                 MakeBmp(20, 10, 8, [&](int x, int y) { return block(x, y) ? 1u : 0u; },
                         {RGB(252, 252, 252), RGB(0, 0, 0)}));
  // Without enough fuzz the whole 20 x 10 picture is object, and its edge is traced: 2 * (20 + 10)
  // - 4 = 56 pixels.
  constexpr int kBorder = 2 * (20 + 10) - 4;
  struct Case {
    std::vector<std::string> options;
    int points;
  } cases[] = {
      {{}, kBorder},
      {{"--fuzz", "2"}, kBorder},
      {{"--fuzz", "3"}, 10},  // the largest channel distance, not their sum (9)
      {{"--fuzz=3"}, 10},
      {{"--fuzz", "255"}, 0},
      {{"--fuzz", "3", "--key", "0,0,0"}, kBorder},
  };
  // The 8-bit copy holds the same colours in a two-entry table and must give the same counts; fuzz
  // 255 takes black in as well, and with key black and fuzz 3 the off-white is object again.
  for (const char* image : {"grey24.bmp", "grey8.bmp"})
    for (const Case& c : cases) {
      std::vector<std::string> args = {"trace", dir.File(image), "-o", dir.File("c")};
      args.insert(args.end(), c.options.begin(), c.options.end());
      CommandResult r = Cli(args);
      EXPECT_EQ(r.status, 0) << image << ": " << r.err;
      EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "points=" + std::to_string(c.points))
          << image << " " << c.options[0];
    }
  // 256 is beyond any channel distance; -1, x and an empty value are refused too, each with status
  // 2.
  for (const char* bad : {"256", "-1", "x", ""}) {
    CommandResult r = Cli({"trace", dir.File("rect.bmp"), "--fuzz", bad});
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_NE(r.err.find("--fuzz"), std::string::npos) << r.err;
  }
}

TEST_F(QuorinCliTrace, LargestTracesTheObjectEnclosingMostPixels) {
  // A speck of 2 pixels first in scan order, a 6 x 5 block below it, and a
  // ring of 7 x 7 whose one-pixel wall holds fewer pixels than the block
  // but encloses more.
  WriteFileBytes(dir.File("objects.bmp"), Drawing(40, 20, [](int x, int y) {
    // Two pixels on row 1, met first in scan order, so the default traces them.
    const bool speck = y == 1 && (x == 2 || x == 3);
    // 6 x 5 is 30 pixels, 18 of them on its edge.
    const bool block = x >= 2 && x < 8 && y >= 8 && y < 13;
    // The ring's wall is 4 * 7 - 4 = 24 pixels, fewer than the block's 30, but it encloses 49; so
    // 24 points under --largest mean the ring.
    const bool ring = x >= 20 && x < 27 && y >= 4 && y < 11 &&
                      (x == 20 || x == 26 || y == 4 || y == 10);
    return speck || block || ring;
  }));
  struct Case {
    std::vector<std::string> options;
    std::string firstPoints;
  } cases[] = {
      {{}, "points=2\n"},
      {{"--largest"}, "points=24\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"trace", dir.File("objects.bmp"), "-o", dir.File("c")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    CommandResult r = Cli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, c.firstPoints.size()), c.firstPoints) << r.out;
  }
  // c.QuorinDaten holds the last case's contour, the ring, starting at its top-left corner 20 4.
  CommandResult shown = Cli({"show", dir.File("c.QuorinDaten")});
  EXPECT_EQ(shown.out.substr(0, 48), "width=40\nheight=20\ncount=24\n20 4\n21 4\n22 4\n23 4\n");
  // With no object at all --largest still gives 0 points.
  EXPECT_EQ(Cli({"trace", dir.File("white.bmp"), "--largest"}).out.substr(0, 9), "points=0\n");
}

TEST_F(QuorinCliTrace, SvgOutlinesFollowThePixelEdges) {
  // Two 2 x 2 blocks meeting at one corner, and a block with a spur.
  WriteFileBytes(dir.File("joint.bmp"), Drawing(8, 8, [](int x, int y) {
    // Two 2 x 2 blocks, at 2..3 and 4..5, touching only at the point 4 4.
    return (x >= 2 && x < 4 && y >= 2 && y < 4) || (x >= 4 && x < 6 && y >= 4 && y < 6);
  }));
  WriteFileBytes(dir.File("spur.bmp"), Drawing(8, 8, [](int x, int y) {
    // A 3 x 3 block with a two-pixel spur to its right on row 2.
    return (x >= 1 && x < 4 && y >= 1 && y < 4) || (y == 2 && x >= 4 && x < 6);
  }));
  // Outlines run along pixel edges, so the block over pixels 10..19 spans 10 to 20; the joint is
  // one path through the point 4 4 twice, and the white image gives an empty path.
  const std::pair<std::string, std::string> cases[] = {
      {"rect.bmp", "M10 5 L20 5 L20 15 L10 15 Z"},
      {"joint.bmp", "M2 2 L4 2 L4 4 L6 4 L6 6 L4 6 L4 4 L2 4 Z"},
      {"spur.bmp", "M1 1 L4 1 L4 2 L6 2 L6 3 L4 3 L4 4 L1 4 Z"},
      {"white.bmp", ""},
  };
  for (const auto& [image, path] : cases) {
    CommandResult r = Cli({"trace", dir.File(image), "-o", dir.File("c"), "--svg",
                           dir.File("c.svg")});
    EXPECT_EQ(r.status, 0) << image << ": " << r.err;
    const std::string svg = Text(ReadFileBytes(dir.File("c.svg")));
    EXPECT_EQ(PathOf(svg), path) << image;
    // Every SVG asks for the nonzero fill rule.
    EXPECT_NE(svg.find("fill-rule=\"nonzero\""), std::string::npos);
  }
}

TEST_F(QuorinCliTrace, ShowSvgMergesPointsAlongOneLine) {
  // Three pixels on row 1, x = 0 to 2: the walk goes out to x = 2 and back.
  WriteFileBytes(dir.File("line.bmp"), Drawing(5, 3, [](int x, int y) { return y == 1 && x < 3; }));
  // show draws through pixel positions, not edges, so the block ends at 19 and 36 points collapse
  // to four corners.
  const std::pair<std::string, std::string> cases[] = {
      {"rect.bmp", "M10 5 L19 5 L19 14 L10 14 Z"},
      // The line walked out and back keeps its far end.
      {"line.bmp", "M0 1 L2 1 Z"},
  };
  for (const auto& [image, path] : cases) {
    ASSERT_EQ(Cli({"trace", dir.File(image), "-o", dir.File("c")}).status, 0);
    CommandResult r = Cli({"show", dir.File("c.QuorinDaten"), "--svg", dir.File("c.svg")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(PathOf(Text(ReadFileBytes(dir.File("c.svg")))), path) << image;
  }
}

TEST_F(QuorinCliTrace, RefusesOptionsThatDoNotGoTogether) {
  const std::string rect = dir.File("rect.bmp");
  // Each combination is refused with status 2 before any work: nothing on standard output and no
  // file in the directory.
  struct Case {
    std::vector<std::string> args;
    std::string errPart;
  } cases[] = {
      {{"trace", rect, "--key", "#ff0000", "--pick", "1,1"}, "--key and --pick exclude each other"},
      {{"trace", rect, "--pick=1,1", "--key=#ff0000"}, "--key and --pick exclude each other"},
      {{"trace", rect, "-o", "x", "-d", "y"}, "-o and -d exclude each other"},
      {{"trace", rect, rect, "-o", "x"}, "one IMAGE"},
      {{"trace", rect, rect, "--svg", "x.svg"}, "one IMAGE"},
      {{"trace", rect, "--largest=yes"}, "takes no value"},
      {{"trace", rect, "--frob"}, "unknown option '--frob'"},
      {{"trace", rect, "--key"}, "needs a value"},
      {{"trace", rect, "--key", "#ffffff", "--key", "#ffffff"}, "given twice"},
      {{"show", rect, "--delay", "10"}, "unknown option"},
      {{"decode", rect}, "decode needs IMAGE and OUT.bmp"},
  };
  for (const Case& c : cases) {
    CommandResult r = Cli(c.args);
    EXPECT_EQ(r.status, 2) << c.errPart;
    EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // Only the fixtures remain, so -o x, -d y and x.svg were never created.
  EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"rect.bmp", "white.bmp"}));
}

// Every form gives the same text on standard output, with status 0 and nothing on standard error.
TEST_F(QuorinCliTrace, HelpAndVersionAnswerOnStandardOutput) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"trace", "--help"}, {"-h"}}) {
    CommandResult r = Cli(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("Usage: quorin-cli ", 0), 0u) << r.out;
    // The text must name the options of every command, the exit status section and an indented 3
    // in it.
    for (const char* part : {"--key", "--pick", "--fuzz", "--largest", "-d DIR", "--svg",
                             "--delay", "--colours", "--version", "\nExit status:\n", "  3  "})
      EXPECT_NE(r.out.find(part), std::string::npos) << part;
  }
  CommandResult r = Cli({"--version"});
  EXPECT_EQ(r.status, 0);
  // QUORIN_VERSION is a string literal joined to the text at compile time.
  EXPECT_EQ(r.out, "quorin-cli " QUORIN_VERSION "\n");
}

TEST_F(QuorinCliTrace, OptionsTakeTheirValueAfterAnEqualsSign) {
  WriteFileBytes(dir.File("rect8.bmp"), MakeRedRectangleBmp(8));
  // The cases run in order: the show case reads the c.QuorinDaten the two traces wrote.
  const std::vector<std::string> cases[] = {
      {"trace", dir.File("rect.bmp"), "--key=#ff0000", "-o", dir.File("c")},
      {"trace", dir.File("rect.bmp"), "--pick=15,10", "-o", dir.File("c")},
      {"show", dir.File("c.QuorinDaten"), "--svg=" + dir.File("c.svg")},
      {"gif", dir.File("a.gif"), dir.File("rect8.bmp"), "--delay=20", "--loop=3"},
      {"reduce", dir.File("rect.bmp"), dir.File("r.gif"), "--colours=2", "--sample=1"},
  };
  for (const auto& args : cases) {
    CommandResult r = Cli(args);
    EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
  }
  // 996 points come from the --pick case, the last trace, whose file replaced the --key case's.
  EXPECT_EQ(ReadFileBytes(dir.File("c.QuorinDaten")).size(), 14u + 8 * 996);
  // The picture's edge, starting at corner 0 0 and running along the top row to 299.
  EXPECT_NE(Text(ReadFileBytes(dir.File("c.svg"))).find("M0 0 L299 0"), std::string::npos);
  EXPECT_FALSE(ReadFileBytes(dir.File("a.gif")).empty());
  EXPECT_FALSE(ReadFileBytes(dir.File("r.gif")).empty());
}

// "-" is standard output, written there directly: with the output a regular
// file, nothing is renamed over it and no file named "-" appears.
TEST_F(QuorinCliTrace, DashWritesToStandardOutput) {
  ASSERT_EQ(Cli({"trace", dir.File("rect.bmp"), "-o", dir.File("c")}).status, 0);
  ASSERT_EQ(Cli({"decode", dir.File("rect.bmp"), dir.File("d.bmp")}).status, 0);
  // Runs inside the test directory, so "-" taken as a file name would show up there.
  const std::string in = "cd '" + dir.Path() + "' && exec " QUORIN_CLI " ";
  CommandResult decoded = RunCommand({"/bin/sh", "-c", in + "decode rect.bmp -"});
  EXPECT_EQ(decoded.status, 0) << decoded.err;
  // Decoding to "-" must give exactly the bytes of decoding to d.bmp.
  EXPECT_TRUE(Bytes(decoded.out.begin(), decoded.out.end()) == ReadFileBytes(dir.File("d.bmp")));
  CommandResult shown = RunCommand({"/bin/sh", "-c", in + "show c.QuorinDaten --svg -"});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out.rfind("<?xml", 0), 0u) << shown.out.substr(0, 40);
  EXPECT_EQ(PathOf(shown.out), "M10 5 L19 5 L19 14 L10 14 Z");
  // The SVG arrives whole, ending with its closing tag and a newline.
  EXPECT_EQ(shown.out.substr(shown.out.size() - 7), "</svg>\n");
  // No file named "-" was created in the directory.
  EXPECT_FALSE(std::filesystem::exists(dir.File("-")));
}
}  // namespace
