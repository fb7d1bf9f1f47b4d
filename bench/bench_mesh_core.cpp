// The mesh core beside what it is measured against, on the same data in one run:
// - weldVtx (mask 0, the default tolerance) on a 1,000,000-vertex unindexed
//   triangle soup, against meshoptimizer's exact-duplicate remap and vertex
//   buffer remap (goal: within 2x);
// - MeshRender::create of 1,000,000 vertexes with normals, UV set 0 and colour
//   (packed normals), against a plain loop writing the same vertex bytes (goal:
//   within 1.3x).
// Each comparison runs after its engine twin and reports engine_slowdown =
// engine CPU time / peer CPU time. The engine runs also report scratch_ratio:
// the peak heap bytes the pass held beyond what it started and ended with,
// over the mesh's own bytes (goal: at most 2).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <meshoptimizer.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "engine/mesh/mesh_base.h"
#include "engine/mesh/mesh_render.h"
#include "engine/render/vtx_format.h"

// --- Heap accounting: live bytes and their peak ---
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);
static int64_t LiveBytes = 0, PeakBytes = 0;
static void Count(void* p, int64_t sign) {
  if (!p) return;
  LiveBytes += sign * int64_t(malloc_usable_size(p));
  if (LiveBytes > PeakBytes) PeakBytes = LiveBytes;
}
extern "C" void* malloc(size_t n) {
  void* p = __libc_malloc(n);
  Count(p, 1);
  return p;
}
extern "C" void* calloc(size_t a, size_t b) {
  void* p = __libc_calloc(a, b);
  Count(p, 1);
  return p;
}
extern "C" void* realloc(void* old, size_t n) {
  Count(old, -1);
  void* p = __libc_realloc(old, n);
  Count(p ? p : old, 1);
  return p;
}
extern "C" void free(void* p) {
  Count(p, -1);
  __libc_free(p);
}

using namespace OV;

namespace {

constexpr int Vtxs = 1000000 - 1000000 % 3;

std::map<std::string, double>& EngineTimes() {
  static std::map<std::string, double> t;
  return t;
}

template <typename F> void Timed(benchmark::State& state, const char* key, bool engine, F&& body) {
  double total = 0;
  for (auto _ : state) total += body();
  const double per = total / double(state.iterations());
  if (engine) {
    EngineTimes()[key] = per;
    return;
  }
  if (auto it = EngineTimes().find(key); it != EngineTimes().end()) state.counters["engine_slowdown"] = it->second / per;
}

double Cpu() { return double(std::clock()) / CLOCKS_PER_SEC; }

// A 577 x 577 grid of quads as a soup of triangles, each with its own corners
// (as STL files store them), trimmed to Vtxs corners.
void Soup(MeshBase& m) {
  m.create(Vtxs, 0, Vtxs / 3, 0, 0);
  const int n = 577;
  int v = 0;
  for (int y = 0; y < n && v < Vtxs; y++)
    for (int x = 0; x < n && v < Vtxs; x++) {
      const Vec a(float(x), float(y), std::sin(float(x + y) * 0.1f)), b(float(x + 1), float(y), 0),
          c(float(x + 1), float(y + 1), 0), d(float(x), float(y + 1), 0);
      for (const Vec& p : {a, b, c, a, c, d})
        if (v < Vtxs) m.vtxPos[v++] = p;
    }
  for (int t = 0; t < m.tris; t++) m.triInd[t].set(3 * t, 3 * t + 1, 3 * t + 2);
}

const MeshBase& SoupMesh() {
  static MeshBase m;
  if (!m.vtxs) Soup(m);
  return m;
}

// --- Weld ---

void BM_Weld(benchmark::State& state) {
  double scratch = 0;
  Timed(state, "weld", true, [&] {
    MeshBase m;
    m.copy(SoupMesh());
    const int64_t mesh_bytes = int64_t(m.vtxs) * sizeof(Vec) + int64_t(m.tris) * sizeof(VecI);
    const int64_t before = LiveBytes;
    PeakBytes = LiveBytes;
    const double start = Cpu();
    m.weldVtx(0);
    const double t = Cpu() - start;
    const int64_t after = LiveBytes;
    scratch = double(PeakBytes - (before > after ? before : after)) / double(mesh_bytes);
    benchmark::DoNotOptimize(m.vtxs);
    state.counters["vertexes_after"] = m.vtxs;
    return t;
  });
  state.counters["scratch_ratio"] = scratch;
}

void BM_Weld_Meshoptimizer(benchmark::State& state) {
  const MeshBase& src = SoupMesh();
  Timed(state, "weld", false, [&] {
    std::vector<unsigned> remap(size_t(src.vtxs)), indexes(size_t(src.vtxs));
    std::vector<Vec> out(size_t(src.vtxs));
    const double start = Cpu();
    size_t unique =
        meshopt_generateVertexRemap(remap.data(), nullptr, size_t(src.vtxs), src.vtxPos, size_t(src.vtxs), sizeof(Vec));
    meshopt_remapVertexBuffer(out.data(), src.vtxPos, size_t(src.vtxs), sizeof(Vec), remap.data());
    meshopt_remapIndexBuffer(indexes.data(), nullptr, size_t(src.vtxs), remap.data());
    const double t = Cpu() - start;
    state.counters["vertexes_after"] = double(unique);
    benchmark::DoNotOptimize(out.data());
    return t;
  });
}

// --- GPU vertex packing ---

const MeshBase& ShadedMesh() {
  static MeshBase m;
  if (m.vtxs) return m;
  m.create(Vtxs, 0, Vtxs / 3, 0, MESH_VTX_NORMAL | MESH_VTX_UV0 | MESH_VTX_COLOR);
  for (int i = 0; i < Vtxs; i++) {
    const float a = float(i) * 0.001f;
    m.vtxPos[i].set(std::cos(a) * 10, std::sin(a) * 10, float(i % 100));
    m.vtxNrm[i].set(std::cos(a), std::sin(a), 0);
    m.vtxUV[0][i].set(float(i % 1000) * 0.001f, float(i / 1000) * 0.001f);
    m.vtxColor[i] = Color(uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16), 255);
  }
  for (int t = 0; t < m.tris; t++) m.triInd[t].set(3 * t, 3 * t + 1, 3 * t + 2);
  return m;
}

constexpr uint8_t PackedNormals = MESH_COMPRESS_NORMAL;

void BM_RenderCreate(benchmark::State& state) {
  const MeshBase& m = ShadedMesh();
  double scratch = 0;
  Timed(state, "pack", true, [&] {
    MeshRender r;
    const int64_t before = LiveBytes;
    PeakBytes = LiveBytes;
    const double start = Cpu();
    r.create(m, ~uint64_t(0), PackedNormals);
    const double t = Cpu() - start;
    const int64_t mesh_bytes = r.vb.bytes() + r.ib.bytes();
    scratch = double(PeakBytes - LiveBytes) / double(mesh_bytes);
    (void)before;
    benchmark::DoNotOptimize(r.vb.vtxNum);
    return t;
  });
  state.counters["scratch_ratio"] = scratch;
}

void BM_RenderCreate_PlainLoop(benchmark::State& state) {
  const MeshBase& m = ShadedMesh();
  const int size = VtxSize(MESH_VTX_POSITION | MESH_VTX_NORMAL | MESH_VTX_UV0 | MESH_VTX_COLOR, PackedNormals);
  Timed(state, "pack", false, [&] {
    const double start = Cpu();
    std::vector<uint8_t> v(size_t(size) * size_t(m.vtxs));
    uint8_t* o = v.data();
    for (int i = 0; i < m.vtxs; i++, o += size) {
      std::memcpy(o, &m.vtxPos[i], 12);
      VecSB4 n = EncodeNrmSB(m.vtxNrm[i]);
      std::memcpy(o + 12, &n, 4);
      std::memcpy(o + 16, &m.vtxUV[0][i], 8);
      std::memcpy(o + 24, &m.vtxColor[i], 4);
    }
    std::vector<uint32_t> wide(size_t(m.tris) * 3);
    for (int t = 0; t < m.tris * 3; t++) wide[size_t(t)] = uint32_t((&m.triInd[0].x)[t]);
    const double t = Cpu() - start;
    benchmark::DoNotOptimize(v.data());
    benchmark::DoNotOptimize(wide.data());
    return t;
  });
}

}  // namespace

BENCHMARK(BM_Weld)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Weld_Meshoptimizer)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RenderCreate)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RenderCreate_PlainLoop)->Unit(benchmark::kMillisecond)->Iterations(5);
