// quorin-cli: the image and contour core from the command line; --help
// lists the commands, options and exit codes.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contour/contour_file.h"
#include "contour/key_colour.h"
#include "contour/outline.h"
#include "colour/colour_depth.h"
#include "contour/tracer.h"
#include "imagelib/bitmap_base.h"
#include "imagelib/bmp.h"
#include "imagelib/gif.h"
#include "imagelib/loader.h"
#include "imagelib/png.h"
#include "platform/core/atomic_file.h"
#include "platform/core/dib.h"
#include "platform/core/files.h"
#include "platform/core/lowio.h"
#include "tools/command_options.h"
#include "util/file_helpers.h"

namespace {
// Wrong usage ends with 2, through UsageError.
enum Exit { kDone = 0, kBadInput = 1, kCannotWrite = 3 };

constexpr const char* kSynopsis =
    "Usage: quorin-cli info IMAGE\n"
    "  or:  quorin-cli decode IMAGE OUT.bmp|OUT.png\n"
    "  or:  quorin-cli trace IMAGE... [OPTION]...\n"
    "  or:  quorin-cli show CONTOURFILE [--svg OUT.svg]\n"
    "  or:  quorin-cli gif OUT.gif FRAME... [--delay MS] [--loop N]\n"
    "  or:  quorin-cli reduce IMAGE OUT.gif [--colours N] [--sample F]\n";

constexpr const char* kHelp =
    "Loads images, traces the outline of the object in them into contour files\n"
    "(.QuorinDaten) and shows contour files, without a display.\n"
    "\n"
    "Commands:\n"
    "  info IMAGE          the loaded image's header as key=value lines\n"
    "  decode IMAGE OUT    the loaded image written as a PNG file (OUT.png) or a BMP\n"
    "                      file (OUT.bmp, - or no extension)\n"
    "  trace IMAGE...      one contour file per image; prints points=N and file=PATH\n"
    "                      (one line per image when there are several)\n"
    "  show CONTOURFILE    the contour's size, count and points\n"
    "  gif OUT FRAME...    an animated GIF of frames of 1, 4 or 8 bits\n"
    "  reduce IMAGE OUT    a 24-bit image as a GIF of at most 256 colours\n"
    "\n"
    "Options of trace:\n"
    "  --key COLOUR        the background colour, #rrggbb or r,g,b (default white)\n"
    "  --pick X,Y          the background colour is that pixel's (not with --key)\n"
    "  --fuzz D            a colour within D (0 to 255) of the background colour in\n"
    "                      each of red, green and blue is background (default 0)\n"
    "  --largest           trace the object whose outline encloses the most pixels,\n"
    "                      not the first one met row by row\n"
    "  -o TARGET           the contour file of the one image (default: the image's\n"
    "                      name with the extension .QuorinDaten)\n"
    "  -d DIR              each image's contour file, named as by default, in DIR\n"
    "  --svg OUT.svg       also the object's outline along the pixel edges as SVG\n"
    "                      (one image only)\n"
    "\n"
    "Options of show:\n"
    "  --svg OUT.svg       the contour as an SVG path\n"
    "\n"
    "Options of gif:\n"
    "  --delay MS          each frame shown MS milliseconds (0 to 65535, in steps of 10)\n"
    "  --loop N            repeated N times (0 to 65535; 0, the default, for ever)\n"
    "\n"
    "Options of reduce:\n"
    "  --colours N         N colours (1 to 256, default 256)\n"
    "  --sample F          learning from one pixel in F (1 to 65535, default 10)\n"
    "\n"
    "Other options:\n"
    "  --help              this text\n"
    "  --version           the name and version\n"
    "  --max-pixels N      with any command: images of more than N pixels are refused\n"
    "                      (for files from untrusted sources)\n"
    "\n"
    "An option's value follows as the next word or after '=' (--key=#ff0000).\n"
    "An output file named - is standard output (for decode, gif, reduce and the\n"
    "SVG of show and trace; show then prints the SVG alone).\n"
    "\n"
    "Exit status:\n"
    "  0  done\n"
    "  1  an input not loaded, refused or not a contour file\n"
    "  2  wrong usage\n"
    "  3  an output not written\n"
    "trace with several images ends with the highest status of them; one that\n"
    "fails does not stop the others.\n";

constexpr TToolTexts kTool = {"quorin-cli", kSynopsis, kHelp};

int Usage(const std::string& problem) { return UsageError(kTool, problem); }

// The loaded picture, freed at the end.
std::unique_ptr<TDib> LoadOrComplain(const std::string& path) {
  TLoadRefusal refusal;
  HGLOBAL handle = LoadImageFile(path.c_str(), &refusal);
  if (!handle) {
    std::fprintf(stderr, "quorin-cli: %s: %s\n", path.c_str(),
                 ResultCodeText(refusal.Reader, refusal.Code, TTextLanguage::English).c_str());
    return nullptr;
  }
  return std::make_unique<TDib>(handle, AutoDelete);
}

int Info(const std::string& path) {
  auto dib = LoadOrComplain(path);
  if (!dib) return kBadInput;
  const BITMAPINFOHEADER& h = *dib->GetInfoHeader();
  std::printf("width=%d\nheight=%d\nbitcount=%u\ncompression=%u\nclrused=%u\nsizeimage=%u\n"
              "xppm=%d\nyppm=%d\n",
              h.biWidth, h.biHeight, unsigned(h.biBitCount), h.biCompression, h.biClrUsed,
              h.biSizeImage, h.biXPelsPerMeter, h.biYPelsPerMeter);
  return kDone;
}

// A path as messages name it; an empty one shows as "".
const char* Named(const std::string& path) { return path.empty() ? "\"\"" : path.c_str(); }

// Right after the call that failed, so errno still says why.
int CannotWrite(const std::string& path) {
  std::fprintf(stderr, "quorin-cli: %s: cannot write the file: %s\n", Named(path),
               std::strerror(errno));
  return kCannotWrite;
}

// Where a command writes its output file: the named file, written as
// TAtomicFile writes, or standard output for "-", whose bytes go straight to
// its descriptor (there is no file to put in place).
class TOutput {
 public:
  explicit TOutput(const std::string& path) {
    if (path == "-") std::fflush(stdout);
    else File.emplace(path);
  }
  bool IsOpen() const { return !File || File->IsOpen(); }
  int Handle() const { return File ? File->Handle() : STDOUT_FILENO; }
  // Right after the writer's failure, so errno still says why.
  void MarkFailed() {
    if (File) File->MarkFailed();
    else if (!Error) Error = errno;
  }
  void Write(const void* data, std::size_t size) {
    if (File) File->Write(data, size);
    else if (!Error && size && _write(STDOUT_FILENO, data, size) != long(size)) MarkFailed();
  }
  // False with errno saying why when any write failed.
  bool Commit() {
    if (File) return File->Commit();
    errno = Error;
    return !Error;
  }

 private:
  std::optional<TAtomicFile> File;
  int Error = 0;
};

// The writer for the output name's extension (any letter case): PNG for
// ".png", BMP for ".bmp" and for names without one (pipes, /proc entries);
// null for any other.
std::unique_ptr<TBitmap_Base> WriterFor(const std::string& out) {
  std::string extension = std::filesystem::path(out).extension().string();
  for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (extension == ".png") return std::make_unique<TPNG>();
  if (extension.empty() || extension == ".bmp") return std::make_unique<_TDIB>();
  return nullptr;
}

int Decode(const std::string& path, const std::string& out) {
  std::unique_ptr<TBitmap_Base> writer = WriterFor(out);
  if (!writer) return Usage(out + ": decode writes .bmp or .png files only");
  auto dib = LoadOrComplain(path);
  if (!dib) return kBadInput;
  TOutput file(out);
  if (!file.IsOpen()) return CannotWrite(out);
  int written = writer->WriteDIB(file.Handle(), dib->GetHandle());
  if (written == kErrPngWriteDepth) {
    std::fprintf(stderr, "quorin-cli: %s: %s\n", path.c_str(),
                 ResultCodeText(TImageReader::Png, written, TTextLanguage::English).c_str());
    return kBadInput;
  }
  if (written != kOk) file.MarkFailed();
  return file.Commit() ? kDone : CannotWrite(out);
}

std::optional<COLORREF> ParseColour(const std::string& text) {
  unsigned r, g, b;
  char end;
  if (text.size() == 7 && text[0] == '#' &&
      std::sscanf(text.c_str() + 1, "%2x%2x%2x%c", &r, &g, &b, &end) == 3)
    return RGB(BYTE(r), BYTE(g), BYTE(b));
  if (std::sscanf(text.c_str(), "%u,%u,%u%c", &r, &g, &b, &end) == 3 && r < 256 && g < 256 &&
      b < 256)
    return RGB(BYTE(r), BYTE(g), BYTE(b));
  return std::nullopt;
}

std::optional<POINT> ParsePoint(const std::string& text) {
  int x, y;
  char end;
  if (std::sscanf(text.c_str(), "%d,%d%c", &x, &y, &end) != 2) return std::nullopt;
  return POINT{x, y};
}

// A number within low..high, written in decimal digits only.
std::optional<DWORD> ParseNumber(const std::string& text, DWORD low, DWORD high) {
  const std::optional<std::uint64_t> value = ParseDecimal(text, low, high);
  if (!value) return std::nullopt;
  return DWORD(*value);
}

struct TraceArgs {
  std::vector<std::string> images;
  std::string target;
  std::string folder;
  std::string svg;
  std::optional<COLORREF> key;
  std::optional<POINT> pick;
  int fuzz = 0;
  bool largest = false;
};

const std::vector<TOptionRule> kTraceOptions = {{"--key", true}, {"--pick", true},
                                                {"--fuzz", true}, {"--largest", false},
                                                {"-o", true},     {"-d", true},
                                                {"--svg", true}};

// Empty problem text: the arguments are fine.
std::string ReadTraceArgs(const TCommandLine& line, TraceArgs& out) {
  out.images = line.Operands();
  if (out.images.empty()) return "trace needs an IMAGE";
  if (line.Has("--key") && line.Has("--pick")) return "--key and --pick exclude each other";
  if (line.Has("-o") && line.Has("-d")) return "-o and -d exclude each other";
  if (out.images.size() > 1 && (line.Has("-o") || line.Has("--svg")))
    return "-o and --svg take one IMAGE; use -d DIR for several";
  if (auto key = line.Value("--key"); key && !(out.key = ParseColour(*key)))
    return "bad colour '" + *key + "'";
  if (auto pick = line.Value("--pick"); pick && !(out.pick = ParsePoint(*pick)))
    return "bad point '" + *pick + "'";
  if (auto fuzz = line.Value("--fuzz")) {
    std::optional<DWORD> value = ParseNumber(*fuzz, 0, 255);
    if (!value) return "bad number '" + *fuzz + "' for --fuzz (0 to 255)";
    out.fuzz = int(*value);
  }
  out.largest = line.Has("--largest");
  out.target = line.Value("-o").value_or("");
  out.folder = line.Value("-d").value_or("");
  out.svg = line.Value("--svg").value_or("");
  if (line.Has("-d") && out.folder.empty()) return "-d needs a folder name";
  return "";
}

// The key colour for --pick: the pixel's colour, taken as a click in the
// colour dialog takes it.
std::optional<COLORREF> PickedKey(const TDib& dib, POINT at) {
  if (at.x < 0 || at.y < 0 || at.x >= dib.Width() || at.y >= dib.Height()) return std::nullopt;
  return KeyColourForClick(dib, at.x, at.y, PixelColour(dib, at.x, at.y));
}

// The key colour the arguments give for this image; nothing (after saying
// why) when the picked point lies outside it.
std::optional<COLORREF> KeyFor(const TraceArgs& args, const std::string& image, const TDib& dib) {
  if (!args.pick) return args.key.value_or(RGB(255, 255, 255));
  auto picked = PickedKey(dib, *args.pick);
  if (!picked)
    std::fprintf(stderr, "quorin-cli: %s: the point %d,%d lies outside the %dx%d image\n",
                 image.c_str(), args.pick->x, args.pick->y, dib.Width(), dib.Height());
  return picked;
}

// The mask and polygon of one image, traced as the arguments ask. Their
// blocks are zero-filled by the system, so the polygon costs only the
// points written.
struct TTraced {
  explicit TTraced(const TDib& dib) : buffers(dib.Width(), dib.Height()) {}
  TTraceBuffers buffers;
  int count = 0;
};

// False (after saying so) when memory for the mask and polygon is lacking.
bool TraceImage(const TraceArgs& args, const std::string& image, const TDib& dib, COLORREF key,
                TTraced& out) {
  if (!out.buffers.Ok()) {
    std::fprintf(stderr, "quorin-cli: %s: not enough memory to trace the image\n",
                 image.c_str());
    return false;
  }
  BYTE* mask = out.buffers.Mask();
  POINT* polygon = out.buffers.Polygon();
  BuildContourMask(dib, key, args.fuzz, mask);
  if (!args.largest) {
    out.count = TraceContour(dib.Height(), dib.Width(), mask, polygon);
  } else if (auto start = LargestObjectStart(dib.Height(), dib.Width(), mask)) {
    out.count = TraceContourFrom(dib.Height(), dib.Width(), mask, *start, polygon);
  }
  return true;
}

int WriteOutlineSvg(const std::string& path, const TDib& dib, const TTraced& traced);

// The contour file's name for image: -o, or the image's name (in -d's
// folder when given) with the contour file's extension.
std::string TargetFor(const TraceArgs& args, const std::string& image) {
  if (!args.target.empty()) return FixContourFileName(args.target);
  if (args.folder.empty()) return FixContourFileName(image);
  std::string name, folder = args.folder;
  FileNameOf(image, name);
  AddTrailingBackslash(folder);
  return folder + FixContourFileName(name);
}

// The contour files written in this run, by the file's identity (device and
// inode), with the image each was traced from: one look per target, however
// many images a call names.
using TWritten = std::map<std::pair<dev_t, ino_t>, std::string>;

std::optional<std::pair<dev_t, ino_t>> FileIdentity(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return std::pair{info.st_dev, info.st_ino};
}

// Refuses a target that would replace the image or a contour file written
// before in this run (a.bmp and a.gif both make a.QuorinDaten).
bool TargetRefused(const std::string& image, const std::string& target,
                   const TWritten& written) {
  // A name like photo.quorindaten.bmp keeps its name as contour file name,
  // and a link or second name may lead to the image too.
  if (IsSameFile(image.c_str(), target.c_str())) {
    std::fprintf(stderr, "quorin-cli: %s: is the input image itself; the contour file would "
                         "replace it (name another target with -o)\n", target.c_str());
    return true;
  }
  const auto identity = FileIdentity(target);
  const auto earlier = identity ? written.find(*identity) : written.end();
  if (earlier == written.end()) return false;
  std::fprintf(stderr, "quorin-cli: %s: its contour file %s is the one just written for "
                       "%s; not replaced (trace it on its own with -o)\n",
               image.c_str(), target.c_str(), earlier->second.c_str());
  return true;
}

int TraceOne(const TraceArgs& args, const std::string& image, const std::string& target,
             TWritten& written) {
  auto dib = LoadOrComplain(image);
  if (!dib) return kBadInput;
  std::optional<COLORREF> key = KeyFor(args, image, *dib);
  if (!key) return kBadInput;
  if (dib->BitsPerPixel() != 24 && dib->BitsPerPixel() != 8) {
    std::fprintf(stderr, "quorin-cli: %s: %s\n", image.c_str(), kDepthMessage);
    return kBadInput;
  }
  TTraced traced(*dib);
  if (!TraceImage(args, image, *dib, *key, traced)) return kBadInput;
  if (!WriteContourFile(target.c_str(), dib->Width(), dib->Height(), traced.buffers.Polygon(),
                        traced.count))
    return CannotWrite(target);
  if (const auto identity = FileIdentity(target)) written[*identity] = image;
  if (traced.count == 0)
    std::fprintf(stderr, "quorin-cli: %s: warning: no contour found; the file holds 0 points\n",
                 image.c_str());
  std::printf(args.images.size() > 1 ? "points=%d file=%s\n" : "points=%d\nfile=%s\n", traced.count,
              target.c_str());
  std::fflush(stdout);
  return args.svg.empty() ? kDone : WriteOutlineSvg(args.svg, *dib, traced);
}

int Trace(const TraceArgs& args) {
  int worst = kDone;
  TWritten written;
  for (const std::string& image : args.images) {
    const std::string target = TargetFor(args, image);
    worst = std::max(worst, TargetRefused(image, target, written)
                                ? int(kCannotWrite)
                                : TraceOne(args, image, target, written));
  }
  return worst;
}

// An SVG path, written as the points come: the text goes to the file in
// pieces, so its size in memory does not grow with the count. A point that
// continues the previous segment in the same direction is left out, so a
// rectangle's path has its 4 corners; a spur, walked out and back, keeps
// its tip.
class TSvgPath {
 public:
  TSvgPath(TOutput& file, WORD width, WORD height) : File(file) {
    const std::string w = std::to_string(width), h = std::to_string(height);
    Text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h +
           "\" viewBox=\"0 0 " + w + " " + h +
           "\">\n<path fill=\"black\" fill-rule=\"nonzero\" d=\"";
  }
  void Add(const POINT& p) {
    if (!Started) {
      Emit(p);
      First = p;
    } else if (Pending && Continues(Last, *Pending, p)) {
      Pending = p;
    } else {
      if (Pending) Emit(*Pending);
      Pending = p;
    }
  }
  bool Finish() {
    if (Pending && !Continues(Last, *Pending, First)) Emit(*Pending);
    Text += Started ? " Z\"/>\n</svg>\n" : "\"/>\n</svg>\n";
    Flush();
    return File.Commit();
  }

 private:
  static constexpr std::size_t kPiece = 64 * 1024;
  // b lies on the way from a to c, in the direction a goes.
  static bool Continues(POINT a, POINT b, POINT c) {
    const std::int64_t ux = b.x - a.x, uy = b.y - a.y, vx = c.x - b.x, vy = c.y - b.y;
    return ux * vy == uy * vx && ux * vx + uy * vy > 0;
  }
  void Emit(const POINT& p) {
    Text += (Started ? " L" : "M") + std::to_string(p.x) + " " + std::to_string(p.y);
    Started = true;
    Last = p;
    if (Text.size() >= kPiece) Flush();
  }
  void Flush() {
    File.Write(Text.data(), Text.size());
    Text.clear();
  }

  TOutput& File;
  std::string Text;
  bool Started = false;
  POINT First{}, Last{};
  std::optional<POINT> Pending;  // the latest point, until the next shows its direction
};

int NotAContourFile(const std::string& path, ContourReadResult result) {
  switch (result) {
    case ContourReadResult::CannotOpen:
      std::fprintf(stderr, "quorin-cli: %s: cannot open: %s\n", Named(path), std::strerror(errno));
      break;
    case ContourReadResult::NoMagic:
      std::fprintf(stderr, "quorin-cli: %s: not a contour file (no \"QUORIN\" magic)\n",
                   Named(path));
      break;
    default:
      std::fprintf(stderr, "quorin-cli: %s: not a valid contour file (shorter than its point "
                           "count says)\n", Named(path));
      break;
  }
  return kBadInput;
}

// Prints the points (and writes the SVG) as they are read, so that neither
// needs memory for the whole polygon. With the SVG on standard output the
// points are left out, so that the output is the SVG alone.
int Show(const std::string& path, const std::string& svgPath) {
  TContourReader reader(path.c_str());
  if (reader.Header() != ContourReadResult::Ok) return NotAContourFile(path, reader.Header());
  std::optional<TOutput> file;
  std::optional<TSvgPath> svg;
  if (!svgPath.empty()) {
    file.emplace(svgPath);
    if (!file->IsOpen()) return CannotWrite(svgPath);
    svg.emplace(*file, reader.Width(), reader.Height());
  }
  const bool listPoints = svgPath != "-";
  if (listPoints)
    std::printf("width=%u\nheight=%u\ncount=%d\n", unsigned(reader.Width()),
                unsigned(reader.Height()), reader.Count());
  ContourReadResult read = reader.ReadPoints([&svg, listPoints](const POINT& p) {
    if (listPoints) std::printf("%d %d\n", p.x, p.y);
    if (svg) svg->Add(p);
  });
  if (read != ContourReadResult::Ok) return NotAContourFile(path, read);
  std::fflush(stdout);
  return !svg || svg->Finish() ? kDone : CannotWrite(svgPath);
}

// The traced object's outline along the pixel edges, as an SVG path.
int WriteOutlineSvg(const std::string& path, const TDib& dib, const TTraced& traced) {
  TOutput file(path);
  if (!file.IsOpen()) return CannotWrite(path);
  TSvgPath svg(file, WORD(dib.Width()), WORD(dib.Height()));
  if (traced.count > 0)
    for (const POINT& corner :
         TraceOutline(dib.Height(), dib.Width(), traced.buffers.Mask(), traced.buffers.Polygon()[0]))
      svg.Add(corner);
  return svg.Finish() ? kDone : CannotWrite(path);
}

struct GifArgs {
  std::string out;
  std::vector<std::string> frames;
  DWORD delay = 0;
  DWORD loop = 0;
};

// Empty problem text: the arguments are fine.
std::string ReadGifArgs(const TCommandLine& line, GifArgs& out) {
  for (auto [name, value] : {std::pair{"--delay", &out.delay}, std::pair{"--loop", &out.loop}})
    if (auto text = line.Value(name)) {
      std::optional<DWORD> number = ParseNumber(*text, 0, 0xFFFF);
      if (!number) return "bad number '" + *text + "' for " + name;
      *value = *number;
    }
  const std::vector<std::string>& words = line.Operands();
  if (words.size() < 2) return "gif needs OUT.gif and at least one FRAME";
  out.out = words[0];
  out.frames.assign(words.begin() + 1, words.end());
  return "";
}

int Gif(const GifArgs& args) {
  std::vector<std::unique_ptr<TDib>> frames;
  for (const std::string& path : args.frames) {
    auto dib = LoadOrComplain(path);
    if (!dib) return kBadInput;
    if (int refused = CheckGifWritable(*dib)) {
      std::fprintf(stderr, "quorin-cli: %s: %s\n", path.c_str(),
                   ResultCodeText(TImageReader::Gif, refused, TTextLanguage::English).c_str());
      return kBadInput;
    }
    frames.push_back(std::move(dib));
  }
  std::vector<HGLOBAL> handles;
  for (const auto& frame : frames) handles.push_back(frame->GetHandle());
  TOutput file(args.out);
  if (!file.IsOpen()) return CannotWrite(args.out);
  if (WriteGifAnimation(file.Handle(), handles, args.delay, int(args.loop)) != kOk)
    file.MarkFailed();
  return file.Commit() ? kDone : CannotWrite(args.out);
}

struct ReduceArgs {
  std::string image;
  std::string out;
  DWORD colours = 256;
  DWORD sample = kDefaultSampleFactor;
};

// Empty problem text: the arguments are fine.
std::string ReadReduceArgs(const TCommandLine& line, ReduceArgs& out) {
  for (auto [name, value, most] : {std::tuple{"--colours", &out.colours, DWORD(256)},
                                   std::tuple{"--sample", &out.sample, DWORD(0xFFFF)}})
    if (auto text = line.Value(name)) {
      std::optional<DWORD> number = ParseNumber(*text, 1, most);
      if (!number) return "bad number '" + *text + "' for " + name;
      *value = *number;
    }
  if (line.Operands().size() > 2) return "unexpected argument '" + line.Operands()[2] + "'";
  if (line.Operands().size() != 2) return "reduce needs IMAGE and OUT.gif";
  out.image = line.Operands()[0];
  out.out = line.Operands()[1];
  return "";
}

int Reduce(const ReduceArgs& args) {
  auto dib = LoadOrComplain(args.image);
  if (!dib) return kBadInput;
  if (dib->BitsPerPixel() != 24) {
    std::fprintf(stderr, "quorin-cli: %s: only 24-bit images can be reduced\n", args.image.c_str());
    return kBadInput;
  }
  HGLOBAL reduced = ReduceToPalette(dib->GetHandle(), int(args.colours), 8, int(args.sample));
  if (!reduced) {
    std::fprintf(stderr, "quorin-cli: %s: %s\n", args.image.c_str(),
                 ResultCodeText(TImageReader::None, kErrMemory, TTextLanguage::English).c_str());
    return kBadInput;
  }
  TDib owner(reduced, AutoDelete);  // frees the reduced picture
  TOutput file(args.out);
  if (!file.IsOpen()) return CannotWrite(args.out);
  if (TGIF().WriteDIB(file.Handle(), reduced) != kOk) file.MarkFailed();
  return file.Commit() ? kDone : CannotWrite(args.out);
}

// Takes "--max-pixels N" (or "--max-pixels=N") out of the arguments, wherever
// it stands, and lowers the readers' image limit to N pixels. Empty problem
// text: the arguments are fine.
std::string TakeMaxPixels(std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string value;
    std::size_t taken = 1;
    if (args[i] == "--max-pixels") {
      if (i + 1 == args.size()) return "--max-pixels needs a number";
      value = args[i + 1];
      taken = 2;
    } else if (args[i].rfind("--max-pixels=", 0) == 0) {
      value = args[i].substr(13);
    } else {
      continue;
    }
    const std::optional<std::uint64_t> pixels = ParseDecimal(value, 1, UINT64_MAX);
    if (!pixels) return "bad number '" + value + "' for --max-pixels";
    TImageLimit limit = TBitmap_Base::GetImageLimit();
    limit.MaxPixels = *pixels;
    TBitmap_Base::SetImageLimit(limit);
    args.erase(args.begin() + std::ptrdiff_t(i), args.begin() + std::ptrdiff_t(i + taken));
    return "";
  }
  return "";
}

// One command: its options, and what runs it once they are read.
struct TCommand {
  const char* name;
  std::vector<TOptionRule> options;
  int (*run)(const TCommandLine& line);
};

bool OperandCount(const TCommandLine& line, std::size_t count) {
  return line.Operands().size() == count;
}

// Reads a command's arguments; runs it when they are fine.
template <typename Args>
int ReadAndRun(const TCommandLine& line, std::string (*read)(const TCommandLine&, Args&),
               int (*run)(const Args&)) {
  Args args;
  const std::string problem = read(line, args);
  return problem.empty() ? run(args) : Usage(problem);
}

const TCommand kCommands[] = {
    {"info", {},
     [](const TCommandLine& line) {
       return OperandCount(line, 1) ? Info(line.Operands()[0]) : Usage("info needs one IMAGE");
     }},
    {"decode", {},
     [](const TCommandLine& line) {
       return OperandCount(line, 2) ? Decode(line.Operands()[0], line.Operands()[1])
                                    : Usage("decode needs IMAGE and OUT.bmp");
     }},
    {"trace", kTraceOptions,
     [](const TCommandLine& line) { return ReadAndRun(line, ReadTraceArgs, Trace); }},
    {"show", {{"--svg", true}},
     [](const TCommandLine& line) {
       return OperandCount(line, 1) ? Show(line.Operands()[0], line.Value("--svg").value_or(""))
                                    : Usage("show needs one CONTOURFILE");
     }},
    {"gif", {{"--delay", true}, {"--loop", true}},
     [](const TCommandLine& line) { return ReadAndRun(line, ReadGifArgs, Gif); }},
    {"reduce", {{"--colours", true}, {"--sample", true}},
     [](const TCommandLine& line) { return ReadAndRun(line, ReadReduceArgs, Reduce); }},
};

int Run(std::vector<std::string> args) {
  if (auto answered = AnswerHelpOrVersion(kTool, args)) return *answered;
  const std::string limitProblem = TakeMaxPixels(args);
  if (!limitProblem.empty()) return Usage(limitProblem);
  if (args.empty()) return Usage("no command given");
  for (const TCommand& command : kCommands) {
    if (args[0] != command.name) continue;
    TCommandLine line;
    const std::string problem =
        line.Parse(std::vector<std::string>(args.begin() + 1, args.end()), command.options);
    return problem.empty() ? command.run(line) : Usage(problem);
  }
  return Usage("unknown command '" + args[0] + "'");
}
}  // namespace

int main(int argc, char** argv) {
  return Run(std::vector<std::string>(argv + 1, argv + argc));
}
