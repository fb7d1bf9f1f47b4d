// Mesh assets beside what they are measured against, on the same data in one run:
// - Mesh::load of a 1,000,000-triangle "MESH" of four levels from a memory
//   file, against reading the same bytes and copying them by hand into
//   buffers of the same sizes (goal: within 1.5x);
// - MeshBase::createFromArray of 1,000 parts of 1,000 triangles, against a
//   plain concatenation loop (goal: within 2x).
// Each comparison runs after its engine twin and reports engine_slowdown =
// engine CPU time / peer CPU time. The load also reports peak_over_file: the
// peak heap bytes it held beyond its start, less the GPU buffers' bytes, over
// the file size (goal: below 2).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "engine/base/alloc.h"
#include "engine/file/file.h"
#include "engine/mesh/mesh.h"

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

// A grid of (n + 1)^2 vertexes with normals and UVs, 2 n^2 triangles.
void Grid(MeshBase& m, int n, float z) {
  m.create((n + 1) * (n + 1), 0, 2 * n * n, 0, MESH_VTX_NORMAL | MESH_VTX_UV0);
  for (int y = 0; y <= n; y++)
    for (int x = 0; x <= n; x++) {
      const int v = y * (n + 1) + x;
      m.vtxPos[v] = Vec(float(x), float(y), z + std::sin(float(x + y) * 0.1f));
      m.vtxNrm[v] = Vec(0, 0, 1);
      m.vtxUV[0][v].set(float(x) / float(n), float(y) / float(n));
    }
  int t = 0;
  for (int y = 0; y < n; y++)
    for (int x = 0; x < n; x++) {
      const int a = y * (n + 1) + x;
      m.triInd[t++].set(a, a + 1, a + n + 2);
      m.triInd[t++].set(a, a + n + 2, a + n + 1);
    }
}

// Four levels of 500,000, 250,000, 150,000 and 100,000 triangles (as near as grids come).
struct LoadData {
  std::vector<uint8_t> file;
  struct Block {
    int64_t read, held;  // bytes in the file, bytes in memory (indexes widen)
  };
  std::vector<Block> blocks;
  int64_t gpu_bytes = 0;
};

const LoadData& Data() {
  static LoadData d;
  if (!d.file.empty()) return d;
  Mesh m;
  m.setLods(4);
  const int sides[4] = {500, 354, 274, 224};
  for (int l = 0; l < 4; l++) {
    m.lod(l).parts.setNum(1);
    MeshPart& p = m.lod(l).parts[0];
    Grid(p.base, sides[l], float(l));
    p.setRender(0, l);
    m.lod(l).setDist(float(l) * 20);
    const int64_t v = p.base.vtxs, t = p.base.tris;
    const int64_t width = v <= 256 ? 1 : v <= 65536 ? 2 : 3;
    d.blocks.push_back({v * 12, v * 12});
    d.blocks.push_back({v * 12, v * 12});
    d.blocks.push_back({v * 8, v * 8});
    d.blocks.push_back({t * 3 * width, t * 12});
    d.blocks.push_back({p.render.vb.bytes(), p.render.vb.bytes()});
    d.blocks.push_back({p.render.ib.bytes(), p.render.ib.bytes()});
    d.gpu_bytes += p.render.vb.bytes() + p.render.ib.bytes();
  }
  m.setBox();
  File f;
  f.openWriteMemBlocks(1 << 20);
  f.put(Mesh::Magic);
  m.saveData(f);
  d.file.resize(size_t(f.size()));
  f.pos(0);
  f.get(d.file.data(), int(d.file.size()));
  return d;
}

void BM_MeshLoad(benchmark::State& state) {
  const LoadData& d = Data();
  double peak = 0;
  Timed(state, "load", true, [&] {
    File f(d.file.data(), int(d.file.size()));
    const int64_t before = LiveBytes;
    PeakBytes = LiveBytes;
    const double start = Cpu();
    Mesh m;
    m.load(f, Str());
    const double t = Cpu() - start;
    peak = double(PeakBytes - before - d.gpu_bytes) / double(d.file.size());
    int tris = 0;
    for (int l = 0; l < m.levels(); l++) tris += m.lod(l).parts[0].base.tris;
    state.counters["triangles"] = tris;
    return t;
  });
  state.counters["peak_over_file"] = peak;
}

void BM_MeshLoad_HandCopy(benchmark::State& state) {
  const LoadData& d = Data();
  Timed(state, "load", false, [&] {
    File f(d.file.data(), int(d.file.size()));
    const double start = Cpu();
    std::vector<void*> held;
    f.pos(4);
    for (const LoadData::Block& b : d.blocks) {
      void* p = Alloc(b.held);
      f.get(p, int(b.read));
      if (b.read != b.held) {  // packed indexes widened in place, from the back
        const int64_t count = b.held / 4, unit = b.read / count;
        const uint8_t* src = static_cast<const uint8_t*>(p);
        int32_t* d32 = static_cast<int32_t*>(p);
        for (int64_t i = count - 1; i >= 0; i--) {
          const uint8_t* e = src + i * unit;
          d32[i] = int32_t(e[0] | (unit > 1 ? e[1] << 8 : 0) | (unit > 2 ? e[2] << 16 : 0));
        }
      }
      held.push_back(p);
    }
    const double t = Cpu() - start;
    for (void* p : held) Free(p);
    return t;
  });
}

// --- Combination ---

std::vector<MeshBase>& Parts() {
  static std::vector<MeshBase> parts(1000);
  if (!parts[0].vtxs)
    for (int i = 0; i < 1000; i++) {
      MeshBase& m = parts[size_t(i)];
      m.create(1000, 0, 1000, 0, MESH_VTX_NORMAL);
      for (int v = 0; v < 1000; v++) {
        m.vtxPos[v] = Vec(float(v), float(i), 0);
        m.vtxNrm[v] = Vec(0, 0, 1);
      }
      for (int t = 0; t < 1000; t++) m.triInd[t].set(t, (t + 1) % 1000, (t + 2) % 1000);
    }
  return parts;
}

void BM_CreateFromArray(benchmark::State& state) {
  std::vector<MeshBase>& parts = Parts();
  Timed(state, "combine", true, [&] {
    const double start = Cpu();
    MeshBase m;
    m.createFromArray(parts.data(), int(parts.size()));
    const double t = Cpu() - start;
    benchmark::DoNotOptimize(m.triInd);
    return t;
  });
}

void BM_CreateFromArray_PlainLoop(benchmark::State& state) {
  std::vector<MeshBase>& parts = Parts();
  Timed(state, "combine", false, [&] {
    const double start = Cpu();
    int64_t vtxs = 0, tris = 0;
    for (const MeshBase& p : parts) vtxs += p.vtxs, tris += p.tris;
    std::vector<Vec> pos(static_cast<size_t>(vtxs)), nrm(static_cast<size_t>(vtxs));
    std::vector<VecI> ind(static_cast<size_t>(tris));
    int64_t v0 = 0, t0 = 0;
    for (const MeshBase& p : parts) {
      std::memcpy(pos.data() + v0, p.vtxPos, size_t(p.vtxs) * sizeof(Vec));
      std::memcpy(nrm.data() + v0, p.vtxNrm, size_t(p.vtxs) * sizeof(Vec));
      for (int t = 0; t < p.tris; t++)
        ind[size_t(t0 + t)].set(p.triInd[t].x + int(v0), p.triInd[t].y + int(v0), p.triInd[t].z + int(v0));
      v0 += p.vtxs;
      t0 += p.tris;
    }
    const double t = Cpu() - start;
    benchmark::DoNotOptimize(ind.data());
    return t;
  });
}

}  // namespace

BENCHMARK(BM_MeshLoad)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_MeshLoad_HandCopy)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CreateFromArray)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CreateFromArray_PlainLoop)->Unit(benchmark::kMillisecond)->Iterations(5);
