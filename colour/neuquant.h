// TNeuQuant: the NeuQuant neural-net colour quantizer.
//
// A one-dimensional self-organising map of NetSize neurons is trained on a
// sample of a true-colour picture; the trained neurons are the palette, and
// a green-sorted index makes finding a colour's nearest entry quick. All
// arithmetic is in 32-bit integers, with the published algorithm's constants,
// so a picture, a net size and a sampling factor always give the same palette.
//
// Use: fill NetSize, RadiusBiasShift, RadiusDec, Picture, LengthCount and
// SampleFac, call DeriveSizes, then InitNet, Learn, UnbiasNet, MakePalette
// and BuildIndex in this order (Train does all of it); after that
// SearchIndex any number of times.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/core/dib.h"
#include "platform/core/wintypes.h"

class TNeuQuant {
 public:
  static constexpr int kMaxNetSize = 256;
  static constexpr int kMaxRadius = 32;  // InitRad of the largest net

  // MaxNetPos, InitRad, RadiusBias and InitRadius from NetSize and
  // RadiusBiasShift.
  void DeriveSizes();

  // DeriveSizes and the five steps, in order.
  void Train();

  // Neurons spread evenly along the grey axis, equal frequencies, no bias.
  void InitNet();
  // Trains the net on one sample every SampleFac pixels of Picture.
  void Learn();
  // Colour values back to 0..255; each neuron remembers its place.
  void UnbiasNet();
  // The palette of 256 entries in neuron order (entries from NetSize on
  // black), kept in ColorPalette.
  void MakePalette();
  // Sorts the net by green and fills NetIndex.
  void BuildIndex();
  // The palette index of the neuron nearest to the colour.
  int SearchIndex(int b, int g, int r) const;

  // Bytes between samples for a picture of lengthCount bytes: three times a
  // prime that does not divide the length, so the samples cover the whole
  // picture without a random generator.
  static int LearningStep(int lengthCount);

  int NetSize = kMaxNetSize;
  int MaxNetPos = kMaxNetSize - 1;
  int InitRad = kMaxNetSize >> 3;
  int RadiusBiasShift = 6;
  int RadiusBias = 1 << 6;
  int InitRadius = (kMaxNetSize >> 3) << 6;
  int RadiusDec = 30;
  int AlphaDec = 30;
  const BYTE* Picture = nullptr;  // blue, green, red triples
  int LengthCount = 0;            // bytes of Picture to learn from
  int SampleFac = 1;
  std::int32_t Network[kMaxNetSize][4] = {};  // blue, green, red, palette index
  std::int32_t NetIndex[256] = {};            // where the search starts, per green value
  std::int32_t Bias[kMaxNetSize] = {};
  std::int32_t Freq[kMaxNetSize] = {};
  std::int32_t RadPower[kMaxRadius] = {};  // neighbourhood weights for the current radius
  std::unique_ptr<TPalette> ColorPalette;

 protected:
  int Contest(int b, int g, int r);
  void AlterSingle(int alpha, int i, int b, int g, int r);
  void AlterNeighbours(int rad, int i, int b, int g, int r);

 private:
  void ComputeRadPower(int alpha, int rad);
};
