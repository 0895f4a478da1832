// Decoding 16-megapixel JPEG files (4:2:0 and 4:4:4 sampling) through
// LoadJPEG, beside libjpeg-turbo alone through the same calls, stb_image, and
// a plain memcpy of the decoded size as the floor, each warm and cold.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "bench/reader_bench.h"
#include "imagelib/jpeg.h"
#include "tests/support/jpeg_encoder.h"

namespace {
constexpr JDIMENSION kSide = kPictureSide;

// A photo-like picture (smooth gradients with fine texture), quality 90;
// chroma either at half resolution both ways (libjpeg's default) or full.
std::vector<std::uint8_t> EncodePicture(bool fullChroma) {
  auto fillRow = [](int rowIndex, JSAMPLE* row) {
    const JDIMENSION y = JDIMENSION(rowIndex);
    for (JDIMENSION x = 0; x < kSide; ++x) {
      row[3 * x] = JSAMPLE(x / 16 + ((x * y) >> 5 & 15));
      row[3 * x + 1] = JSAMPLE(y / 16 + ((x ^ y) & 31));
      row[3 * x + 2] = JSAMPLE((x + y) / 32 + ((x * 7 + y * 13) & 7));
    }
  };
  return EncodeJpeg(int(kSide), int(kSide), 3, JCS_RGB, fillRow,
                    [fullChroma](jpeg_compress_struct& cinfo) {
                      jpeg_set_quality(&cinfo, 90, TRUE);
                      if (fullChroma) cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 1;
                    });
}

const std::string& SubsampledPath() {
  static const TBenchFile file(EncodePicture(false), ".jpg");
  return file.Path;
}

const std::string& FullChromaPath() {
  static const TBenchFile file(EncodePicture(true), ".jpg");
  return file.Path;
}

// LoadJPEG makes its own block each time, so its warm load is a cold one.
bool Quorin(const std::string& path, TTarget&) {
  HGLOBAL dib = LoadJPEG(path.c_str());
  const bool loaded = dib != nullptr;
  GlobalFree(dib);
  return loaded;
}

// libjpeg-turbo alone: the same calls with the same defaults, into one RGB
// image, read a scanline at a time as most of its users do.
bool LibjpegTurbo(const std::string& path, TTarget& target) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return false;
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, in);
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  std::size_t stride = std::size_t(cinfo.output_width) * cinfo.output_components;
  JSAMPLE* image = target.Get(stride * cinfo.output_height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[1] = {image + stride * cinfo.output_scanline};
    jpeg_read_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::fclose(in);
  benchmark::DoNotOptimize(image);
  return true;
}

const int kRegistered = [] {
  const std::vector<TDecoder> decoders = {
      {"ours", Quorin}, {"libjpeg-turbo", LibjpegTurbo}, {"stb_image", LoadStbImage}};
  RegisterReaderBenchmarks("jpeg 4:2:0", SubsampledPath, 3, decoders);
  RegisterReaderBenchmarks("jpeg 4:4:4", FullChromaPath, 3, decoders);
  return 0;
}();

}  // namespace
