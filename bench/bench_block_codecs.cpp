// Block codecs on one 4096 x 4096 picture (made by convert when the run
// starts): BC1 and BC3 encoding on one thread and on the image pool beside
// libsquish's CompressImage with its range and cluster fits; BC1-BC3 decoding
// beside libsquish's DecompressImage; ASTC 6x6 decoding on the pool beside a
// plain loop over astc-encoder with the same thread count, and the astcenc
// program's -dl (which also writes its output file).
// Goals: one-thread encoding at least as fast as the cluster fit; decoding at
// least as fast as DecompressImage; ASTC at least 0.9x the plain loop.
#include <astcenc.h>
#include <benchmark/benchmark.h>
#include <squish.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/env.h"
#include "engine/base/str.h"
#include "engine/image/astc_codec.h"
#include "engine/image/bc_codec.h"
#include "engine/image/copy_context.h"
#include "engine/image/image_cube.h"
#include "engine/image/image.h"
#include "engine/image/tex_budget.h"
#include "engine/image/tex_budget_gpu.h"
#include "engine/image/tex_budget_policy.h"
#include "engine/misc/thread_pool.h"
#include "engine/misc/time.h"

using namespace OV;

namespace {

constexpr int Side = 4096;

struct Fixture {
  std::string dir = "/tmp/ov_bench_block_codecs_" + std::to_string(getpid());
  Image rgba;                  // R8G8B8A8, from the picture
  std::vector<uint8_t> astc;   // the picture as ASTC 6x6 blocks, astcenc's own encoding
  Fixture() {
    std::string cmd = "mkdir -p " + dir + " && cd " + dir + " && convert -size " + std::to_string(Side) + "x" +
                      std::to_string(Side) +
                      " -seed 1 plasma:fractal -blur 0x2 -alpha set -channel A -fx 'i/w' -depth 8 PNG32:p.png"
                      " && astcenc -cl p.png p.astc 6x6 -fastest -silent";
    if (std::system((cmd + " >/dev/null 2>&1").c_str()) != 0) std::fprintf(stderr, "making the picture failed\n");
    if (!rgba.importPNG(Str((dir + "/p.png").c_str()))) std::fprintf(stderr, "reading the picture failed\n");
    rgba.copy(rgba, -1, -1, -1, IMAGE_R8G8B8A8);
    std::ifstream in(dir + "/p.astc", std::ios::binary);
    astc.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (astc.size() > 16) astc.erase(astc.begin(), astc.begin() + 16);
  }
  ~Fixture() { std::system(("rm -rf " + dir).c_str()); }
  const uint8_t* pixels() { return rgba.data; }
};

Fixture& Get() {
  static Fixture f;
  return f;
}

int PoolThreads() { return GetImageThreads().workers() + 1; }

void Encode(benchmark::State& state, int type, int threads) {
  Image& src = Get().rgba;
  Image dest;
  dest.create(Side, Side, 1, type, IMAGE_SOFT, 1, false);
  for (auto _ : state) CompressBC(src, dest, threads);
  state.counters["threads"] = threads < 0 ? PoolThreads() : threads;
  state.SetItemsProcessed(int64_t(state.iterations()) * Side * Side);
}
void EncodeBC1OneThread(benchmark::State& s) { Encode(s, IMAGE_BC1, 1); }
void EncodeBC1Pool(benchmark::State& s) { Encode(s, IMAGE_BC1, -1); }
void EncodeBC3OneThread(benchmark::State& s) { Encode(s, IMAGE_BC3, 1); }
void EncodeBC3Pool(benchmark::State& s) { Encode(s, IMAGE_BC3, -1); }

void SquishEncode(benchmark::State& state, int flags) {
  std::vector<uint8_t> blocks(size_t(squish::GetStorageRequirements(Side, Side, flags)));
  for (auto _ : state) squish::CompressImage(Get().pixels(), Side, Side, blocks.data(), flags);
  state.SetItemsProcessed(int64_t(state.iterations()) * Side * Side);
}
void SquishBC1RangeFit(benchmark::State& s) { SquishEncode(s, squish::kDxt1 | squish::kColourRangeFit); }
void SquishBC1ClusterFit(benchmark::State& s) { SquishEncode(s, squish::kDxt1 | squish::kColourClusterFit); }
void SquishBC3RangeFit(benchmark::State& s) { SquishEncode(s, squish::kDxt5 | squish::kColourRangeFit); }
void SquishBC3ClusterFit(benchmark::State& s) { SquishEncode(s, squish::kDxt5 | squish::kColourClusterFit); }

// The whole-image decoder into an RGBA image made once, as libsquish's buffer is.
void Decode(benchmark::State& state, int type) {
  Image bc, out;
  Get().rgba.copy(bc, -1, -1, -1, type, IMAGE_SOFT, 1);
  out.create(Side, Side, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1);
  for (auto _ : state) DecompressImage(bc, out);
  state.SetItemsProcessed(int64_t(state.iterations()) * Side * Side);
}
void DecodeBC1(benchmark::State& s) { Decode(s, IMAGE_BC1); }
void DecodeBC2(benchmark::State& s) { Decode(s, IMAGE_BC2); }
void DecodeBC3(benchmark::State& s) { Decode(s, IMAGE_BC3); }

void SquishDecode(benchmark::State& state, int type, int flags) {
  Image bc;
  Get().rgba.copy(bc, -1, -1, -1, type, IMAGE_SOFT, 1);
  std::vector<uint8_t> out(size_t(Side) * Side * 4);
  for (auto _ : state) squish::DecompressImage(out.data(), Side, Side, bc.data, flags);
  state.SetItemsProcessed(int64_t(state.iterations()) * Side * Side);
}
void SquishDecodeBC1(benchmark::State& s) { SquishDecode(s, IMAGE_BC1, squish::kDxt1); }
void SquishDecodeBC2(benchmark::State& s) { SquishDecode(s, IMAGE_BC2, squish::kDxt3); }
void SquishDecodeBC3(benchmark::State& s) { SquishDecode(s, IMAGE_BC3, squish::kDxt5); }

void DecodeASTCPool(benchmark::State& state) {
  Image src, out;
  src.create(Side, Side, 1, IMAGE_ASTC_6X6, IMAGE_SOFT, 1, false);
  if (Get().astc.size() != src.pitch2) state.SkipWithError("no ASTC picture");
  else std::copy(Get().astc.begin(), Get().astc.end(), src.data);
  out.create(Side, Side, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1);
  for (auto _ : state) DecompressASTC(src, out, 1);
  state.counters["threads"] = PoolThreads();
  state.SetItemsProcessed(int64_t(state.iterations()) * Side * Side);
}

// astc-encoder alone: one context, the same thread count, straight into a buffer.
void AstcencLoop(benchmark::State& state) {
  int threads = PoolThreads(), padded = (Side + 5) / 6 * 6;
  astcenc_config config;
  astcenc_context* context = nullptr;
  astcenc_config_init(ASTCENC_PRF_LDR, 6, 6, 1, 0, ASTCENC_FLG_DECOMPRESS_ONLY, &config);
  astcenc_context_alloc(&config, unsigned(threads), &context);
  std::vector<uint8_t> out(size_t(padded) * padded * 4);
  void* slices[1] = {out.data()};
  astcenc_image image{unsigned(padded), unsigned(padded), 1, ASTCENC_TYPE_U8, slices};
  astcenc_swizzle swizzle{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
  const std::vector<uint8_t>& data = Get().astc;
  for (auto _ : state) {
    astcenc_decompress_reset(context);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; t++)
      pool.emplace_back([&, t] { astcenc_decompress_image(context, data.data(), data.size(), &image, &swizzle, unsigned(t)); });
    for (std::thread& t : pool) t.join();
  }
  astcenc_context_free(context);
  state.counters["threads"] = threads;
  state.SetItemsProcessed(int64_t(state.iterations()) * Side * Side);
}

// The astcenc program at the same thread count, its output file included.
void AstcencProgram(benchmark::State& state) {
  std::string cmd = "cd " + Get().dir + " && astcenc -dl p.astc out.ktx -silent -j " + std::to_string(PoolThreads());
  for (auto _ : state)
    if (std::system((cmd + " >/dev/null 2>&1").c_str()) != 0) state.SkipWithError("astcenc failed");
  state.SetItemsProcessed(int64_t(state.iterations()) * Side * Side);
}

// The texture budget's pass over 10,000 tracked images, 20% over its budget:
// the wanted levels, then the demotions (every reload accepted). Goal: under 1 ms.
void TexBudgetPass(benchmark::State& state) {
  constexpr size_t Count = 10000;
  std::vector<TexBudgetCandidate> base(Count);
  uint64_t g = 0;
  for (size_t i = 0; i < Count; ++i) {
    base[i].bytes = (uint64_t(1) << 16) << (i % 7);
    base[i].age = int32_t((i * 7919) % 600);
    base[i].level = uint8_t(i % 3);
    base[i].need = float((i * 131) % 2048);
    g += base[i].bytes;
  }
  std::vector<TexBudgetCandidate> c;
  for (auto _ : state) {
    c = base;
    for (size_t i = 0; i < Count; ++i) c[i].wanted = uint8_t(TexBudgetWantedLevel(1024, 1024, c[i].level, c[i].need, 2));
    TexBudgetPassResult r = TexBudgetPlan(c, g, g * 5 / 6, true, false, [](size_t, int) { return true; });
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * Count);
}

// The whole update pass of the running budget over 10,000 tracked textures,
// every one reported drawn: usage taken in, candidates made, the decisions and
// the status. Within the budget, so no reload is started. Goal: under 1 ms.
std::vector<Image>* Drawn = nullptr;
void TexBudgetUpdatePass(benchmark::State& state) {
  constexpr int Count = 10000;
  std::vector<Image> images(Count);
  for (int i = 0; i < Count; i++) images[i].setDescription(256 << (i % 3), 256, 1, IMAGE_BC1, IMAGE_2D, 1);
  Drawn = &images;
  TexBudgetGpu.residencyCollect = [](Memc<Image*>& im, Memc<uint32_t>& frames, Memc<float>& needs) {
    im.clear();
    frames.clear();
    needs.clear();
    for (Image& i : *Drawn) {
      im.add(&i);
      frames.add(Time.frame);
      needs.add(float(i.w()));
    }
  };
  {
    ScopedEnv budget("OV_TEX_BUDGET", "4096");
    TexBudgetRereadSwitches();
    TexBudgetReset();
  }
  for (Image& i : images) TexBudgetTouch(&i);
  for (auto _ : state) {
    Time.frame_time += 0.125;
    Time.frame++;
    TexBudgetUpdate();
  }
  if (TexBudgetStatistics().candidates != uint64_t(Count)) state.SkipWithError("not every image was a candidate");
  TexBudgetShut();
  TexBudgetRereadSwitches();
  TexBudgetGpu = TexBudgetGpuBackend();
  state.SetItemsProcessed(int64_t(state.iterations()) * Count);
}

}  // namespace

BENCHMARK(TexBudgetPass)->Unit(benchmark::kMicrosecond);
BENCHMARK(TexBudgetUpdatePass)->Unit(benchmark::kMicrosecond);
BENCHMARK(EncodeBC1OneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(EncodeBC1Pool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(SquishBC1RangeFit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(SquishBC1ClusterFit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(EncodeBC3OneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(EncodeBC3Pool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(SquishBC3RangeFit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(SquishBC3ClusterFit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(DecodeBC1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SquishDecodeBC1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DecodeBC2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SquishDecodeBC2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DecodeBC3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SquishDecodeBC3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DecodeASTCPool)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(AstcencLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(AstcencProgram)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
