#include "imagelib/png.h"

#include <cstring>

#include <spng.h>

#include "platform/core/byte_cursor.h"
#include "platform/core/lowio.h"
#include "platform/core/whole_file.h"

namespace {
constexpr BYTE kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr int kTableEntries = 256;

// Chunks libspng keeps in memory (text, ICC profile, EXIF): each at most
// this large, all together at most kMaxCachedChunkBytes.
constexpr std::size_t kMaxChunkBytes = std::size_t(16) << 20;
constexpr std::size_t kMaxCachedChunkBytes = std::size_t(64) << 20;

// Deflate's best: a 258-byte match in two bits.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

enum ColourTypes : BYTE { kGrey = 0, kRgb = 2, kIndexed = 3, kGreyAlpha = 4, kRgbAlpha = 6 };

// Where the pixels of an Adam7 pass lie in a row: the first column and the
// distance between columns; pass 0 also stands for a plain row.
struct TColumns {
  DWORD First;
  DWORD Step;
};
constexpr TColumns kPlainRow = {0, 1};
constexpr TColumns kAdam7Columns[7] = {{0, 8}, {4, 8}, {0, 4}, {2, 4}, {0, 2}, {1, 2}, {0, 1}};

int CodeForLibraryError(int error) {
  switch (error) {
    case SPNG_OK: return kOk;
    case SPNG_IO_EOF:
    case SPNG_EOF:
    case SPNG_EIDAT_TOO_SHORT: return kErrShortRead;
    case SPNG_ESIGNATURE: return kErrSignature;
    case SPNG_EMEM:
    case SPNG_EOVERFLOW:
    case SPNG_EUSER_WIDTH:
    case SPNG_EUSER_HEIGHT:
    case SPNG_ECHUNK_LIMITS: return kErrMemory;
    case SPNG_EBIT_DEPTH:
    case SPNG_ECOLOR_TYPE:
    case SPNG_ECOMPRESSION_METHOD:
    case SPNG_EFILTER_METHOD:
    case SPNG_EINTERLACE_METHOD:
    case SPNG_ECHUNK_UNKNOWN_CRITICAL: return kErrPngVariant;
    default: return kErrCorrupt;
  }
}

// The signature and the size in the IHDR chunk, read before libspng sees
// the file so that a cut-off file says "truncated" and a zero side says so.
int CheckSignatureAndSize(const std::vector<BYTE>& file) {
  if (file.empty()) return kErrShortRead;
  ByteCursor cursor(file.data(), file.size());
  std::size_t have = file.size() < sizeof kSignature ? file.size() : sizeof kSignature;
  if (std::memcmp(file.data(), kSignature, have) != 0) return kErrSignature;
  cursor.skip(sizeof kSignature + 8);  // and the chunk's length and type
  std::uint32_t width = cursor.u32be();
  std::uint32_t height = cursor.u32be();
  if (cursor.failed()) return kErrShortRead;
  return width == 0 || height == 0 ? kErrZeroSize : kOk;
}

BYTE OverWhite(unsigned sample, unsigned alpha) {
  return BYTE((alpha * sample + (255 - alpha) * 255 + 127) / 255);
}

// Visits the columns of a row from right to left: a row decoded into its
// DIB row in place grows to the right, so every pixel is read before its
// bytes are overwritten.
template <typename Visit>
void RightToLeft(TColumns columns, DWORD width, Visit visit) {
  if (columns.First >= width) return;
  DWORD x = columns.First + (width - 1 - columns.First) / columns.Step * columns.Step;
  for (;; x -= columns.Step) {
    visit(x);
    if (x == columns.First) break;
  }
}

// Converts the pixels of the given columns from libspng's output to the
// DIB's: palette indices (packed at depth bits) to bytes, RGB to BGR, RGBA
// and grey with alpha composited onto white.
void ConvertColumns(TPNG::TLayout layout, BYTE depth, const BYTE* from, BYTE* to,
                    TColumns columns, DWORD width) {
  using L = TPNG::TLayout;
  switch (layout) {
    case L::Indexed:
      RightToLeft(columns, width, [&](DWORD x) {
        std::size_t bit = std::size_t(x) * depth;
        unsigned shift = 8 - depth - bit % 8;
        to[x] = BYTE((from[bit / 8] >> shift) & ((1u << depth) - 1));
      });
      break;
    case L::Grey:
      if (from != to) RightToLeft(columns, width, [&](DWORD x) { to[x] = from[x]; });
      break;
    case L::Rgb:
      RightToLeft(columns, width, [&](DWORD x) {
        BYTE r = from[3 * x], b = from[3 * x + 2];
        to[3 * x] = b;
        to[3 * x + 1] = from[3 * x + 1];
        to[3 * x + 2] = r;
      });
      break;
    case L::GreyOverWhite:
      RightToLeft(columns, width, [&](DWORD x) { to[x] = OverWhite(from[4 * x], from[4 * x + 3]); });
      break;
    case L::RgbOverWhite:
      RightToLeft(columns, width, [&](DWORD x) {
        const BYTE* p = from + 4 * std::size_t(x);
        to[3 * x] = OverWhite(p[2], p[3]);
        to[3 * x + 1] = OverWhite(p[1], p[3]);
        to[3 * x + 2] = OverWhite(p[0], p[3]);
      });
      break;
  }
}

bool DecodesInPlace(TPNG::TLayout layout) {
  // libspng's pixel is no larger than the DIB's for these.
  return layout == TPNG::TLayout::Indexed || layout == TPNG::TLayout::Grey ||
         layout == TPNG::TLayout::Rgb;
}
}  // namespace

void TPNG::TContextFree::operator()(spng_ctx* context) const { spng_ctx_free(context); }

TPNG::TPNG() = default;
TPNG::~TPNG() = default;

int TPNG::ReadHeader(int file, const char* /*options*/) {
  std::int64_t length = _filelength(file);
  if (length > std::int64_t(kMaxDibBytes)) return kErrMemory;
  if (!ReadWholeHandle(file, kMaxDibBytes, FileBytes)) return kErrShortRead;
  int code = CheckSignatureAndSize(FileBytes);
  if (code != kOk) return code;
  code = StartDecoder();
  if (code != kOk) return code;
  const bool colour = ColourType == kRgb || ColourType == kRgbAlpha;
  BitCount = colour ? 24 : 8;
  Colors = colour ? 0 : kTableEntries;
  ComputeSizes();
  if (!SizesAreSane()) return kErrMemory;
  if (!FileHoldsPixels()) return kErrShortRead;
  code = ReadTransparency();
  if (code == kOk) ChooseLayout();
  return code;
}

int TPNG::StartDecoder() {
  Context.reset(spng_ctx_new(0));
  if (!Context) return kErrMemory;
  spng_ctx* ctx = Context.get();
  spng_set_image_limits(ctx, std::uint32_t(kMaxDibBytes), std::uint32_t(kMaxDibBytes));
  spng_set_chunk_limits(ctx, kMaxChunkBytes, kMaxCachedChunkBytes);
  spng_set_png_buffer(ctx, FileBytes.data(), FileBytes.size());
  spng_ihdr ihdr{};
  int error = spng_get_ihdr(ctx, &ihdr);
  if (error != SPNG_OK) return CodeForLibraryError(error);
  Width = ihdr.width;
  Height = LONG(ihdr.height);
  ColourType = ihdr.color_type;
  Depth = ihdr.bit_depth;
  Interlaced = ihdr.interlace_method != SPNG_INTERLACE_NONE;
  return kOk;
}

// Asking for tRNS makes libspng read every chunk before the image data, so
// a damaged one is reported here, with its own code.
int TPNG::ReadTransparency() {
  Transparency = std::make_unique<spng_trns>();
  int error = spng_get_trns(Context.get(), Transparency.get());
  if (error == SPNG_ECHUNKAVAIL) Transparency.reset();
  return error == SPNG_ECHUNKAVAIL ? kOk : CodeForLibraryError(error);
}

void TPNG::ChooseLayout() {
  const bool keyed = Transparency != nullptr;
  if (ColourType == kIndexed) {
    Layout = TLayout::Indexed;
  } else if (ColourType == kGrey && Depth <= 8) {
    Layout = TLayout::Grey;  // a tRNS key goes into the table
  } else if (ColourType == kGrey || ColourType == kGreyAlpha) {
    Layout = TLayout::GreyOverWhite;
  } else {
    Layout = ColourType == kRgb && Depth == 8 && !keyed ? TLayout::Rgb : TLayout::RgbOverWhite;
  }
  switch (Layout) {
    case TLayout::Indexed: Format = SPNG_FMT_PNG; break;
    case TLayout::Grey: Format = SPNG_FMT_G8; break;
    case TLayout::Rgb: Format = SPNG_FMT_RGB8; break;
    default: Format = SPNG_FMT_RGBA8; break;
  }
  DecodeFlags = Format == SPNG_FMT_RGBA8 ? SPNG_DECODE_TRNS : 0;
}

// Refuses a header that claims more pixels than the compressed data in the
// file could hold even at deflate's best ratio: a few hundred bytes must not
// make us allocate gigabytes.
bool TPNG::FileHoldsPixels() const {
  static const unsigned kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
  unsigned bitsPerPixel = (ColourType < 7 ? kChannels[ColourType] : 4) * Depth;
  std::uint64_t bytes = std::uint64_t(Width) * std::uint64_t(Height) * bitsPerPixel / 8;
  return bytes <= std::uint64_t(FileBytes.size()) * kMaxDeflateRatio;
}

int TPNG::ReadPalette(int /*file*/, RGBQUAD* colourTable) {
  const spng_trns* trns = Transparency.get();
  if (Layout != TLayout::Indexed) {
    for (int i = 0; i < kTableEntries; ++i) colourTable[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    // libspng's 8-bit grey spreads smaller samples over 0..255; the key,
    // spread the same way, names the table entry that becomes white.
    unsigned top = (1u << Depth) - 1;
    if (Layout == TLayout::Grey && trns && trns->gray <= top)
      colourTable[trns->gray * 255 / top] = RGBQUAD{255, 255, 255, 0};
    return kOk;
  }
  spng_plte plte{};
  int error = spng_get_plte(Context.get(), &plte);
  if (error != SPNG_OK) return CodeForLibraryError(error);
  // Indices beyond the palette keep the zero-filled block's black.
  for (std::uint32_t i = 0; i < plte.n_entries && i < std::uint32_t(kTableEntries); ++i) {
    const spng_plte_entry& e = plte.entries[i];
    unsigned alpha = trns && i < trns->n_type3_entries ? trns->type3_alpha[i] : 255;
    colourTable[i] = RGBQUAD{OverWhite(e.blue, alpha), OverWhite(e.green, alpha),
                             OverWhite(e.red, alpha), 0};
  }
  return kOk;
}

// Rows come top first and, in an interlaced file, once per pass with that
// pass's pixels in their own columns. Without interlacing, layouts whose
// decoded pixel is no larger than the DIB's decode into the DIB row itself;
// the others go through one scratch row.
int TPNG::ReadBits(int /*file*/, BYTE* bits) {
  spng_ctx* ctx = Context.get();
  std::size_t imageBytes = 0;
  int error = spng_decoded_image_size(ctx, Format, &imageBytes);
  if (error != SPNG_OK) return CodeForLibraryError(error);
  const std::size_t rowBytes = imageBytes / std::size_t(Height);
  const bool inPlace = !Interlaced && DecodesInPlace(Layout);
  TLockedBlock scratch(inPlace ? 0 : rowBytes);
  if (!inPlace && !scratch.Get()) return kErrMemory;
  error = spng_decode_image(ctx, nullptr, 0, Format, DecodeFlags | SPNG_DECODE_PROGRESSIVE);
  if (error != SPNG_OK) return CodeForLibraryError(error);
  const std::size_t stride = RowStride(Width, BitCount);
  for (;;) {
    spng_row_info row{};
    error = spng_get_row_info(ctx, &row);
    if (error == SPNG_EOI) return kOk;
    if (error != SPNG_OK) return CodeForLibraryError(error);
    if (row.row_num >= std::uint32_t(Height) || row.pass < 0 || row.pass > 6) return kErrCorrupt;
    BYTE* target = bits + (std::size_t(Height) - 1 - row.row_num) * stride;
    BYTE* decoded = inPlace ? target : scratch.Get();
    // libspng ORs the packed pixels of a pass into the row it is given.
    if (Interlaced) std::memset(decoded, 0, rowBytes);
    error = spng_decode_row(ctx, decoded, rowBytes);
    if (error != SPNG_OK && error != SPNG_EOI) return CodeForLibraryError(error);
    ConvertColumns(Layout, Depth, decoded, target, Interlaced ? kAdam7Columns[row.pass] : kPlainRow,
                   Width);
    if (error == SPNG_EOI) return kOk;
  }
}
