// The world manager, set up as a real world (four generation materials, so
// terrain meshes and collision; a physics scene): generating 64 areas at
// resolution 65 on the "ProcGen" pool with 1 worker and with N (areas/s; the
// speed-up should reach 0.7 N up to the core count); the same 64 areas read from their PCAC files beside
// reading the files' bytes alone (within 3x); an update over ~400 loaded
// areas that have settled (µs, and its allocations: none in a steady state);
// memory per loaded area; and a 600-frame walk whose memory stays flat after
// warm-up. The machine is shared: run with repetitions and read the medians
// (--benchmark_repetitions=5 --benchmark_report_aggregates_only=true).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/alloc.h"
#include "engine/base/env.h"
#include "engine/file/file.h"
#include "engine/file/file_system.h"
#include "engine/image/image_type.h"
#include "engine/physics/physics.h"
#include "engine/world/area_path.h"
#include "engine/world/world_manager.h"
#include "tools/world/world_walk.h"

namespace {

using namespace OV;
using namespace OV::Game;

constexpr int Side = 8;  // 8 x 8 = 64 areas
constexpr int Resolution = 65;

// --- Helpers ---
int64_t RssKiB() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  long long pages = 0, resident = 0;
  const int n = std::fscanf(f, "%lld %lld", &pages, &resident);
  std::fclose(f);
  return n == 2 ? resident * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// Heap bytes in use (the engine allocator sits on malloc).
int64_t HeapBytes() {
  const struct mallinfo2 m = mallinfo2();
  return int64_t(m.uordblks + m.hblkhd);
}

std::string TempDir(const char* tag) {
  std::string t = std::string("/tmp/ov_bench_world_") + tag + "_XXXXXX";
  std::vector<char> buf(t.begin(), t.end());
  buf.push_back(0);
  const char* made = mkdtemp(buf.data());
  return made ? std::string(made) : std::string();
}

void SetWorkers(int n) { EnvSet("OV_PROCGEN_THREADS", std::to_string(n).c_str()); }

// Queues generation of the 8 x 8 block and hands every job to the pool at
// once (the streaming hands out only as many as there are free workers an
// update), then waits for them.
void GenerateBlock(WorldManager& w) {
  for (int y = 0; y < Side; y++)
    for (int x = 0; x < Side; x++) w.queueGeneration(*w.grid.get(VecI2(x, y))->data(), true);
  for (void* job : w.gen_queue) w.gen_pool.enqueue(job, &WorldManager::areaJob, &w);
  w.gen_queue.clear();
  w.gen_pool.waitIdle();
}

// Generation cooks the collision parts, and the streamed areas' actors go
// into the scene: one for the process.
void NeedPhysics() {
  static const bool made = [] {
    Physics.create(false);
    return true;
  }();
  (void)made;
}

// As a real world: the four generation materials, so that every area gets
// its terrain mesh and collision (none without them).
void ProceduralWorld(WorldManager& w) {
  NeedPhysics();
  w.setProcedural(true, 7, Resolution);
  ovworld::SetWalkMaterials(w, ovworld::WalkMaterialsFolder());
  // The default layers: the area job builds mesh and collision; the cell is another job.
}

// --- Generation ---
void BM_Generate64(benchmark::State& state) {
  const int workers = int(state.range(0));
  SetWorkers(workers);
  for (auto _ : state) {
    state.PauseTiming();
    auto w = std::make_unique<WorldManager>();
    ProceduralWorld(*w);
    state.ResumeTiming();
    GenerateBlock(*w);
    state.PauseTiming();
    int done = 0, solid = 0;
    for (int i = 0; i < w->gen_entries.elms(); i++) {
      const WorldManager::GenEntry& e = w->gen_entries[i];
      done += e.done;
      solid += e.data && e.data->meshes.meshes.elms() && e.data->phys.parts.elms();
    }
    if (done != Side * Side) state.SkipWithError("not every area was generated");
    if (solid != Side * Side) state.SkipWithError("an area has no terrain mesh or no collision");
    w->stopProcGen();
    w.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * Side * Side);
  state.counters["workers"] = workers;
}
// Registration runs before the engine reads the CPU: ask the library.
int Cores() { return std::max(1, std::min(int(std::thread::hardware_concurrency()), 12)); }
BENCHMARK(BM_Generate64)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(Cores())->Unit(benchmark::kMillisecond)->UseRealTime();

// --- The cache ---
struct CacheFixture {
  std::string dir;
  WorldManager w;
  std::vector<std::string> names;
  CacheFixture() {
    dir = TempDir("cache");
    SetWorkers(std::max(1, Cores()));
    ProceduralWorld(w);
    w.setCache(Str(dir.c_str()), true, false);
    GenerateBlock(w);
    for (int i = 0; i < w.gen_entries.elms(); i++) {
      const VecI2 xy = w.gen_entries.key(i);
      writeCache(w.cache, xy, w.layers, *w.gen_entries[i].data);
      names.push_back(std::string(EncodeUTF8(cacheFileName(w.cache, xy)).data()));
    }
    w.stopProcGen();
  }
  ~CacheFixture() { std::system(("rm -rf '" + dir + "'").c_str()); }
};

CacheFixture& Cache() {
  static CacheFixture fixture;
  return fixture;
}

void BM_CacheLoad64(benchmark::State& state) {
  CacheFixture& c = Cache();
  int64_t loaded = 0;
  for (auto _ : state) {
    for (int y = 0; y < Side; y++) {
      for (int x = 0; x < Side; x++) {
        Area::Data data;
        loaded += readCache(c.w.cache, VecI2(x, y), c.w.layers, data);
      }
    }
  }
  if (loaded != int64_t(state.iterations()) * Side * Side) state.SkipWithError("a cache file did not load");
  state.SetItemsProcessed(int64_t(state.iterations()) * Side * Side);
}
BENCHMARK(BM_CacheLoad64)->Unit(benchmark::kMillisecond);

// The files' bytes alone, through the same File reads.
void BM_CacheBytes64(benchmark::State& state) {
  CacheFixture& c = Cache();
  std::vector<uint8_t> buf;
  int64_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& name : c.names) {
      File f;
      if (!f.openRead(Str(name.c_str()))) {
        state.SkipWithError("a cache file did not open");
        return;
      }
      buf.resize(size_t(f.size()));
      f.get(buf.data(), int(buf.size()));
      bytes += int64_t(buf.size());
      benchmark::DoNotOptimize(buf.data());
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * Side * Side);
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_CacheBytes64)->Unit(benchmark::kMillisecond);

// --- The path graph ---
// 21 x 21 full areas of noise grids (about a quarter of the cells blocked),
// labelled by the first build; then the rebuild an update makes.
void BM_PathGraph441(benchmark::State& state) {
  WorldManager w;
  w.rect_full = RectI{0, 0, 20, 20};
  for (int ay = 0; ay < 21; ay++) {
    for (int ax = 0; ax < 21; ax++) {
      Area& a = *w.grid.get(VecI2(ax, ay))->data();
      a.state = AREA_FULL;
      a.data = new Area::Data(&a);
      AreaPath& p = *(a.data->area_path = new AreaPath);
      p.grid.createSoft(AreaPath::Resolution, AreaPath::Resolution, 1, IMAGE_I8);
      uint32_t seed = uint32_t(ay * 21 + ax) * 2654435761u;
      for (int y = 0; y < AreaPath::Resolution; y++)
        for (int x = 0; x < AreaPath::Resolution; x++) {
          seed = seed * 1664525u + 1013904223u;
          p.grid.data[y * p.grid.pitch + x] = (seed >> 24) % 4 ? 0 : AreaPath::Blocked;
        }
      p.dirty = 1;
      w.areas_full.add(&a);
    }
  }
  w.buildPathGraph();
  for (auto _ : state) w.buildPathGraph();
  int leaves = 0;
  for (const PathNode& n : w.path_nodes) leaves += n.leaf;
  state.counters["regions"] = leaves;
  state.counters["nodes"] = w.path_nodes.elms();
  state.counters["links"] = w.path_links.elms();
  state.counters["ns_per_region"] =
      benchmark::Counter(double(leaves), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PathGraph441)->Unit(benchmark::kMicrosecond);

// --- Streaming ---
// A settled world around (0, 0): a view range of 250 m holds ~440 areas in
// states 1-3, each generated at `res` with its path grid and markers.
struct Settled {
  std::string dir;
  WorldManager& w = World();
  int64_t heap_before = 0, heap_after = 0;
  int loaded = 0;
  explicit Settled(int res) {
    dir = TempDir("walk");
    SetWorkers(Cores());
    ovworld::WalkOptions o;
    o.resolution = res;
    o.view_range = 250;
    o.cache = dir;
    o.materials = ovworld::WalkMaterialsFolder();
    NeedPhysics();
    heap_before = HeapBytes();
    ovworld::SetUpWalk(w, o);
    int frames = 0;
    ovworld::Settle(w, 10000, frames);
    heap_after = HeapBytes();
    loaded = w.areas_loaded.elms() + w.areas_active.elms() + w.areas_full.elms();
  }
  ~Settled() {
    w.del();
    std::system(("rm -rf '" + dir + "'").c_str());
  }
};

void BM_UpdateSettled(benchmark::State& state) {
  Settled s(int(state.range(0)));
  for (int i = 0; i < 3; i++) s.w.update();  // reach the steady state's capacities
  uint64_t allocations = 0;
  for (auto _ : state) {
    const uint64_t before = MemAllocations();
    s.w.update();
    allocations += MemAllocations() - before;
  }
  state.counters["areas_loaded"] = s.loaded;
  state.counters["path_regions"] = double(std::count_if(s.w.path_nodes.begin(), s.w.path_nodes.end(),
                                                        [](const PathNode& n) { return n.leaf; }));
  state.counters["allocs_per_update"] = double(allocations) / double(state.iterations());
  state.counters["KiB_per_loaded_area"] = s.loaded ? double(s.heap_after - s.heap_before) / 1024 / s.loaded : 0;
  state.counters["actors"] = ovworld::ActorsAlive();  // terrain and scatter of the areas up
  // The path graph's share of an update.
  const double t0 = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  for (int i = 0; i < 20; i++) s.w.buildPathGraph();
  state.counters["path_graph_us"] = (std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count() - t0) / 20 * 1e6;
}
BENCHMARK(BM_UpdateSettled)->Arg(17)->Arg(65)->Unit(benchmark::kMicrosecond)->Iterations(200);

// The ov_world walk, 600 frames from (0, 0) to (400, 0), each frame waiting
// for its jobs; memory after warm-up (frame 150) against the end.
void BM_Walk600(benchmark::State& state) {
  for (auto _ : state) {
    const std::string dir = TempDir("walk600");
    WorldManager& w = World();
    SetWorkers(Cores());
    ovworld::WalkOptions o;
    o.resolution = 17;
    o.to[0] = 400;
    o.cache = dir;
    o.materials = ovworld::WalkMaterialsFolder();
    NeedPhysics();
    ovworld::SetUpWalk(w, o);
    int64_t rss_warm = 0, rss_end = 0, heap_warm = 0, heap_end = 0, heap_peak = 0;
    int cells_warm = 0;
    auto cells = [&w] {
      int n = 0;
      w.grid.func([](_Cell&, void* user) { ++*static_cast<int*>(user); }, &n);
      return n;
    };
    for (int f = 0; f < o.frames; f++) {
      float x = 0, z = 0;
      ovworld::WalkFocus(o, f, x, z);
      w.setFocusAt(Vec(x, 0, z));
      w.update();
      w.gen_pool.waitIdle();
      const int64_t heap = HeapBytes();
      if (f == 150) {
        rss_warm = RssKiB();
        heap_warm = heap;
        cells_warm = cells();
      }
      if (f >= 150) heap_peak = std::max(heap_peak, heap);
      if (f == 300 || f == 450) state.counters["heap_" + std::to_string(f) + "_MiB"] = double(heap) / 1048576;
      heap_end = heap;
    }
    rss_end = RssKiB();
    state.counters["rss_warm_MiB"] = double(rss_warm) / 1024;
    state.counters["rss_end_MiB"] = double(rss_end) / 1024;
    state.counters["heap_warm_MiB"] = double(heap_warm) / 1048576;
    state.counters["heap_end_MiB"] = double(heap_end) / 1048576;
    state.counters["heap_peak_after_warmup_MiB"] = double(heap_peak) / 1048576;
    // Cells stay in the grid once made (with their saved objects): the one
    // growth a walk should show.
    state.counters["cells_warm"] = cells_warm;
    state.counters["cells_end"] = cells();
    {
      WorldManager fresh;
      const int64_t before = HeapBytes();
      for (int i = 0; i < 1000; i++) fresh.grid.get(VecI2(i % 40, i / 40));
      state.counters["KiB_per_new_cell"] = double(HeapBytes() - before) / 1000 / 1024;
    }
    w.del();
    std::system(("rm -rf '" + dir + "'").c_str());
  }
}
BENCHMARK(BM_Walk600)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
