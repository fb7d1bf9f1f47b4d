// Picture import against its libraries: a 4000 x 3000 JPEG (quality 90), a
// 2048 x 2048 RGBA PNG and a 2048 x 2048 lossy WebP, made by convert and cwebp
// when the run starts, each imported from memory as R8G8B8A8_SRGB, beside a
// plain loop over the same library decoding the same bytes into a new RGBA
// buffer (a buffer made for each picture, as the import makes its image).
// Goal: every import within 1.15x of its library's loop.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>
#include <unistd.h>
#include <webp/decode.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/file/file.h"
#include "engine/image/image.h"

using namespace OV;

namespace {

using Bytes = std::vector<uint8_t>;

// Holds the three encoded pictures in memory. The constructor makes them with shell tools, reads
// them back and deletes the folder, so no benchmark touches the disk while it is timed.
struct Pictures {
  Bytes jpeg, png, webp;
  Pictures() {
    // The process id in the name keeps two runs at the same time out of each other's folder.
    std::string dir = "/tmp/ov_bench_image_files_" + std::to_string(getpid());
    std::string cmd = "mkdir -p " + dir + " && cd " + dir +
                      " && convert -size 4000x3000 -seed 1 plasma:fractal -quality 90 a.jpg"
                      " && convert -size 2048x2048 -seed 2 plasma:fractal -alpha set -channel A -fx 'i/w' "
                      "-depth 8 PNG32:b.png"
                      " && convert -size 2048x2048 -seed 3 plasma:fractal c.png && cwebp -quiet -q 80 c.png -o c.webp";
    if (std::system((cmd + " >/dev/null 2>&1").c_str()) != 0) std::fprintf(stderr, "making the pictures failed\n");
    jpeg = Read(dir + "/a.jpg"), png = Read(dir + "/b.png"), webp = Read(dir + "/c.webp");
    std::system(("rm -rf " + dir).c_str());
  }
  // A file that can't be opened gives an empty vector, not an error.
  static Bytes Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

// The pictures are made on the first call and shared afterwards. Each benchmark calls this before
// its timed loop, so making them is not measured.
const Pictures& Get() {
  static Pictures p;
  return p;
}

void Import(benchmark::State& state, const Bytes& b) {
  Image img;
  for (auto _ : state) {
    File f(b.data(), int(b.size()));
    if (!img.import(f, IMAGE_R8G8B8A8_SRGB, IMAGE_SOFT, 1)) state.SkipWithError("import failed");
  }
  // Items are pixels. The cast comes first because 12,000,000 pixels times 179 iterations already
  // exceeds a 32-bit int.
  state.SetItemsProcessed(int64_t(state.iterations()) * img.w() * img.h());
}

void ImportJPEG(benchmark::State& state) { Import(state, Get().jpeg); }
void ImportPNG(benchmark::State& state) { Import(state, Get().png); }
void ImportWEBP(benchmark::State& state) { Import(state, Get().webp); }

void LibjpegLoop(benchmark::State& state) {
  const Bytes& b = Get().jpeg;
  int64_t pixels = 0;
  for (auto _ : state) {
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    // The error manager must be in place before the decompressor is created, since creation can
    // already report through it. The standard one exits the process on a fatal error, so the calls
    // below have no failure branch.
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, b.data(), b.size());
    jpeg_read_header(&d, TRUE);
    // Reading the header sets a default output format, so this choice has to come after it and
    // before decompression starts.
    d.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&d);
    // The array is left uninitialised, so the loop pays for 48,000,000 bytes of allocation but not
    // for clearing them.
    std::unique_ptr<uint8_t[]> rgba(new uint8_t[size_t(d.output_width) * d.output_height * 4]);
    while (d.output_scanline < d.output_height) {
      // Each read advances output_scanline, which moves the target on: row 1 starts at byte
      // 16,000.
      JSAMPROW row = rgba.get() + size_t(d.output_scanline) * d.output_width * 4;
      jpeg_read_scanlines(&d, &row, 1);
    }
    pixels = int64_t(d.output_width) * d.output_height;
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * pixels);
}

void LibpngLoop(benchmark::State& state) {
  const Bytes& b = Get().png;
  int64_t pixels = 0;
  for (auto _ : state) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&img, b.data(), b.size());
    // Set after the header is read, which fills in the file's own format; both the buffer size and
    // the decoding follow this value.
    img.format = PNG_FORMAT_RGBA;
    std::unique_ptr<uint8_t[]> rgba(new uint8_t[PNG_IMAGE_SIZE(img)]);
    // A row stride of 0 means tightly packed rows.
    if (!png_image_finish_read(&img, nullptr, rgba.get(), 0, nullptr)) state.SkipWithError("libpng failed");
    pixels = int64_t(img.width) * img.height;
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * pixels);
}

void LibwebpLoop(benchmark::State& state) {
  const Bytes& b = Get().webp;
  int w = 0, h = 0;
  WebPGetInfo(b.data(), b.size(), &w, &h);
  size_t n = size_t(w) * h * 4;
  for (auto _ : state) {
    std::unique_ptr<uint8_t[]> rgba(new uint8_t[n]);
    if (!WebPDecodeRGBAInto(b.data(), b.size(), rgba.get(), n, w * 4)) state.SkipWithError("libwebp failed");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
}

}  // namespace

// Each import is registered just before its library's loop, so the pairs print together. Real time
// is used, so work on other threads would count too.
BENCHMARK(ImportJPEG)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LibjpegLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ImportPNG)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LibpngLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ImportWEBP)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LibwebpLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
