// Enhanced metafiles: our own metafile object in place of the system's, its
// parser, the conversion of Windows metafiles into it and its player on a
// QPainter. Every record has been checked against its own size and the
// file's before anyone sees it.
#pragma once

#include <QPainter>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <vector>

#include "platform/core/byte_cursor.h"
#include "platform/core/wintypes.h"

struct RECTL {
  LONG left = 0, top = 0, right = 0, bottom = 0;
};
struct SIZEL {
  LONG cx = 0, cy = 0;
};

// The fields of an enhanced metafile's header that the system uses.
struct ENHMETAHEADER {
  DWORD iType = 0;
  DWORD nSize = 0;
  RECTL rclBounds;  // device pixels of the reference device
  RECTL rclFrame;   // hundredths of a millimetre
  DWORD dSignature = 0;
  DWORD nVersion = 0;
  DWORD nBytes = 0;
  DWORD nRecords = 0;
  WORD nHandles = 0;
  DWORD nPalEntries = 0;
  SIZEL szlDevice;       // reference device in pixels
  SIZEL szlMillimeters;  // the same in millimetres
};

constexpr DWORD ENHMETA_SIGNATURE = 0x464D4520;  // " EMF"
constexpr std::size_t kEnhHeaderBytes = 88;

// Mapping modes.
constexpr int MM_TEXT = 1;
constexpr int MM_LOMETRIC = 2;
constexpr int MM_HIMETRIC = 3;
constexpr int MM_LOENGLISH = 4;
constexpr int MM_HIENGLISH = 5;
constexpr int MM_TWIPS = 6;
constexpr int MM_ISOTROPIC = 7;
constexpr int MM_ANISOTROPIC = 8;

// One record: where it lies in the metafile's bytes.
struct TEmfRecord {
  DWORD Type;
  std::size_t Offset;
  std::size_t Size;  // including the 8 bytes of type and size
};

class TEnhMetaFile {
 public:
  // The metafile in the bytes, or null when they hold no readable header.
  // Records are kept up to the end-of-file record or the first record that
  // does not fit; playing stops there.
  static std::unique_ptr<TEnhMetaFile> FromBytes(std::vector<BYTE> bytes);

  const ENHMETAHEADER& Header() const { return Head; }
  std::span<const TEmfRecord> Records() const { return List; }
  // A cursor over a record's parameters (after type and size).
  ByteCursor Parameters(const TEmfRecord& record) const {
    return ByteCursor(Bytes.data() + record.Offset + 8, record.Size - 8);
  }
  // The palette stored in the end-of-file record (empty when there is none).
  const std::vector<PALETTEENTRY>& Palette() const { return Entries; }
  const std::vector<BYTE>& Data() const { return Bytes; }

 private:
  TEnhMetaFile() = default;
  bool ParseHeader();
  void ParseRecords();
  void ParsePalette(const TEmfRecord& eof);

  std::vector<BYTE> Bytes;
  ENHMETAHEADER Head;
  std::vector<TEmfRecord> List;
  std::vector<PALETTEENTRY> Entries;
};

using HENHMETAFILE = TEnhMetaFile*;

// The picture description of a Windows metafile: its mapping mode and, for
// the two free modes, its extents in hundredths of a millimetre.
struct METAFILEPICT {
  LONG mm = 0;
  LONG xExt = 0;
  LONG yExt = 0;
};

// The reference device the conversion of Windows metafiles measures against.
struct TReferenceDevice {
  SIZEL Pixels;
  SIZEL Millimeters;
};

// The metafile in the named file (read whole, up to 1 GiB), or null.
HENHMETAFILE GetEnhMetaFileA(const char* path);
HENHMETAFILE SetEnhMetaFileBits(UINT size, const BYTE* data);
// A Windows metafile (its 18-byte header and records) in enhanced form. Null
// for a reference device when the screen is meant.
HENHMETAFILE SetWinMetaFileBits(UINT size, const BYTE* data, const TReferenceDevice* device,
                                const METAFILEPICT* picture);
// The enhanced metafile as a Windows metafile (header and records) whose
// window maps onto the frame; only MM_ANISOTROPIC is offered. With a null
// buffer the size it needs, else the bytes copied (0 when size is short).
UINT GetWinMetaFileBits(HENHMETAFILE metafile, UINT size, BYTE* buffer, int mapMode);
// The functions of a Windows metafile's records that the conversion passes
// over (for checking that no record of consequence is dropped).
std::set<WORD> SkippedWinMetaFileRecords(UINT size, const BYTE* data);
// Copies the header; returns its size, 0 for a null metafile.
UINT GetEnhMetaFileHeader(HENHMETAFILE metafile, UINT size, ENHMETAHEADER* header);
// With a null buffer the number of palette entries, else the entries copied.
UINT GetEnhMetaFilePaletteEntries(HENHMETAFILE metafile, UINT count, PALETTEENTRY* entries);
BOOL DeleteEnhMetaFile(HENHMETAFILE metafile);
// Plays the records with the picture frame mapped onto the rectangle
// (device pixels of the painter's device). FALSE when a record could not be
// played; the records before it stay drawn.
BOOL PlayEnhMetaFile(QPainter& painter, HENHMETAFILE metafile, const RECT& target);

// The screen the metafiles are measured against: the display's primary
// screen when there is a display, else 1024 x 768 pixels at 96 dpi
// (271 x 203 mm). Makes a QGuiApplication when none exists yet.
TReferenceDevice ScreenReferenceDevice();

// Text needs a QGuiApplication, which a command-line program or test has
// none of: makes one (on the display, else on the offscreen platform) when
// none exists yet.
void EnsureGuiApplication();

// Bits per pixel of the screen's bitmaps: 16, 24 or 32.
int ScreenBitsPixel();
