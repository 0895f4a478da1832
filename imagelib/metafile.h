// TWMF: a Windows metafile on disk (enhanced, placeable or plain) held as an
// enhanced metafile, with its size in pixels and its palette.
#pragma once

#include <QPainter>
#include <cstddef>
#include <vector>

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

// A file read into memory in place of a mapped view.
struct MappedFile {
  std::vector<BYTE> View;
};

HENHMETAFILE ReadMetafile(const char* path);
// A placeable metafile (22-byte header, then the Windows metafile) in
// enhanced form; null when the header is short or names no units.
HENHMETAFILE PlaceableToEnhanced(const BYTE* placeable, std::size_t size);
WORD PlaceableChecksum(const BYTE* header);
int MetafileWidthPixels(HENHMETAFILE metafile);
int MetafileHeightPixels(HENHMETAFILE metafile);
TPalette* MetafilePalette(HENHMETAFILE metafile);
int PlayMetafile(QPainter* dc, HENHMETAFILE metafile, const TPalette* palette, const RECT& rect);
bool MapFileForRead(const char* path, const char* mappingName, MappedFile& file);
void UnmapFile(MappedFile& file);

// The loader's metafile branch: the picture played onto a white bitmap of
// the screen's format, as a packed DIB of 24 bits (on 16-, 24- and 32-bit
// screens). Null with a result code when it does not load.
HGLOBAL LoadMetafileImage(const char* path, int& code);
