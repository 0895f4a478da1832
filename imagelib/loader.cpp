#include "imagelib/loader.h"

#include <cstring>
#include <memory>
#include <string>

#include "imagelib/bmp.h"
#include "imagelib/gif.h"
#include "imagelib/jpeg.h"
#ifdef QUORIN_METAFILES
#include "imagelib/metafile.h"
#endif
#include "imagelib/pcd.h"
#include "imagelib/pcx.h"
#include "imagelib/png.h"
#include "imagelib/tga.h"
#include "imagelib/tiff.h"
#include "platform/core/byte_cursor.h"
#include "platform/core/file_access.h"
#include "platform/core/lowio.h"
#include "util/file_helpers.h"

namespace {
using Factory = std::unique_ptr<TBitmap_Base> (*)();

template <typename Codec>
std::unique_ptr<TBitmap_Base> Make() {
  return std::make_unique<Codec>();
}

struct LoaderRow {
  const char* text;
  TImageReader reader;
  Factory make;  // the raster readers; null for JPEG and the metafiles
  const char* description;
  const char* extensions;
  int capability;
};

// Tested in this order; the first text that occurs anywhere in the path,
// without regard to case, decides. A substring test, so "x.bmp.gif" is BMP.
const LoaderRow kRows[] = {
    {".WMF", TImageReader::Metafile, nullptr, "", "", 0},
    {".EMF", TImageReader::Metafile, nullptr, "", "", 0},
    {".BMP", TImageReader::Bmp, Make<_TDIB>, kBmpDescription, kBmpExtensions, kBmpCapability},
    {".DIB", TImageReader::Bmp, Make<_TDIB>, kBmpDescription, kBmpExtensions, kBmpCapability},
    {".PCX", TImageReader::Pcx, Make<TPCX>, "ZSoft PCX", "PCX", 255},
    {".TGA", TImageReader::Targa, Make<TTGA>, "Truevision Targa", "TGA VST AFI", 204},
    {".GIF", TImageReader::Gif, Make<TGIF>, "CompuServe Graphics Interchange Format", "GIF", 119},
    {".TIF", TImageReader::Tiff, Make<TTIF>, "Tagged Image File Format", "TIF", 119},
    {".PCD", TImageReader::PhotoCd, Make<TPCD>, "Kodak PCD", "PCD", 128},
    {".JPG", TImageReader::Jpeg, nullptr, "", "", 0},
    {".PNG", TImageReader::Png, Make<TPNG>, "Portable Network Graphics", "PNG", 255},
};

const LoaderRow* RowFor(const char* path) {
  for (const LoaderRow& row : kRows)
    if (ContainsNoCase(path, row.text)) return &row;
  return nullptr;
}

const LoaderRow* RowOf(TImageReader reader) {
  for (const LoaderRow& row : kRows)
    if (row.reader == reader) return &row;
  return nullptr;
}

// How far into a file the signatures below reach: Photo CD's lies at 2048.
constexpr std::size_t kSniffBytes = 2048 + 7;
constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr std::uint32_t kEnhancedSignature = 0x464D4520;  // " EMF" at offset 40
constexpr std::uint32_t kEnhancedHeaderRecord = 1;

// A plain Windows metafile header: type 1 (memory) or 2 (disk), a header of
// nine words, version 1.0 or 3.0.
bool IsPlainMetafile(ByteCursor in) {
  std::uint16_t type = in.u16le(), words = in.u16le(), version = in.u16le();
  return !in.failed() && (type == 1 || type == 2) && words == 9 &&
         (version == 0x0100 || version == 0x0300);
}

// The reader whose signature the file's first bytes carry, or None.
TImageReader ReaderForContent(const BYTE* head, std::size_t size) {
  auto from = [&](std::size_t offset) {
    ByteCursor in(head, size);
    in.seek(offset);
    return in;
  };
  auto startsWith = [&](std::size_t offset, const char* text, std::size_t length) {
    const BYTE* bytes = from(offset).block(length);
    return bytes && std::memcmp(bytes, text, length) == 0;
  };
  // 0 where the file is too short: no signature below is 0.
  auto u32At = [&](std::size_t offset) { return from(offset).u32le(); };
  if (startsWith(0, "BM", 2)) return TImageReader::Bmp;
  if (startsWith(0, "GIF8", 4)) return TImageReader::Gif;
  if (startsWith(0, "II*\0", 4) || startsWith(0, "MM\0*", 4)) return TImageReader::Tiff;
  if (startsWith(0, "\xFF\xD8\xFF", 3)) return TImageReader::Jpeg;
  if (startsWith(0, "\x89PNG\r\n\x1A\n", 8)) return TImageReader::Png;
  if (startsWith(2048, "PCD_IPI", 7)) return TImageReader::PhotoCd;
  if (u32At(0) == kEnhancedHeaderRecord && u32At(40) == kEnhancedSignature)
    return TImageReader::Metafile;
  if (u32At(0) == kPlaceableKey || IsPlainMetafile(from(0))) return TImageReader::Metafile;
  return TImageReader::None;
}

// For a name that matches no row: the row of the reader whose signature
// the file starts with, or null.
const LoaderRow* RowForContent(const char* path) {
  TFileHandle file(_open(path, _O_RDONLY | _O_BINARY));
  if (!file.IsOpen()) return nullptr;
  BYTE head[kSniffBytes];
  long size = _read(file.Get(), head, sizeof head);
  if (size <= 0) return nullptr;
  TImageReader reader = ReaderForContent(head, std::size_t(size));
  return reader == TImageReader::None ? nullptr : RowOf(reader);
}

// Why the file cannot be read at all, before a reader opens it: a reader
// would only see that it cannot open it, and a FIFO would block it.
int AccessCode(const char* path) {
  switch (CheckReadableFile(path)) {
    case TFileAccess::Readable: return kOk;
    case TFileAccess::Missing: return kErrNoFile;
    case TFileAccess::Directory: return kErrDirectory;
    case TFileAccess::NotRegular: return kErrNotRegular;
    case TFileAccess::Denied: return kErrPermission;
    case TFileAccess::Unopenable: break;
  }
  return kErrOpen;
}

HGLOBAL LoadRaster(const LoaderRow& row, const char* path, int& code) {
  std::unique_ptr<TBitmap_Base> codec = row.make();
  codec->SetDescriptor(row.description, row.extensions, row.capability);
  code = codec->Load(path);
  if (code != kOk) return nullptr;  // the codec frees its block
  codec->OwnsMemory = 0;
  return codec->Handle;  // the destructor only unlocks it
}

HGLOBAL LoadWithRow(const LoaderRow& row, const char* path, int& code) {
  switch (row.reader) {
    case TImageReader::Jpeg: return LoadJPEG(path, &code);
    case TImageReader::Metafile:
#ifdef QUORIN_METAFILES
      return LoadMetafileImage(path, code);
#else
      // Built without the drawing layer: nothing can play a metafile.
      code = kErrNoReader;
      return nullptr;
#endif
    default: return LoadRaster(row, path, code);
  }
}
}  // namespace

HGLOBAL LoadImageFile(const char* path, TLoadRefusal* refusal) {
  TLoadRefusal unused;
  TLoadRefusal& why = refusal ? *refusal : unused;
  why = {TImageReader::None, AccessCode(path)};
  if (why.Code != kOk) return nullptr;
  const LoaderRow* row = RowFor(path);
  if (!row) row = RowForContent(path);
  if (!row) {
    why.Code = kErrNoReader;
    return nullptr;
  }
  why.Reader = row->reader;
  return LoadWithRow(*row, path, why.Code);
}

int IsImageFile(const char* path) {
  if (!path) return 0;
  const char* dot = std::strrchr(path, '.');
  if (!dot) return 0;
  std::string ext = dot;
  for (const LoaderRow& row : kRows)
    if (ext.size() == std::strlen(row.text) && ContainsNoCase(ext, row.text)) return 1;
  return 0;
}
