#include "imagelib/jpeg.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include <jpeglib.h>
#include <jerror.h>

#include "imagelib/bitmap_base.h"

// libjpeg reports errors by calling error_exit, which must not return; ours
// jumps back to LoadJPEG with longjmp. A longjmp skips destructors, so no
// object with a destructor may live in the frames it crosses: this file uses
// plain records and C streams only, and the records that must survive the
// jump live in the caller of the function that sets the jump point.

namespace {

// Where the decoded scanlines go: one packed DIB being filled.
struct cjpeg_dest_struct {
  HGLOBAL handle;             // the result; null until the block exists
  JDIMENSION width;
  JDIMENSION height;
  DWORD stride;
  BYTE* block;                // start of the locked block
  BITMAPINFOHEADER* header;   // the same address as block
  BYTE* pixels;               // first byte of the bottom row
  JDIMENSION rowsStored;
};

// The library's standard error manager with the jump point behind it.
struct dib_error_mgr {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

constexpr int kGreyColours = 256;

// Rows asked of libjpeg per call: more than the 16 of its largest row
// group, so that each call decodes and converts whole groups straight into
// the DIB instead of handing them out one row at a time.
constexpr JDIMENSION kRowsPerCall = 32;

// The file is read through a buffer this large: libjpeg asks for 4 KiB at a
// time, which the C library would otherwise pass on as one read each.
constexpr std::size_t kFileBufferBytes = std::size_t(1) << 18;

// libjpeg's own working memory may take as much as the largest DIB.
std::uint64_t MaxWorkingBytes() { return TBitmap_Base::GetImageLimit().MaxBytes; }

[[noreturn]] void dib_error_exit(j_common_ptr cinfo) {
  (*cinfo->err->output_message)(cinfo);
  std::longjmp(reinterpret_cast<dib_error_mgr*>(cinfo->err)->jump, 1);
}

// What libjpeg keeps of the whole picture when it must take in every scan
// before the first row can come out: for each component its 8x8 blocks, the
// block rows and columns rounded up to whole MCUs, 64 two-byte coefficients
// per block.
std::uint64_t WholeImageCoefficientBytes(const jpeg_decompress_struct& cinfo) {
  auto roundUp = [](std::uint64_t n, int multiple) {
    return (n + std::uint64_t(multiple) - 1) / std::uint64_t(multiple) * std::uint64_t(multiple);
  };
  std::uint64_t bytes = 0;
  for (int c = 0; c < cinfo.num_components; ++c) {
    const jpeg_component_info& component = cinfo.comp_info[c];
    bytes += roundUp(component.width_in_blocks, component.h_samp_factor) *
             roundUp(component.height_in_blocks, component.v_samp_factor) * DCTSIZE2 *
             sizeof(JCOEF);
  }
  return bytes;
}

// libjpeg's working memory gets the same bound as the DIB, on top of it: the
// limit makes libjpeg raise an error instead of going beyond it when it sets
// up its whole-image buffers. A few header bytes of a progressive file can
// claim a picture whose coefficients alone pass it; such a file meets the
// same out-of-memory error here, right after the header, before the DIB or
// libjpeg's buffers exist.
void LimitWorkingMemory(j_decompress_ptr cinfo) {
  cinfo->mem->max_memory_to_use = long(MaxWorkingBytes());
  if (jpeg_has_multiple_scans(cinfo) && WholeImageCoefficientBytes(*cinfo) > MaxWorkingBytes())
    ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
}

// Bits per pixel of the DIB for the decoder's output colour space; 0 when a
// DIB has no layout for it (CMYK and YCCK files, unknown spaces).
WORD BitsForOutput(const jpeg_decompress_struct& cinfo) {
  switch (cinfo.out_color_space) {
    case JCS_GRAYSCALE: return 8;
    case JCS_EXT_BGR: return 24;
    default: return 0;
  }
}

void FillHeader(const cjpeg_dest_struct& dest, WORD bits, int colours) {
  BITMAPINFOHEADER& h = *dest.header;
  h.biSize = 40;
  h.biWidth = LONG(dest.width);
  h.biHeight = LONG(dest.height);
  h.biPlanes = 1;
  h.biBitCount = bits;
  h.biCompression = BI_RGB;
  h.biSizeImage = dest.stride * dest.height;
  h.biXPelsPerMeter = kDefaultPelsPerMeter;
  h.biYPelsPerMeter = kDefaultPelsPerMeter;
  h.biClrUsed = DWORD(colours);
  h.biClrImportant = 0;
  auto* table = reinterpret_cast<RGBQUAD*>(dest.block + 40);
  for (int i = 0; i < colours; ++i) table[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
}

// The bytes after each row's pixels, up to its stride, are 0.
void ClearRowPadding(const cjpeg_dest_struct& dest, WORD bits) {
  const std::size_t used = std::size_t(dest.width) * (bits / 8);
  const std::size_t padding = dest.stride - used;
  if (padding == 0) return;
  for (JDIMENSION y = 0; y < dest.height; ++y)
    std::memset(dest.pixels + std::size_t(y) * dest.stride + used, 0, padding);
}

// Allocates and prepares the DIB for the frame: kErrVariant when the output
// has no DIB layout, kErrMemory when the block is too large or cannot be had.
int start_dib_output(cjpeg_dest_struct* dest, j_decompress_ptr cinfo) {
  dest->width = cinfo->image_width;
  dest->height = cinfo->image_height;
  WORD bits = BitsForOutput(*cinfo);
  if (bits == 0) return kErrVariant;
  int colours = bits == 8 ? kGreyColours : 0;
  std::uint64_t stride = RowStride64(dest->width, bits);
  std::uint64_t size = 40 + 4u * std::uint64_t(colours) + stride * dest->height;
  if (!TBitmap_Base::WithinImageLimit(dest->width, dest->height, size)) return kErrMemory;

  // Not zero-filled: every byte is written below or by the decoder, and
  // clearing a block of a reused heap would cost a pass over it.
  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, std::size_t(size));
  auto* block = static_cast<BYTE*>(GlobalLock(handle));
  if (!block) {
    GlobalFree(handle);
    return kErrMemory;
  }
  dest->handle = handle;
  dest->stride = DWORD(stride);
  dest->block = block;
  dest->header = reinterpret_cast<BITMAPINFOHEADER*>(block);
  dest->pixels = block + 40 + 4 * colours;
  dest->rowsStored = 0;
  FillHeader(*dest, bits, colours);
  ClearRowPadding(*dest, bits);
  return kOk;
}

// Decodes the next scanlines straight into their DIB rows. The top of the
// picture comes first and lands in the last row, so the rows fill upwards.
// Called only while rowsStored < height.
void put_dib_rows(cjpeg_dest_struct* dest, j_decompress_ptr cinfo) {
  JSAMPROW rows[kRowsPerCall];
  const JDIMENSION count = std::min(kRowsPerCall, dest->height - dest->rowsStored);
  for (JDIMENSION i = 0; i < count; ++i)
    rows[i] = dest->pixels + std::size_t(dest->height - dest->rowsStored - i - 1) * dest->stride;
  dest->rowsStored += jpeg_read_scanlines(cinfo, rows, count);
}

// Rows the decoder did not deliver stay black rather than hold whatever
// the memory held before.
void ClearRowsNotStored(const cjpeg_dest_struct& dest) {
  std::memset(dest.pixels, 0, std::size_t(dest.height - dest.rowsStored) * dest.stride);
}

// The result code for an error libjpeg raised.
int CodeForLibraryError(int messageCode) {
  switch (messageCode) {
    case JERR_OUT_OF_MEMORY:
    case JERR_NO_BACKING_STORE: return kErrMemory;
    case JERR_NO_SOI: return kErrSignature;
    case JERR_INPUT_EMPTY: return kErrShortRead;
    case JERR_BAD_PRECISION: return kErrVariant;
    default: return kErrCorrupt;
  }
}

// Runs libjpeg over the open file into dest and returns the result code;
// decoding stops at the first failure.
int Decode(std::FILE* file, jpeg_decompress_struct* cinfo, dib_error_mgr* jerr,
           cjpeg_dest_struct* dest) {
  cinfo->err = jpeg_std_error(&jerr->pub);
  jerr->pub.error_exit = dib_error_exit;
  if (setjmp(jerr->jump)) {
    jpeg_destroy_decompress(cinfo);
    return CodeForLibraryError(jerr->pub.msg_code);
  }
  jpeg_create_decompress(cinfo);
  jpeg_stdio_src(cinfo, file);
  jpeg_read_header(cinfo, TRUE);
  LimitWorkingMemory(cinfo);
  // The DIB keeps blue, green, red. libjpeg-turbo's colour converter writes
  // that order itself, with the samples of the default RGB output, so no
  // pass over the pixels is needed to swap them.
  if (cinfo->out_color_space == JCS_RGB) cinfo->out_color_space = JCS_EXT_BGR;
  // The layout and size are known from the header: refuse before the
  // decompressor allocates its own buffers for a picture we cannot hold.
  int result = start_dib_output(dest, cinfo);
  if (result != kOk) {
    jpeg_destroy_decompress(cinfo);
    return result;
  }
  jpeg_start_decompress(cinfo);
  while (cinfo->output_scanline < cinfo->output_height && dest->rowsStored < dest->height)
    put_dib_rows(dest, cinfo);
  ClearRowsNotStored(*dest);
  jpeg_finish_decompress(cinfo);
  jpeg_destroy_decompress(cinfo);
  return kOk;
}

}  // namespace

HGLOBAL LoadJPEG(const char* path, int* result) {
  int unused = kOk;
  int& code = result ? *result : unused;
  code = kErrOpen;
  if (!path) return nullptr;
  // Declared before the stream, so it outlives it.
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kFileBufferBytes]);
  std::FILE* file = std::fopen(path, "rb");
  if (!file) {
    std::fprintf(stderr, "can't open %s\n", path);
    return nullptr;
  }
  if (buffer) std::setvbuf(file, buffer.get(), _IOFBF, kFileBufferBytes);
  jpeg_decompress_struct cinfo;
  dib_error_mgr jerr;
  cjpeg_dest_struct dest{};
  code = Decode(file, &cinfo, &jerr, &dest);
  std::fclose(file);
  if (code == kOk) return dest.handle;
  // A block made before the library gave up holds a partial picture.
  GlobalFree(dest.handle);
  return nullptr;
}
