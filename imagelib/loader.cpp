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
#include "imagelib/tga.h"
#include "imagelib/tiff.h"
#include "platform/core/file_access.h"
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
};

const LoaderRow* RowFor(const char* path) {
  for (const LoaderRow& row : kRows)
    if (ContainsNoCase(path, row.text)) return &row;
  return nullptr;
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
