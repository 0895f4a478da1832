// quorin-cli gif and reduce: GIFs from palette frames and from true-colour
// pictures, run as scripts run them.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "colour/colour_depth.h"
#include "imagelib/gif.h"
#include "tests/support/test_support.h"

namespace {
CommandResult Cli(std::vector<std::string> args) {
  args.insert(args.begin(), QUORIN_CLI);
  return RunCommand(args);
}

// Builds an n-entry table from the index alone, so the test can call it again to get the table a
// frame was written with; BYTE wraps each channel, so 200 - i stays a byte for every i up to 255.
std::vector<COLORREF> Colours(int n) {
  std::vector<COLORREF> table;
  for (int i = 0; i < n; ++i) table.push_back(RGB(BYTE(i * 5), BYTE(200 - i), BYTE(i ^ 0x5A)));
  return table;
}

// The modulo keeps every index below 2^bits, inside the frame's table; for x = 2, y = 1 and 1 bit,
// 2 * 7 + 1 * 3 = 17 gives 17 % 2 = 1.
std::uint32_t FrameIndex(int x, int y, int bits) { return std::uint32_t(x * 7 + y * 3) % (1u << bits); }

class QuorinCliGif : public ::testing::Test {
 protected:
  void SetUp() override {
    // Writes frame1.bmp at 12 x 6, frame4.bmp at 15 x 9 and frame8.bmp at 19 x 13, each pixel from
    // FrameIndex and each table from Colours with 2^bits entries.
    for (int bits : {1, 4, 8})
      WriteFileBytes(Frame(bits), MakeBmp(11 + bits, 5 + bits, bits,
                                          [bits](int x, int y) { return FrameIndex(x, y, bits); },
                                          Colours(1 << bits)));
    // A 24-bit picture for the cases that must refuse true colour; with the three frames it makes
    // the four fixtures the error test counts on.
    WriteFileBytes(dir.File("true.bmp"), MakeRedRectangleBmp(24));
  }
  std::string Frame(int bits) const { return dir.File("frame" + std::to_string(bits) + ".bmp"); }
  std::string Out() const { return dir.File("out.gif"); }
  TempDir dir;
};

TEST_F(QuorinCliGif, WritesEveryFrameWithItsIndicesTableDelayAndLoop) {
  // The frames are named out of width order, so the screen width must come from the widest frame
  // rather than the first or last; delay and loop count must reach every frame.
  CommandResult r = Cli({"gif", Out(), Frame(1), Frame(8), Frame(4), "--delay", "120", "--loop", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  const int order[] = {1, 8, 4};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    int bits = order[i];
    TGIF gif;
    // ImageIndex picks which frame Load decodes; the i-th frame must come from the i-th file named
    // on the command line.
    gif.ImageIndex = i;
    ASSERT_EQ(gif.Load(Out().c_str()), kOk);
    EXPECT_EQ(gif.Width, 19u);  // the widest frame
    EXPECT_EQ(gif.Frame.Delay, 120u);
    EXPECT_EQ(gif.LoopCount, 2);
    // Each frame keeps its own width inside the 19-wide screen; the loop below reads Bits
    // bottom-up, picture row y at buffer row Height - 1 - y, and expects each frame pixel at the
    // same x and y on the screen.
    ASSERT_EQ(gif.Frame.FrameWidth, DWORD(11 + bits));
    // The screen has 8 bits per pixel: one byte per index.
    for (int y = 0; y < 5 + bits; ++y)
      for (int x = 0; x < 11 + bits; ++x)
        ASSERT_EQ(gif.Bits[std::size_t(gif.Height - 1 - y) * RowStride(gif.Width, 8) + x],
                  FrameIndex(x, y, bits))
            << x << "," << y;
    // Only the first 2^bits entries are compared, the ones the frame's own table holds.
    for (int k = 0; k < (1 << bits); ++k)
      EXPECT_EQ(RGB(gif.Palette[k].rgbRed, gif.Palette[k].rgbGreen, gif.Palette[k].rgbBlue),
                Colours(1 << bits)[k]);
  }
}

TEST_F(QuorinCliGif, ExitStatusSaysWhatWentWrongAndNoFileIsLeft) {
  // Old contents for the last case, whose run fails only on its input; the file must keep them.
  WriteFileBytes(dir.File("kept.gif"), {'o', 'l', 'd'});
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  } cases[] = {
      {{"gif", Out()}, 2, "at least one FRAME"},
      {{"gif", Out(), Frame(8), "--delay", "x"}, 2, "bad number 'x' for --delay"},
      {{"gif", Out(), Frame(8), "--delay", "65536"}, 2, "bad number"},
      {{"gif", Out(), Frame(8), "--loop", "-1"}, 2, "bad number"},
      {{"gif", Out(), Frame(8), "--speed", "1"}, 2, "unknown option '--speed'"},
      {{"gif", Out(), dir.File("missing.bmp")}, 1, "missing.bmp"},
      {{"gif", Out(), Frame(8), dir.File("true.bmp")}, 1, "only 1-, 4- and 8-bit"},
      {{"gif", dir.File("no/such/folder.gif"), Frame(8)}, 3, "cannot write"},
      {{"gif", dir.File("kept.gif"), dir.File("true.bmp")}, 1, "true.bmp"},
  };
  // Every case must fail before out.gif appears: status 2 for the command line, 1 for an input, 3
  // for the output; 65536 is one past the largest value a 16-bit GIF delay holds.
  for (const Case& c : cases) {
    // The last argument tells the cases apart in a failure message.
    SCOPED_TRACE(c.args.back());
    CommandResult r = Cli(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(Out()));
  }
  EXPECT_EQ(ReadFileBytes(dir.File("kept.gif")), (Bytes{'o', 'l', 'd'}));
  // Nothing but the fixtures: no temporary file stays behind.
  auto entries = std::filesystem::directory_iterator(dir.Path());
  // The four fixtures from SetUp plus kept.gif make five entries; a leftover temporary output
  // would make six.
  EXPECT_EQ(std::distance(begin(entries), end(entries)), 5);
}

// One generator feeds both the BMP file and the in-memory DIB below, so both hold the same
// picture; BYTE wraps 255 - x * y once x * y passes 255.
COLORREF TrueColour(int x, int y) { return RGB(BYTE(x * 6), BYTE(y * 8), BYTE(255 - x * y)); }

TEST(QuorinCliReduce, WritesWhatReduceToPaletteGivesAsOneGifFrame) {
  TempDir dir;
  std::string image = dir.File("true.bmp");
  WriteFileBytes(image, MakeBmp(37, 23, 24, TrueColour));
  // The expected result is computed in the test from this DIB with the same colour count, bit
  // depth and sample factor, and the program's GIF must match it byte for byte.
  DibHandle source(MakePackedDib(37, 23, 24, TrueColour));
  // No options must mean 256 colours and kDefaultSampleFactor; the other two cases give both
  // options in either order.
  struct Case {
    std::vector<std::string> options;
    int colours, factor;
  } cases[] = {{{}, 256, kDefaultSampleFactor}, {{"--colours", "16", "--sample", "1"}, 16, 1},
               {{"--sample", "3", "--colours", "2"}, 2, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colours);
    // Every case writes the same name, so each run replaces the previous GIF.
    std::string out = dir.File("reduced.gif");
    std::vector<std::string> args = {"reduce", image, out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    CommandResult r = Cli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    DibHandle expected(ReduceToPalette(source.Get(), c.colours, 8, c.factor));
    TGIF gif;
    ASSERT_EQ(gif.Load(out.c_str()), kOk);
    // 8 bits even for 2 or 16 colours, as ReduceToPalette is asked for 8 bits too.
    ASSERT_EQ(gif.BitCount, 8u);
    EXPECT_EQ(std::memcmp(gif.Bits, expected.Bits(), gif.ImageSize), 0);
    // 1024 bytes are 256 four-byte entries, so entries past c.colours must match as well.
    EXPECT_EQ(std::memcmp(gif.Palette, expected.ColourTable(), 1024), 0);
  }
}

TEST(QuorinCliReduce, ExitStatusSaysWhatWentWrong) {
  TempDir dir;
  // An 8-bit picture, refused because reduce takes only 24-bit input.
  WriteFileBytes(dir.File("true.bmp"), MakeBmp(4, 4, 24, TrueColour));
  WriteFileBytes(dir.File("eight.bmp"), MakeRedRectangleBmp(8));
  std::string out = dir.File("out.gif");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  } cases[] = {
      {{dir.File("true.bmp")}, 2, "needs IMAGE and OUT.gif"},
      {{dir.File("true.bmp"), out, "--colours", "0"}, 2, "bad number '0' for --colours"},
      {{dir.File("true.bmp"), out, "--colours", "257"}, 2, "bad number"},
      // 2^32 + 256 must not wrap around to 256.
      {{dir.File("true.bmp"), out, "--colours", "4294967552"}, 2, "bad number"},
      {{dir.File("true.bmp"), out, "--sample", "0"}, 2, "bad number"},
      {{dir.File("true.bmp"), out, "extra"}, 2, "unexpected argument 'extra'"},
      {{dir.File("eight.bmp"), out}, 1, "only 24-bit images"},
      {{dir.File("none.bmp"), out}, 1, "none.bmp"},
      {{dir.File("true.bmp"), dir.File("no/folder.gif")}, 3, "cannot write"},
  };
  // Beyond status and message, out.gif must not exist after any case.
  for (const Case& c : cases) {
    std::vector<std::string> args = {"reduce"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(args.back());
    CommandResult r = Cli(args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}
}  // namespace
