// TWMF: a Windows metafile on disk (enhanced, placeable or plain) held as an
// enhanced metafile, with its size in pixels and its palette.
#pragma once

#include <QPainter>
#include <cstddef>
#include <memory>
#include <vector>

#include "platform/core/atomic_file.h"
#include "platform/core/dib.h"
#include "platform/gdi/metafile.h"

class TWMF {
 public:
  TWMF() = default;
  explicit TWMF(const char* path) { LoadFile(path); }
  ~TWMF() { Clear(); }
  TWMF(const TWMF&) = delete;
  TWMF& operator=(const TWMF&) = delete;

  bool LoadFile(const char* path);
  // Deletes the metafile and palette; Loaded and the size stay as they are.
  void Clear();
  // 0 without a metafile, else 1: the metafile played at its own frame.
  int Play(QPainter* dc, const RECT& rect) const;
  TPalette* GetPalette() const { return MetaPalette; }

  DWORD Loaded = 0;
  LONG PixelWidth = 0;
  LONG PixelHeight = 0;
  HENHMETAFILE Metafile = nullptr;
  TPalette* MetaPalette = nullptr;
};

// A file read into memory in place of a mapped view. A view mapped for
// writing goes to its file when it is unmapped, replacing the old one only
// when every byte is written.
struct MappedFile {
  std::vector<BYTE> View;
  std::unique_ptr<TAtomicFile> Target;  // set while mapped for writing
  bool MayReplace = true;               // false: an existing file is kept
};

constexpr DWORD CREATE_NEW = 1;     // fails when the file exists
constexpr DWORD CREATE_ALWAYS = 2;  // creates or replaces

HENHMETAFILE ReadMetafile(const char* path);
// A placeable metafile (22-byte header, then the Windows metafile) in
// enhanced form; null when the header is short or names no units.
HENHMETAFILE PlaceableToEnhanced(const BYTE* placeable, std::size_t size);
WORD PlaceableChecksum(const BYTE* header);
int MetafileWidthPixels(HENHMETAFILE metafile);
int MetafileHeightPixels(HENHMETAFILE metafile);
TPalette* MetafilePalette(HENHMETAFILE metafile);
int PlayMetafile(QPainter* dc, HENHMETAFILE metafile, const TPalette* palette, const RECT& rect);
// Writes the metafile as a placeable Windows metafile: the box is its frame
// in thousandths of an inch (coarser units for a frame beyond 16 bits).
bool WritePlaceableMetafile(HENHMETAFILE metafile, const char* path);
bool MapFileForRead(const char* path, const char* mappingName, MappedFile& file);
// A zero-filled view of size bytes for the file, created as the disposition
// says (CREATE_NEW or CREATE_ALWAYS; others are refused).
bool MapFileForWrite(const char* path, const char* mappingName, MappedFile& file,
                     DWORD disposition, std::size_t size);
// Ends the view; one mapped for writing is written to its file first.
// False when that write fails.
bool UnmapFile(MappedFile& file);
// Ends a view mapped for writing without writing it: the file stays as it was.
void DiscardMapping(MappedFile& file);

// The loader's metafile branch: the picture played onto a white bitmap of
// the screen's format, as a packed DIB of 24 bits (on 16-, 24- and 32-bit
// screens). Null with a result code when it does not load.
HGLOBAL LoadMetafileImage(const char* path, int& code);
