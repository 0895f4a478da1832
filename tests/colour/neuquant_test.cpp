/*
 * Tests TNeuQuant by setting its public fields directly and then calling Train. NetSize, Picture
 * as blue, green, red bytes, LengthCount in bytes and SampleFac are set first. The tests cover the
 * derived starting radius and weights and the learning step and decay. They also check a recorded
 * palette, that SearchIndex returns a nearest entry inside the net, and that a tiny picture still
 * trains.
 */
#include "colour/neuquant.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
// A picture of blue, green, red triples with smooth gradients and a few
// solid patches, so that the net has something to learn.
std::vector<BYTE> GradientPicture(int width, int height) {
  std::vector<BYTE> bytes;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Blocks of 8 x 8 whose block coordinates sum to a multiple of three are solid patches; e.g.
      // pixel (8,16) is in blocks 1 and 2, sum 3, so it is a patch.
      bool patch = (x / 8 + y / 8) % 3 == 0;
      // Gradients stay below 255 because x is always less than width.
      bytes.push_back(patch ? 200 : BYTE(x * 255 / width));
      bytes.push_back(patch ? 30 : BYTE(y * 255 / height));
      bytes.push_back(patch ? 90 : BYTE((x + y) * 127 / (width + height)));
    }
  return bytes;
}

// Train reads these fields, so all of them are set before it is called. LengthCount is the byte
// count, three bytes per pixel.
void Train(TNeuQuant& quant, const std::vector<BYTE>& picture, int netSize, int sampleFac) {
  quant.NetSize = netSize;
  quant.Picture = picture.data();
  quant.LengthCount = int(picture.size());
  quant.SampleFac = sampleFac;
  quant.Train();
}

std::vector<COLORREF> PaletteColours(const TNeuQuant& quant) {
  std::vector<COLORREF> colours;
  // Reads the palette one entry at a time and keeps only the colour of each entry.
  for (UINT i = 0; i < quant.ColorPalette->GetNumEntries(); ++i) {
    PALETTEENTRY e{};
    quant.ColorPalette->GetPaletteEntries(i, 1, &e);
    colours.push_back(RGB(e.peRed, e.peGreen, e.peBlue));
  }
  return colours;
}
}  // namespace

TEST(NeuQuant, StartingValuesOfTheLargestNet) {
  TNeuQuant quant;
  // With the default net size, DeriveSizes fills the starting radius fields checked below.
  quant.DeriveSizes();
  EXPECT_EQ(quant.InitRad, 32);
  EXPECT_EQ(quant.InitRadius, 2048);
  // Without samples the weights stay those of the starting radius.
  quant.InitNet();
  quant.Learn();
  EXPECT_EQ(quant.RadPower[0], 262144);
  EXPECT_EQ(quant.RadPower[31], 15360);
  // For neuron 255 of 256 this starting value is 4080.
  EXPECT_EQ(quant.Network[255][1], 255 * 4096 / 256);
  EXPECT_EQ(quant.Freq[7], 256);
}

TEST(NeuQuant, StepAndDecayFollowThePictureAndSamplingFactor) {
  EXPECT_EQ(TNeuQuant::LearningStep(300), 1497);
  EXPECT_EQ(TNeuQuant::LearningStep(149700), 1473);           // 499 divides it
  EXPECT_EQ(TNeuQuant::LearningStep(499 * 491 * 3), 1461);     // 499 and 491 do
  EXPECT_EQ(TNeuQuant::LearningStep(119319383), 1509);         // 499, 491 and 487 do
  // Learn runs here with no picture set, so only the decay's dependence on SampleFac is compared.
  for (auto [factor, alphaDec] : {std::pair{1, 30}, {10, 33}, {30, 39}}) {
    TNeuQuant quant;
    quant.SampleFac = factor;
    quant.Learn();
    EXPECT_EQ(quant.AlphaDec, alphaDec) << factor;
  }
}

// Recorded from a build checked step by step; any change to the arithmetic
// (rounding, order of updates, decay) moves these colours.
TEST(NeuQuant, PaletteOfAGivenPictureIsExactlyTheRecordedOne) {
  std::vector<BYTE> picture = GradientPicture(64, 48);
  TNeuQuant quant;
  // NetSize 8 with every pixel sampled: only the first eight palette entries are learned, and the
  // other 248 must stay zero.
  Train(quant, picture, 8, 1);
  const std::vector<COLORREF> expected = {
      RGB(20, 54, 31),   RGB(85, 35, 204), RGB(76, 186, 131), RGB(45, 38, 133),
      RGB(100, 199, 205), RGB(89, 30, 200), RGB(55, 121, 105), RGB(56, 208, 42)};
  std::vector<COLORREF> palette = PaletteColours(quant);
  ASSERT_EQ(palette.size(), 256u);
  EXPECT_EQ(std::vector<COLORREF>(palette.begin(), palette.begin() + 8), expected);
  for (std::size_t i = 8; i < 256; ++i) EXPECT_EQ(palette[i], 0u) << i;
}

TEST(NeuQuant, SearchFindsTheNearestEntryAndNeverOneBeyondTheNet) {
  std::vector<BYTE> picture = GradientPicture(40, 30);
  // Net sizes run from full down to a single neuron, with sampling factors that skip pixels.
  for (auto [netSize, factor] : {std::pair{256, 1}, {16, 3}, {5, 10}, {1, 1}}) {
    SCOPED_TRACE(netSize);
    TNeuQuant quant;
    Train(quant, picture, netSize, factor);
    std::vector<COLORREF> palette = PaletteColours(quant);
    // L1 distance taken in blue, green, red order, the argument order of SearchIndex.
    auto distance = [&](int entry, int b, int g, int r) {
      COLORREF c = palette[entry];
      return std::abs(GetBValue(c) - b) + std::abs(GetGValue(c) - g) + std::abs(GetRValue(c) - r);
    };
    // Each channel takes the values 0, 15, ..., 255, which is 18 values, so each net size gets
    // 5832 queries.
    for (int b = 0; b < 256; b += 15)
      for (int g = 0; g < 256; g += 15)
        for (int r = 0; r < 256; r += 15) {
          int found = quant.SearchIndex(b, g, r);
          ASSERT_GE(found, 0);
          ASSERT_LT(found, netSize);
          // Brute-force nearest distance over the first netSize entries only, which are the ones
          // the net can return.
          int nearest = distance(0, b, g, r);
          for (int i = 1; i < netSize; ++i) nearest = std::min(nearest, distance(i, b, g, r));
          ASSERT_EQ(distance(found, b, g, r), nearest) << b << "," << g << "," << r;
        }
    // An exact palette colour finds an entry of that colour.
    for (int i = 0; i < netSize; ++i) {
      COLORREF c = palette[i];
      // Two entries may share a colour, so the found colour is compared, not the index.
      EXPECT_EQ(palette[quant.SearchIndex(GetBValue(c), GetGValue(c), GetRValue(c))], c);
    }
  }
}

TEST(NeuQuant, APictureOfFewerThanAHundredSamplesStillTrains) {
  // Four pixels in 12 bytes, far fewer samples than the other tests use, yet Train must still
  // finish.
  const std::vector<BYTE> picture = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 10, 10};
  TNeuQuant quant;
  Train(quant, picture, 4, 1);
  std::vector<COLORREF> palette = PaletteColours(quant);
  for (int i = 0; i < 4; ++i) {
    const BYTE* p = &picture[i * 3];
    // SearchIndex takes the picture's own byte order: blue, green, red.
    COLORREF found = palette[quant.SearchIndex(p[0], p[1], p[2])];
    // Each of the four colours has pulled a neuron towards itself.
    EXPECT_LT(std::abs(GetBValue(found) - p[0]) + std::abs(GetGValue(found) - p[1]) +
                  std::abs(GetRValue(found) - p[2]),
              255 * 3 / 2)
        << i;
  }
}
