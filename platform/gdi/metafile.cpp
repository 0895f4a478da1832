// The enhanced-metafile object: header, record list and palette, read
// through the bounded cursor.
#include "platform/gdi/metafile.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/core/whole_file.h"

namespace {
constexpr DWORD EMR_HEADER = 1;
constexpr DWORD EMR_EOF = 14;
constexpr std::size_t kMaxMetafileBytes = std::size_t(1) << 30;

RECTL ReadRect(ByteCursor& in) {
  RECTL r;
  r.left = in.i32le();
  r.top = in.i32le();
  r.right = in.i32le();
  r.bottom = in.i32le();
  return r;
}

SIZEL ReadSize(ByteCursor& in) {
  SIZEL s;
  s.cx = in.i32le();
  s.cy = in.i32le();
  return s;
}
}  // namespace

std::unique_ptr<TEnhMetaFile> TEnhMetaFile::FromBytes(std::vector<BYTE> bytes) {
  std::unique_ptr<TEnhMetaFile> metafile(new TEnhMetaFile);
  metafile->Bytes = std::move(bytes);
  if (!metafile->ParseHeader()) return nullptr;
  metafile->ParseRecords();
  return metafile;
}

bool TEnhMetaFile::ParseHeader() {
  ByteCursor in(Bytes.data(), Bytes.size());
  Head.iType = in.u32le();
  Head.nSize = in.u32le();
  Head.rclBounds = ReadRect(in);
  Head.rclFrame = ReadRect(in);
  Head.dSignature = in.u32le();
  Head.nVersion = in.u32le();
  Head.nBytes = in.u32le();
  Head.nRecords = in.u32le();
  Head.nHandles = in.u16le();
  in.skip(2 + 4 + 4);  // reserved, description length and offset
  Head.nPalEntries = in.u32le();
  Head.szlDevice = ReadSize(in);
  Head.szlMillimeters = ReadSize(in);
  if (in.failed() || Head.iType != EMR_HEADER || Head.dSignature != ENHMETA_SIGNATURE) return false;
  // The header record's own size must cover the fields read and lie in the file.
  return Head.nSize >= kEnhHeaderBytes && Head.nSize <= Bytes.size() && Head.nSize % 4 == 0;
}

void TEnhMetaFile::ParseRecords() {
  ByteCursor in(Bytes.data(), Bytes.size());
  while (in.remaining() >= 8) {
    const std::size_t offset = in.position();
    const DWORD type = in.u32le();
    const DWORD size = in.u32le();
    // A record shorter than its type and size, not aligned, or reaching
    // beyond the file ends the picture here.
    if (size < 8 || size % 4 != 0 || size > in.remaining() + 8) return;
    List.push_back({type, offset, size});
    in.seek(offset + size);
    if (type == EMR_EOF) {
      ParsePalette(List.back());
      return;
    }
  }
}

void TEnhMetaFile::ParsePalette(const TEmfRecord& eof) {
  ByteCursor in = Parameters(eof);
  const DWORD count = in.u32le();
  const DWORD offset = in.u32le();
  // The offset counts from the record's start; the entries must lie inside it.
  if (in.failed() || count == 0 || offset < 8 || offset > eof.Size ||
      std::uint64_t(count) * 4 > eof.Size - offset)
    return;
  ByteCursor entries(Bytes.data() + eof.Offset + offset, eof.Size - offset);
  Entries.resize(count);
  for (PALETTEENTRY& e : Entries) {
    e.peRed = entries.u8();
    e.peGreen = entries.u8();
    e.peBlue = entries.u8();
    e.peFlags = entries.u8();
  }
}

HENHMETAFILE GetEnhMetaFileA(const char* path) {
  std::vector<BYTE> bytes;
  if (!ReadWholeFile(path, kMaxMetafileBytes, bytes)) return nullptr;
  return TEnhMetaFile::FromBytes(std::move(bytes)).release();
}

HENHMETAFILE SetEnhMetaFileBits(UINT size, const BYTE* data) {
  if (!data) return nullptr;
  return TEnhMetaFile::FromBytes(std::vector<BYTE>(data, data + size)).release();
}

UINT GetEnhMetaFileHeader(HENHMETAFILE metafile, UINT size, ENHMETAHEADER* header) {
  if (!metafile) return 0;
  if (header && size >= sizeof(ENHMETAHEADER)) *header = metafile->Header();
  return sizeof(ENHMETAHEADER);
}

UINT GetEnhMetaFilePaletteEntries(HENHMETAFILE metafile, UINT count, PALETTEENTRY* entries) {
  if (!metafile) return 0;
  const std::vector<PALETTEENTRY>& palette = metafile->Palette();
  if (!entries) return UINT(palette.size());
  const UINT n = std::min<UINT>(count, UINT(palette.size()));
  std::copy_n(palette.begin(), n, entries);
  return n;
}

BOOL DeleteEnhMetaFile(HENHMETAFILE metafile) {
  delete metafile;
  return metafile != nullptr;
}

namespace {
bool HasDisplay() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && *platform) return std::strncmp(platform, "offscreen", 9) != 0;
  return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

QtMessageHandler ForwardedMessages = nullptr;

// Qt warns on every start without a runtime folder (root under CI or cron),
// and falls back to a private one of its own. A command-line program that
// only draws into bitmaps has no use for it: that one warning is dropped,
// every other message goes where it went before.
void WithoutRuntimeFolderWarning(QtMsgType type, const QMessageLogContext& context,
                                 const QString& message) {
  if (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) return;
  ForwardedMessages(type, context, message);
}
}  // namespace

void EnsureGuiApplication() {
  if (QCoreApplication::instance()) return;
  if (!std::getenv("XDG_RUNTIME_DIR"))
    ForwardedMessages = qInstallMessageHandler(WithoutRuntimeFolderWarning);
  static int argc = 3;
  static char name[] = "quorin", option[] = "-platform", offscreen[] = "offscreen";
  static char* argv[] = {name, option, offscreen, nullptr};
  if (HasDisplay()) argc = 1;
  static QGuiApplication application(argc, argv);
}

TReferenceDevice ScreenReferenceDevice() {
  EnsureGuiApplication();
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (QGuiApplication::platformName() != "offscreen" && screen) {
    const QSizeF mm = screen->physicalSize();
    if (mm.width() >= 1 && mm.height() >= 1)
      return {{screen->geometry().width(), screen->geometry().height()},
              {LONG(mm.width() + 0.5), LONG(mm.height() + 0.5)}};
  }
  return {{1024, 768}, {271, 203}};
}

int ScreenBitsPixel() {
  EnsureGuiApplication();
  const QScreen* screen = QGuiApplication::primaryScreen();
  const int depth = screen ? screen->depth() : 32;
  return depth == 16 || depth == 24 ? depth : 32;
}
