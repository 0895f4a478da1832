// TPNG: PNG files of every colour type, bit depth and interlace method,
// decoded by libspng.
//
// Palette and grey images of up to 8 bits become 8-bit DIBs with a full
// table (grey ones a linear ramp); true colour becomes a 24-bit DIB. 16-bit
// samples keep their high byte. Transparency (an alpha channel or a tRNS
// chunk) is composited onto white, the default key colour, so that a
// transparent background reads as background:
//   out = (alpha * sample + (255 - alpha) * 255 + 127) / 255
// on 8-bit samples. On palette images this happens in the table, on grey
// images with a tRNS key by making the key's table entry white.
//
// The whole file is held in memory while it is decoded (at most
// kMaxDibBytes); libspng decodes it a row at a time into the DIB's rows.
#pragma once

#include <memory>
#include <vector>

#include "imagelib/bitmap_base.h"

struct spng_ctx;
struct spng_trns;

class TPNG : public TBitmap_Base {
 public:
  TPNG();
  ~TPNG() override;

  // Reads the file, checks signature and header, and refuses a picture the
  // DIB cannot hold or the file's bytes cannot encode.
  int ReadHeader(int file, const char* options) override;
  // The palette (composited onto white with its tRNS alphas), or a grey ramp.
  int ReadPalette(int file, RGBQUAD* colourTable) override;
  int ReadBits(int file, BYTE* bits) override;
  // Writes a packed DIB of 1, 4 or 8 bits as a palette PNG of that depth,
  // one of 24 bits as an RGB PNG; other depths give kErrPngWriteDepth.
  // kErrWrite when the file takes fewer bytes than written.
  int WriteDIB(int file, HGLOBAL dib) override;

  // How the decoded samples reach the DIB.
  enum class TLayout { Indexed, Grey, Rgb, GreyOverWhite, RgbOverWhite };

  // Frees a libspng context, decoder or encoder.
  struct TContextFree {
    void operator()(spng_ctx* context) const;
  };

 private:
  int StartDecoder();
  int ReadTransparency();
  void ChooseLayout();
  bool FileHoldsPixels() const;

  std::vector<BYTE> FileBytes;
  std::unique_ptr<spng_ctx, TContextFree> Context;
  std::unique_ptr<spng_trns> Transparency;  // null without a tRNS chunk
  TLayout Layout = TLayout::Rgb;
  int Format = 0;       // libspng's output format for the layout
  int DecodeFlags = 0;  // libspng's decode flags for the layout
  BYTE ColourType = 0;
  BYTE Depth = 0;
  bool Interlaced = false;
};
