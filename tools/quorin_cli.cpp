// quorin-cli: the image and contour core from the command line.
//
//   quorin-cli info IMAGE
//   quorin-cli decode IMAGE OUT.bmp
//   quorin-cli trace IMAGE [--key COLOUR | --pick X,Y] [-o TARGET]
//   quorin-cli show CONTOURFILE [--svg OUT.svg]
//   quorin-cli gif OUT.gif FRAME... [--delay MS] [--loop N]
//   quorin-cli reduce IMAGE OUT.gif [--colours N] [--sample F]
//   --max-pixels N, with any command: images of more pixels are refused
//
// Exit status: 0 done, 1 input not loaded / refused / not a contour file,
// 2 wrong usage, 3 output not written.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contour/contour_file.h"
#include "contour/key_colour.h"
#include "colour/colour_depth.h"
#include "contour/tracer.h"
#include "imagelib/bitmap_base.h"
#include "imagelib/bmp.h"
#include "imagelib/gif.h"
#include "imagelib/loader.h"
#include "platform/core/atomic_file.h"
#include "platform/core/dib.h"
#include "platform/core/files.h"

namespace {
enum Exit { kDone = 0, kBadInput = 1, kUsage = 2, kCannotWrite = 3 };

constexpr const char* kUsageText =
    "usage: quorin-cli info IMAGE\n"
    "       quorin-cli decode IMAGE OUT.bmp\n"
    "       quorin-cli trace IMAGE [--key COLOUR | --pick X,Y] [-o TARGET]\n"
    "       quorin-cli show CONTOURFILE [--svg OUT.svg]\n"
    "       quorin-cli gif OUT.gif FRAME... [--delay MS] [--loop N]\n"
    "       quorin-cli reduce IMAGE OUT.gif [--colours N] [--sample F]\n"
    "COLOUR is #rrggbb or r,g,b; the key colour is white unless given.\n"
    "gif: frames of 1, 4 or 8 bits, shown MS milliseconds each (0 to 65535, in steps\n"
    "of 10), repeated N times (0 to 65535; 0, the default, for ever).\n"
    "reduce: a 24-bit image to N colours (1 to 256, default 256), learning from one\n"
    "pixel in F (1 to 65535, default 10).\n"
    "--max-pixels N, with any command: images of more than N pixels are refused\n"
    "(for files from untrusted sources).\n";

int Usage(const char* problem) {
  std::fprintf(stderr, "quorin-cli: %s\n%s", problem, kUsageText);
  return kUsage;
}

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

int Decode(const std::string& path, const std::string& out) {
  auto dib = LoadOrComplain(path);
  if (!dib) return kBadInput;
  TAtomicFile file(out);
  if (!file.IsOpen()) return CannotWrite(out);
  if (_TDIB().WriteDIB(file.Handle(), dib->GetHandle()) != 0) file.MarkFailed();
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

struct TraceArgs {
  std::string image;
  std::string target;
  std::optional<COLORREF> key;
  std::optional<POINT> pick;
};

// Empty problem text: the arguments are fine.
std::string ParseTraceArgs(const std::vector<std::string>& args, TraceArgs& out) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool hasValue = i + 1 < args.size();
    if (a == "--key" && hasValue && !out.key && !out.pick) {
      out.key = ParseColour(args[++i]);
      if (!out.key) return "bad colour '" + args[i] + "'";
    } else if (a == "--pick" && hasValue && !out.key && !out.pick) {
      out.pick = ParsePoint(args[++i]);
      if (!out.pick) return "bad point '" + args[i] + "'";
    } else if (a == "-o" && hasValue && out.target.empty()) {
      out.target = args[++i];
    } else if (!a.empty() && a[0] != '-' && out.image.empty()) {
      out.image = a;
    } else {
      return "unexpected argument '" + a + "'";
    }
  }
  return out.image.empty() ? "trace needs an IMAGE" : "";
}

// The key colour for --pick: the pixel's colour, taken as a click in the
// colour dialog takes it.
std::optional<COLORREF> PickedKey(const TDib& dib, POINT at) {
  if (at.x < 0 || at.y < 0 || at.x >= dib.Width() || at.y >= dib.Height()) return std::nullopt;
  return KeyColourForClick(dib, at.x, at.y, PixelColour(dib, at.x, at.y));
}

int Trace(const TraceArgs& args) {
  const std::string target = FixContourFileName(args.target.empty() ? args.image : args.target);
  // A name like photo.quorindaten.bmp keeps its name as contour file name,
  // and a link or second name may lead to the image too.
  if (IsSameFile(args.image.c_str(), target.c_str())) {
    std::fprintf(stderr, "quorin-cli: %s: is the input image itself; the contour file would "
                         "replace it (name another target with -o)\n", target.c_str());
    return kCannotWrite;
  }
  auto dib = LoadOrComplain(args.image);
  if (!dib) return kBadInput;
  COLORREF key = args.key.value_or(RGB(255, 255, 255));
  if (args.pick) {
    auto picked = PickedKey(*dib, *args.pick);
    if (!picked) {
      std::fprintf(stderr, "quorin-cli: %s: the point %d,%d lies outside the %dx%d image\n",
                   args.image.c_str(), args.pick->x, args.pick->y, dib->Width(), dib->Height());
      return kBadInput;
    }
    key = *picked;
  }
  if (dib->BitsPerPixel() != 24 && dib->BitsPerPixel() != 8) {
    std::fprintf(stderr, "quorin-cli: %s: %s\n", args.image.c_str(), kDepthMessage);
    return kBadInput;
  }
  TTraceBuffers buffers(dib->Width(), dib->Height());
  if (!buffers.Ok()) {
    std::fprintf(stderr, "quorin-cli: %s: not enough memory to trace the image\n",
                 args.image.c_str());
    return kBadInput;
  }
  BuildContourMask(*dib, key, buffers.Mask());
  int n = TraceContour(dib->Height(), dib->Width(), buffers.Mask(), buffers.Polygon());
  if (!WriteContourFile(target.c_str(), dib->Width(), dib->Height(), buffers.Polygon(), n))
    return CannotWrite(target);
  if (n == 0)
    std::fprintf(stderr, "quorin-cli: %s: warning: no contour found; the file holds 0 points\n",
                 args.image.c_str());
  std::printf("points=%d\nfile=%s\n", n, target.c_str());
  return kDone;
}

// The contour as an SVG path, written as the points come: the text goes to
// the file in pieces, so its size in memory does not grow with the count.
class TSvgPath {
 public:
  TSvgPath(TAtomicFile& file, WORD width, WORD height) : File(file) {
    const std::string w = std::to_string(width), h = std::to_string(height);
    Text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h +
           "\" viewBox=\"0 0 " + w + " " + h +
           "\">\n<path fill=\"black\" fill-rule=\"nonzero\" d=\"";
  }
  void Add(const POINT& p) {
    Text += (Empty ? "M" : " L") + std::to_string(p.x) + " " + std::to_string(p.y);
    Empty = false;
    if (Text.size() >= kPiece) Flush();
  }
  bool Finish() {
    Text += Empty ? "\"/>\n</svg>\n" : " Z\"/>\n</svg>\n";
    Flush();
    return File.Commit();
  }

 private:
  static constexpr std::size_t kPiece = 64 * 1024;
  void Flush() {
    File.Write(Text.data(), Text.size());
    Text.clear();
  }

  TAtomicFile& File;
  std::string Text;
  bool Empty = true;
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
// needs memory for the whole polygon.
int Show(const std::string& path, const std::string& svgPath) {
  TContourReader reader(path.c_str());
  if (reader.Header() != ContourReadResult::Ok) return NotAContourFile(path, reader.Header());
  std::optional<TAtomicFile> file;
  std::optional<TSvgPath> svg;
  if (!svgPath.empty()) {
    file.emplace(svgPath);
    if (!file->IsOpen()) return CannotWrite(svgPath);
    svg.emplace(*file, reader.Width(), reader.Height());
  }
  std::printf("width=%u\nheight=%u\ncount=%d\n", unsigned(reader.Width()),
              unsigned(reader.Height()), reader.Count());
  ContourReadResult read = reader.ReadPoints([&svg](const POINT& p) {
    std::printf("%d %d\n", p.x, p.y);
    if (svg) svg->Add(p);
  });
  if (read != ContourReadResult::Ok) return NotAContourFile(path, read);
  return !svg || svg->Finish() ? kDone : CannotWrite(svgPath);
}

std::optional<DWORD> ParseSixteenBits(const std::string& text) {
  unsigned value;
  char end;
  if (std::sscanf(text.c_str(), "%u%c", &value, &end) != 1 || value > 0xFFFF || text[0] == '-')
    return std::nullopt;
  return value;
}

struct GifArgs {
  std::string out;
  std::vector<std::string> frames;
  DWORD delay = 0;
  DWORD loop = 0;
};

// Empty problem text: the arguments are fine.
std::string ParseGifArgs(const std::vector<std::string>& args, GifArgs& out) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if ((a == "--delay" || a == "--loop") && i + 1 < args.size()) {
      std::optional<DWORD> value = ParseSixteenBits(args[++i]);
      if (!value) return "bad number '" + args[i] + "' for " + a;
      (a == "--delay" ? out.delay : out.loop) = *value;
    } else if (!a.empty() && a[0] == '-') {
      return "unexpected argument '" + a + "'";
    } else if (out.out.empty()) {
      out.out = a;
    } else {
      out.frames.push_back(a);
    }
  }
  return out.frames.empty() ? "gif needs OUT.gif and at least one FRAME" : "";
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
  TAtomicFile file(args.out);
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
std::string ParseReduceArgs(const std::vector<std::string>& args, ReduceArgs& out) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if ((a == "--colours" || a == "--sample") && i + 1 < args.size()) {
      std::optional<DWORD> value = ParseSixteenBits(args[++i]);
      DWORD most = a == "--colours" ? 256 : 0xFFFF;
      if (!value || *value < 1 || *value > most) return "bad number '" + args[i] + "' for " + a;
      (a == "--colours" ? out.colours : out.sample) = *value;
    } else if (!a.empty() && a[0] == '-') {
      return "unexpected argument '" + a + "'";
    } else if (out.image.empty()) {
      out.image = a;
    } else if (out.out.empty()) {
      out.out = a;
    } else {
      return "unexpected argument '" + a + "'";
    }
  }
  return out.out.empty() ? "reduce needs IMAGE and OUT.gif" : "";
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
  TAtomicFile file(args.out);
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
    if (args[i] == "--max-pixels" && i + 1 < args.size()) {
      value = args[i + 1];
      taken = 2;
    } else if (args[i].rfind("--max-pixels=", 0) == 0) {
      value = args[i].substr(13);
    } else {
      continue;
    }
    unsigned long long pixels;
    char end;
    if (value.empty() || value[0] == '-' ||
        std::sscanf(value.c_str(), "%llu%c", &pixels, &end) != 1 || pixels == 0)
      return "bad number '" + value + "' for --max-pixels";
    TImageLimit limit = TBitmap_Base::GetImageLimit();
    limit.MaxPixels = pixels;
    TBitmap_Base::SetImageLimit(limit);
    args.erase(args.begin() + std::ptrdiff_t(i), args.begin() + std::ptrdiff_t(i + taken));
    return "";
  }
  return "";
}

int Run(std::vector<std::string> args) {
  std::string limitProblem = TakeMaxPixels(args);
  if (!limitProblem.empty()) return Usage(limitProblem.c_str());
  if (args.empty()) return Usage("no command given");
  const std::string& command = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (command == "info" && rest.size() == 1) return Info(rest[0]);
  if (command == "decode" && rest.size() == 2) return Decode(rest[0], rest[1]);
  if (command == "show" && rest.size() == 1) return Show(rest[0], "");
  if (command == "show" && rest.size() == 3 && rest[1] == "--svg") return Show(rest[0], rest[2]);
  if (command == "trace") {
    TraceArgs traceArgs;
    std::string problem = ParseTraceArgs(rest, traceArgs);
    return problem.empty() ? Trace(traceArgs) : Usage(problem.c_str());
  }
  if (command == "gif") {
    GifArgs gifArgs;
    std::string problem = ParseGifArgs(rest, gifArgs);
    return problem.empty() ? Gif(gifArgs) : Usage(problem.c_str());
  }
  if (command == "reduce") {
    ReduceArgs reduceArgs;
    std::string problem = ParseReduceArgs(rest, reduceArgs);
    return problem.empty() ? Reduce(reduceArgs) : Usage(problem.c_str());
  }
  if (command == "--help" || command == "-h") {
    std::fputs(kUsageText, stdout);
    return kDone;
  }
  return Usage(("wrong arguments for '" + command + "'").c_str());
}
}  // namespace

int main(int argc, char** argv) {
  return Run(std::vector<std::string>(argv + 1, argv + argc));
}
