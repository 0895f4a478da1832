#include "colour/neuquant.h"

#include <climits>
#include <cstdlib>
#include <utility>

namespace {
constexpr int kNetBiasShift = 4;  // colours are learnt shifted left by this
constexpr int kIntBiasShift = 16;
constexpr int kIntBias = 1 << kIntBiasShift;
constexpr int kGammaShift = 10;
constexpr int kBetaShift = 10;
constexpr int kBeta = kIntBias >> kBetaShift;                           // 64
constexpr int kBetaGamma = kIntBias << (kGammaShift - kBetaShift);     // 65536
constexpr int kAlphaBiasShift = 10;
constexpr int kInitAlpha = 1 << kAlphaBiasShift;                        // 1024
constexpr int kRadBiasShift = 8;
constexpr int kRadBias = 1 << kRadBiasShift;                            // 256
constexpr int kAlphaRadBias = 1 << (kAlphaBiasShift + kRadBiasShift);  // 262144
constexpr int kCycles = 100;  // learning cycles: the decay steps over the samples

// A radius of one neuron or less moves no neighbours.
int RadiusInNeurons(int radius, int shift) {
  int rad = radius >> shift;
  return rad <= 1 ? 0 : rad;
}

// One channel moved towards c by weight / scale of the distance; the
// division truncates towards zero, as the net's arithmetic always has.
void Pull(std::int32_t* neuron, int weight, int scale, int b, int g, int r) {
  neuron[0] -= (weight * (neuron[0] - b)) / scale;
  neuron[1] -= (weight * (neuron[1] - g)) / scale;
  neuron[2] -= (weight * (neuron[2] - r)) / scale;
}

// The nearer of the two walks' candidates: updates best and result when the
// neuron at distance greenDistance (already made positive) is nearer.
void Consider(const std::int32_t* neuron, int greenDistance, int b, int r, int& best,
              int& result) {
  int dist = greenDistance + std::abs(neuron[0] - b);
  if (dist >= best) return;
  dist += std::abs(neuron[2] - r);
  if (dist >= best) return;
  best = dist;
  result = neuron[3];
}
}  // namespace

void TNeuQuant::DeriveSizes() {
  MaxNetPos = NetSize - 1;
  InitRad = NetSize >> 3;
  RadiusBias = 1 << RadiusBiasShift;
  InitRadius = InitRad * RadiusBias;
}

void TNeuQuant::Train() {
  DeriveSizes();
  InitNet();
  Learn();
  UnbiasNet();
  MakePalette();
  BuildIndex();
}

void TNeuQuant::InitNet() {
  for (int i = 0; i < NetSize; ++i) {
    std::int32_t v = (i << (kNetBiasShift + 8)) / NetSize;
    Network[i][0] = Network[i][1] = Network[i][2] = v;
    Freq[i] = kIntBias / NetSize;
    Bias[i] = 0;
  }
}

int TNeuQuant::LearningStep(int lengthCount) {
  for (int prime : {499, 491, 487})
    if (lengthCount % prime != 0) return 3 * prime;
  return 3 * 503;
}

void TNeuQuant::ComputeRadPower(int alpha, int rad) {
  for (int i = 0; i < rad; ++i)
    RadPower[i] = alpha * (((rad * rad - i * i) * kRadBias) / (rad * rad));
}

void TNeuQuant::Learn() {
  AlphaDec = 30 + (SampleFac - 1) / 3;
  const int samples = LengthCount / (3 * SampleFac);
  // Fewer than one sample per cycle: decay after every sample.
  const int interval = samples / kCycles > 0 ? samples / kCycles : 1;
  int alpha = kInitAlpha;
  int radius = InitRadius;
  int rad = RadiusInNeurons(radius, RadiusBiasShift);
  ComputeRadPower(alpha, rad);
  const int step = LearningStep(LengthCount);

  int position = 0;
  for (int done = 0; done < samples;) {
    const BYTE* p = Picture + position;
    int b = p[0] << kNetBiasShift, g = p[1] << kNetBiasShift, r = p[2] << kNetBiasShift;
    int j = Contest(b, g, r);
    AlterSingle(alpha, j, b, g, r);
    if (rad) AlterNeighbours(rad, j, b, g, r);
    // Once round the picture, as often as needed: a picture shorter than
    // one step would otherwise be read beyond its end.
    position += step;
    while (position >= LengthCount) position -= LengthCount;
    if (++done % interval == 0) {
      alpha -= alpha / AlphaDec;
      radius -= radius / RadiusDec;
      rad = RadiusInNeurons(radius, RadiusBiasShift);
      ComputeRadPower(alpha, rad);
    }
  }
}

// The winner is the neuron nearest to the colour after its bias; the bias
// favours neurons that seldom win, so that no neuron stays unused.
int TNeuQuant::Contest(int b, int g, int r) {
  int bestDist = INT_MAX, bestBiasDist = INT_MAX;
  int best = -1, winner = -1;
  for (int i = 0; i < NetSize; ++i) {
    const std::int32_t* n = Network[i];
    int dist = std::abs(n[0] - b) + std::abs(n[1] - g) + std::abs(n[2] - r);
    if (dist < bestDist) {
      bestDist = dist;
      best = i;
    }
    int biasDist = dist - (Bias[i] >> (kIntBiasShift - kNetBiasShift));
    if (biasDist < bestBiasDist) {
      bestBiasDist = biasDist;
      winner = i;
    }
    int betaFreq = Freq[i] >> kBetaShift;
    Freq[i] -= betaFreq;
    Bias[i] += betaFreq << kGammaShift;
  }
  Freq[best] += kBeta;
  Bias[best] -= kBetaGamma;
  return winner;
}

void TNeuQuant::AlterSingle(int alpha, int i, int b, int g, int r) {
  Pull(Network[i], alpha, kInitAlpha, b, g, r);
}

void TNeuQuant::AlterNeighbours(int rad, int i, int b, int g, int r) {
  const int lo = i - rad < -1 ? -1 : i - rad;
  const int hi = i + rad > NetSize ? NetSize : i + rad;
  int j = i + 1, k = i - 1, weight = 0;
  while (j < hi || k > lo) {
    int a = RadPower[++weight];
    if (j < hi) Pull(Network[j++], a, kAlphaRadBias, b, g, r);
    if (k > lo) Pull(Network[k--], a, kAlphaRadBias, b, g, r);
  }
}

void TNeuQuant::UnbiasNet() {
  for (int i = 0; i < NetSize; ++i) {
    for (int c = 0; c < 3; ++c) Network[i][c] >>= kNetBiasShift;
    Network[i][3] = i;
  }
}

void TNeuQuant::MakePalette() {
  PALETTEENTRY entries[256] = {};
  for (int i = 0; i < NetSize; ++i)
    entries[i] = {BYTE(Network[i][2]), BYTE(Network[i][1]), BYTE(Network[i][0]), 0};
  ColorPalette = std::make_unique<TPalette>(entries, 256);
}

void TNeuQuant::BuildIndex() {
  int previous = 0, start = 0;
  for (int i = 0; i < NetSize; ++i) {
    int smallest = i;
    for (int j = i + 1; j < NetSize; ++j)
      if (Network[j][1] < Network[smallest][1]) smallest = j;
    if (smallest != i)
      for (int c = 0; c < 4; ++c) std::swap(Network[i][c], Network[smallest][c]);
    const int g = Network[i][1];
    if (g != previous) {
      NetIndex[previous] = (start + i) >> 1;
      for (int v = previous + 1; v < g; ++v) NetIndex[v] = i;
      previous = g;
      start = i;
    }
  }
  NetIndex[previous] = (start + MaxNetPos) >> 1;
  for (int v = previous + 1; v < 256; ++v) NetIndex[v] = MaxNetPos;
}

// Walks up and down the green-sorted net from the colour's green value and
// stops each way once the green difference alone is no better.
int TNeuQuant::SearchIndex(int b, int g, int r) const {
  int best = 1000, result = -1;
  int i = NetIndex[g], j = i - 1;
  while (i < NetSize || j >= 0) {
    if (i < NetSize) {
      const std::int32_t* n = Network[i];
      int dist = n[1] - g;
      if (dist >= best) {
        i = NetSize;
      } else {
        ++i;
        Consider(n, std::abs(dist), b, r, best, result);
      }
    }
    if (j >= 0) {
      const std::int32_t* n = Network[j];
      int dist = g - n[1];
      if (dist >= best) {
        j = -1;
      } else {
        --j;
        Consider(n, std::abs(dist), b, r, best, result);
      }
    }
  }
  return result;
}
