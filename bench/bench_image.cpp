// Image resizing and conversion on a 4096 x 4096 R8G8B8A8 image: the exact
// half with Linear, the area reduction to 1000 x 1000 with CubicFast, the
// R8G8B8A8_SRGB -> F32_4 conversion and a full mip chain; and ImageMagick's
// convert doing the same two resizes on the same raw RGBA, in the same run
// (its time includes starting the program and reading and writing the files).
// Goals: the half at least 2x faster than convert's Box, the area reduction at
// least as fast as its Triangle.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "engine/image/image.h"

using namespace OV;

namespace {

constexpr int Side = 4096;

const Image& Source(int type = IMAGE_R8G8B8A8) {
  static Image images[IMAGE_TYPE_NUM];
  Image& img = images[type];
  if (!img.is()) {
    img.create(Side, Side, 1, type, IMAGE_SOFT, 1);
    std::mt19937 rng(1);
    for (uint32_t i = 0; i < img.memUsage(); i += 4) {
      uint32_t v = rng();
      memcpy(img.data + i, &v, 4);
    }
  }
  return img;
}

void HalveLinear(benchmark::State& state) {
  Source();
  Image dst;
  for (auto _ : state) Source().copy(dst, Side / 2, Side / 2, 1, -1, -1, 1, FILTER_LINEAR, 0, FILTER_LINEAR);
  state.SetBytesProcessed(int64_t(state.iterations()) * Side * Side * 4);
}
BENCHMARK(HalveLinear)->Unit(benchmark::kMillisecond)->UseRealTime();

void AreaCubicFast(benchmark::State& state) {
  Source();
  Image dst;
  for (auto _ : state) Source().copy(dst, 1000, 1000, 1, -1, -1, 1, FILTER_CUBIC_FAST, 0, FILTER_CUBIC_FAST);
  state.SetBytesProcessed(int64_t(state.iterations()) * Side * Side * 4);
}
BENCHMARK(AreaCubicFast)->Unit(benchmark::kMillisecond)->UseRealTime();

void SRGBToFloat4(benchmark::State& state) {
  Source(IMAGE_R8G8B8A8_SRGB);
  Image dst;
  for (auto _ : state) Source(IMAGE_R8G8B8A8_SRGB).copy(dst, -1, -1, -1, IMAGE_F32_4);
  state.SetBytesProcessed(int64_t(state.iterations()) * Side * Side * 4);
}
BENCHMARK(SRGBToFloat4)->Unit(benchmark::kMillisecond)->UseRealTime();

void FullMipChain(benchmark::State& state) {
  Image img;
  Source().copy(img, -1, -1, -1, -1, -1, 0, FILTER_BEST, 0, FILTER_BEST);
  for (auto _ : state) img.updateMipMaps();
  state.counters["mips"] = img.mips;
}
BENCHMARK(FullMipChain)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- ImageMagick on the same pixels ---
std::string RawInput() {
  static std::string path;
  if (path.empty()) {
    path = "/tmp/ov_bench_image_" + std::to_string(getpid()) + ".rgba";
    FILE* f = fopen(path.c_str(), "wb");
    const Image& img = Source();
    if (f) {
      fwrite(img.data, 1, img.memUsage(), f);
      fclose(f);
    }
  }
  return path;
}

const char* ConvertProgram() { return access("/usr/bin/convert", X_OK) == 0 ? "/usr/bin/convert" : "convert"; }

void RunConvert(benchmark::State& state, const char* filter_and_size) {
  std::string in = RawInput(), out = in + ".out";  // made before the timing starts
  std::string cmd = std::string(ConvertProgram()) + " -size 4096x4096 -depth 8 rgba:" + in + " " + filter_and_size +
                    " rgba:" + out;
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("convert failed (apt-get install imagemagick)");
      break;
    }
  unlink(out.c_str());
}

void ConvertBoxHalf(benchmark::State& state) { RunConvert(state, "-filter Box -resize 50%"); }
BENCHMARK(ConvertBoxHalf)->Unit(benchmark::kMillisecond)->UseRealTime();

void ConvertTriangle1000(benchmark::State& state) { RunConvert(state, "-filter Triangle -resize 1000x1000"); }
BENCHMARK(ConvertTriangle1000)->Unit(benchmark::kMillisecond)->UseRealTime();

struct RemoveInput {
  ~RemoveInput() {
    std::string path = "/tmp/ov_bench_image_" + std::to_string(getpid()) + ".rgba";
    unlink(path.c_str());
  }
} remove_input;

}  // namespace
