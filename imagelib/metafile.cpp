// The metafile loader: detection of the three kinds of Windows metafile,
// conversion of placeable files, size and palette.
#include "imagelib/metafile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "platform/core/byte_cursor.h"
#include "platform/core/byte_writer.h"
#include "platform/core/whole_file.h"

namespace {
constexpr DWORD kPlaceableKey = 0x9AC6CDD7;
constexpr std::size_t kPlaceableHeaderBytes = 22;
constexpr std::size_t kSignatureOffset = 40;
constexpr std::size_t kMaxMetafileBytes = std::size_t(1) << 30;

// a × b / c rounded half away from zero; -1 when c is 0 or the result does
// not fit, as the system's MulDiv. Wide arguments, so that differences and
// products of header fields cannot overflow on the way.
int MulDiv(std::int64_t a, std::int64_t b, std::int64_t c) {
  if (c == 0) return -1;
  const double r = std::round(double(a) * b / c);
  return std::fabs(r) > 2147483647.0 ? -1 : int(r);
}

DWORD U32At(const std::vector<BYTE>& bytes, std::size_t offset) {
  ByteCursor in(bytes.data(), bytes.size());
  in.seek(offset);
  return in.u32le();  // 0 when the file is too short: matches no signature
}

bool ReadHeader(HENHMETAFILE metafile, ENHMETAHEADER& header) {
  return GetEnhMetaFileHeader(metafile, sizeof header, &header) != 0;
}
}  // namespace

bool TWMF::LoadFile(const char* path) {
  Clear();
  if (!path) return false;
  Metafile = ReadMetafile(path);
  Loaded = Metafile != nullptr;
  if (Loaded) {
    PixelWidth = MetafileWidthPixels(Metafile);
    PixelHeight = MetafileHeightPixels(Metafile);
    MetaPalette = MetafilePalette(Metafile);
  }
  return Loaded;
}

void TWMF::Clear() {
  if (Metafile) DeleteEnhMetaFile(Metafile);
  delete MetaPalette;
  Metafile = nullptr;
  MetaPalette = nullptr;
}

int TWMF::Play(QPainter* dc, const RECT& rect) const {
  if (!Metafile) return 0;
  return PlayMetafile(dc, Metafile, MetaPalette, rect);
}

bool MapFileForRead(const char* path, const char*, MappedFile& file) {
  return ReadWholeFile(path, kMaxMetafileBytes, file.View);
}

bool MapFileForWrite(const char* path, const char*, MappedFile& file, DWORD disposition,
                     std::size_t size) {
  DiscardMapping(file);
  if (!path || !*path || size > kMaxMetafileBytes ||
      (disposition != CREATE_NEW && disposition != CREATE_ALWAYS))
    return false;
  std::error_code error;
  if (disposition == CREATE_NEW && std::filesystem::symlink_status(path, error).type() !=
                                       std::filesystem::file_type::not_found)
    return false;
  auto target = std::make_unique<TAtomicFile>(path);
  if (!target->IsOpen()) return false;
  file.View.assign(size, 0);
  file.Target = std::move(target);
  file.MayReplace = disposition == CREATE_ALWAYS;
  return true;
}

bool UnmapFile(MappedFile& file) {
  bool written = true;
  if (file.Target) {
    file.Target->Write(file.View.data(), file.View.size());
    const bool mayReplace = file.MayReplace;
    written = file.Target->Commit([mayReplace] { return mayReplace; });
    file.Target.reset();
  }
  std::vector<BYTE>().swap(file.View);
  return written;
}

void DiscardMapping(MappedFile& file) {
  file.Target.reset();
  std::vector<BYTE>().swap(file.View);
}

HENHMETAFILE ReadMetafile(const char* path) {
  MappedFile file;
  if (!MapFileForRead(path, nullptr, file)) return nullptr;
  const std::vector<BYTE>& view = file.View;
  HENHMETAFILE result;
  // The content decides, whatever the name says.
  if (U32At(view, kSignatureOffset) == ENHMETA_SIGNATURE)
    result = SetEnhMetaFileBits(UINT(view.size()), view.data());
  else if (U32At(view, 0) == kPlaceableKey)
    result = PlaceableToEnhanced(view.data(), view.size());
  else
    result = SetWinMetaFileBits(UINT(view.size()), view.data(), nullptr, nullptr);
  UnmapFile(file);
  return result;
}

WORD PlaceableChecksum(const BYTE* header) {
  ByteCursor in(header, 20);
  WORD sum = 0;
  for (int i = 0; i < 10; ++i) sum ^= in.u16le();
  return sum;
}

HENHMETAFILE PlaceableToEnhanced(const BYTE* placeable, std::size_t size) {
  ByteCursor in(placeable, size);
  in.skip(6);
  const int left = std::int16_t(in.u16le()), top = std::int16_t(in.u16le());
  const int right = std::int16_t(in.u16le()), bottom = std::int16_t(in.u16le());
  const int inch = in.u16le();
  in.seek(28);
  const std::uint64_t words = in.u32le();
  if (in.failed() || inch == 0) return nullptr;
  // A wrong checksum is accepted: other programs write them, and the
  // records themselves are checked one by one.
  METAFILEPICT picture{MM_ANISOTROPIC, MulDiv(right - left, 2540, inch),
                       MulDiv(bottom - top, 2540, inch)};
  // A size field beyond the file reads only what is there.
  const std::size_t bytes = std::min<std::uint64_t>(2 * words, size - kPlaceableHeaderBytes);
  return SetWinMetaFileBits(UINT(bytes), placeable + kPlaceableHeaderBytes, nullptr, &picture);
}

int MetafileWidthPixels(HENHMETAFILE metafile) {
  ENHMETAHEADER h;
  if (!ReadHeader(metafile, h)) return 0;
  return MulDiv(std::int64_t(h.rclFrame.right) - h.rclFrame.left, h.szlDevice.cx,
                std::int64_t(h.szlMillimeters.cx) * 100);
}

int MetafileHeightPixels(HENHMETAFILE metafile) {
  ENHMETAHEADER h;
  if (!ReadHeader(metafile, h)) return 0;
  return MulDiv(std::int64_t(h.rclFrame.bottom) - h.rclFrame.top, h.szlDevice.cy,
                std::int64_t(h.szlMillimeters.cy) * 100);
}

TPalette* MetafilePalette(HENHMETAFILE metafile) {
  const UINT n = GetEnhMetaFilePaletteEntries(metafile, 0, nullptr);
  if (n == 0 || n == UINT(-1)) return nullptr;
  std::vector<PALETTEENTRY> entries(n);
  if (GetEnhMetaFilePaletteEntries(metafile, n, entries.data()) != n) return nullptr;
  return new TPalette(entries.data(), n);
}

// A held metafile plays at its own frame's size, the frame's top-left corner
// at the device's origin: the loader sizes its bitmap to the frame, and a
// frame that does not start at 0,0 (a negative top is common) would
// otherwise leave part of the picture outside it. The caller's rectangle
// has no effect. Our bitmaps hold true colour, so the palette has nothing
// to realise.
int PlayMetafile(QPainter* dc, HENHMETAFILE metafile, const TPalette*, const RECT&) {
  ENHMETAHEADER h;
  if (metafile && !ReadHeader(metafile, h)) return 0;
  if (!dc || !metafile) return 1;
  const RECT target{0, 0, MetafileWidthPixels(metafile), MetafileHeightPixels(metafile)};
  PlayEnhMetaFile(*dc, metafile, target);
  return 1;
}

bool WritePlaceableMetafile(HENHMETAFILE metafile, const char* path) {
  ENHMETAHEADER h;
  if (!path || !*path || !ReadHeader(metafile, h)) return false;
  const UINT n = GetWinMetaFileBits(metafile, 0, nullptr, MM_ANISOTROPIC);
  if (n == 0) return false;
  // The box is the frame, so that the file reads back at the picture's own
  // size; its numbers must fit 16 bits.
  const RECTL& f = h.rclFrame;
  const std::int64_t largest = std::max({std::abs(std::int64_t(f.left)), std::abs(std::int64_t(f.top)),
                                         std::abs(std::int64_t(f.right)), std::abs(std::int64_t(f.bottom))});
  int inch = 1000;
  while (inch > 1 && largest * inch / 2540 > 32767) inch /= 2;
  const int left = MulDiv(f.left, inch, 2540), top = MulDiv(f.top, inch, 2540);
  const int right = left + MulDiv(std::int64_t(f.right) - f.left, inch, 2540);
  const int bottom = top + MulDiv(std::int64_t(f.bottom) - f.top, inch, 2540);
  if (std::max({std::abs(left), std::abs(top), std::abs(right), std::abs(bottom)}) > 32767)
    return false;
  MappedFile file;
  if (!MapFileForWrite(path, nullptr, file, CREATE_ALWAYS, n + kPlaceableHeaderBytes)) return false;
  std::array<BYTE, kPlaceableHeaderBytes> head{};
  ByteWriter header(head.data(), head.size());
  header.u32le(kPlaceableKey);
  header.u16le(0);
  for (int v : {left, top, right, bottom}) header.u16le(std::uint16_t(v));
  header.u16le(std::uint16_t(inch));
  header.u32le(0);
  header.u16le(PlaceableChecksum(head.data()));
  std::copy(head.begin(), head.end(), file.View.begin());
  if (GetWinMetaFileBits(metafile, n, file.View.data() + kPlaceableHeaderBytes, MM_ANISOTROPIC) != n) {
    DiscardMapping(file);
    return false;
  }
  return UnmapFile(file);
}
