// ProcGen scheduling: areas without content are read from the cache or
// generated on the "ProcGen" pool, and generated areas then get their
// navigation cell built by a second kind of job on the same pool. The
// updating thread queues, dispatches (nearest first, only as far as workers
// are free), takes at most gen_budget results an update and drops what the
// focus has left behind.
//
// Workers take only gen_lock and the cache's lock, never the world lock, and
// write only into their own job's data and entry.
//
// Map: switches and pool size | job records | log lines | distance test |
//      queueing and dispatch | the area job | results | navigation | stop |
//      cache flush
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/base/env.h"
#include "engine/base/number_text.h"
#include "engine/file/log.h"
#include "engine/misc/cpu.h"
#include "engine/mesh/mesh_base.h"
#include "engine/misc/time.h"
#include "engine/world/heightmap.h"
#include "engine/world/world_manager.h"

namespace OV::Game {

// --- Switches and pool size ---
int32_t ProcGenLayers() {
  static const int32_t layers = [] {
    int32_t l = 15;
    if (const char* t = EnvGet("OV_PROCGEN_COLLISION_ONLY")) l = TextToInt(t) ? 6 : 15;
    if (const char* t = EnvGet("OV_PROCGEN_PATH"); t && TextToInt(t) == 0) l &= ~PROC_LAYER_PATH;
    if (const char* t = EnvGet("OV_PROCGEN_WATER"); t && TextToInt(t) == 0) l &= ~PROC_LAYER_WATER;
    return l;
  }();
  return layers;
}

bool ProcGenLogAlways() {
  static const bool on = EnvGet("OV_PROCGEN_LOG") != nullptr;  // presence only: "0" counts
  return on;
}

bool ProcGenScatterPhys() {
  static const bool on = [] {
    const char* t = EnvGet("OV_PROCGEN_SCATTER_PHYS");
    return !t || TextToInt(t) != 0;
  }();
  return on;
}

int ProcGenPoolSize(int hardware_threads, const char* setting) {
  if (setting) return std::max(1, TextToInt(setting));
  return hardware_threads < 4 ? 1 : hardware_threads - 2;
}

namespace {

// Once, at the first job; never resized.
void CreatePool(WorldManager& w) {
  if (w.gen_pool.created()) return;
  w.gen_pool.createOnce(false, ProcGenPoolSize(CPU.threads, EnvGet("OV_PROCGEN_THREADS")), 0, "ProcGen");
}

// --- Job records ---
struct AreaJob {
  VecI2 xy;
  Area* area = nullptr;        // only for a fresh data object; never touched here
  Area::Data* data = nullptr;  // the entry's
  int32_t seed = 0;
  float area_size = 0;
  int32_t resolution = 0;
  int32_t layers = 0;
  MaterialPtr materials[4];
  uint8_t skip_cache = 0;  // bit 0: do not read the cache
};

struct NavJob {
  VecI2 xy;
  int32_t seed = 0;
  float area_size = 0;
  int32_t resolution = 0;
  MeshBase app_geometry;
  Memc<ScatterSnap> solids;
  PathSettings settings;
};

template <typename JOB> JOB& Job(void* p) { return *static_cast<JOB*>(p); }

// Ascending squared distance of the jobs' areas to the main focus.
template <typename JOB> int CompareDistance(const void* a, const void* b, void* focus) {
  const VecI2& f = *static_cast<const VecI2*>(focus);
  int64_t da = AreaDist2(Job<JOB>(*static_cast<void* const*>(a)).xy, f);
  int64_t db = AreaDist2(Job<JOB>(*static_cast<void* const*>(b)).xy, f);
  return da < db ? -1 : da > db ? 1 : 0;
}

// A job that starts while the pool is being stopped only frees itself.
bool StopSeen(WorldManager& w) {
  RecursiveLockGuard guard(w.gen_lock);
  return w.gen_stop;
}

// Milliseconds, halves away from zero.
int64_t RoundMs(double ms) { return int64_t(std::llround(ms)); }

}  // namespace

// --- Log lines ---
bool ProcGenLogs(double ms) { return ProcGenLogAlways() || ms > 500; }

Str ProcGenAreaLine(VecI2 xy, bool from_cache, double ms, int thread_index) {
  Str s(u"[ProcGen] area ");
  s += xy.x;
  s += u",";
  s += xy.y;
  s += from_cache ? u" cache-loaded in " : u" built in ";
  s += RoundMs(ms);
  s += u" ms (thread ";
  s += int32_t(thread_index);
  s += u")";
  return s;
}

Str ProcGenNavLine(VecI2 xy, double ms, int thread_index, int app_faces, float cell_size, int solids,
                   int scatter_faces) {
  Str s(u"[ProcGen] navmesh ");
  s += xy.x;
  s += u",";
  s += xy.y;
  s += u" built in ";
  s += RoundMs(ms);
  s += u" ms (thread ";
  s += int32_t(thread_index);
  if (app_faces > 0) {
    char cell[32];
    std::snprintf(cell, sizeof(cell), "%.3f", double(cell_size));
    s += u", app geometry ";
    s += int32_t(app_faces);
    s += u" faces, cell ";
    s += cell;
    s += u" m";
  }
  if (solids > 0) {
    s += u", scatter ";
    s += int32_t(solids);
    s += u" solids/";
    s += int32_t(scatter_faces);
    s += u" faces";
  }
  s += u")";
  return s;
}

// --- Distance test ---
bool WorldManager::wanted(const VecI2& xy) const {
  if (mode == WORLD_RECTANGLE) return true;
  if (mode == WORLD_MANUAL) return false;
  int64_t d = focusDist2(xy);
  return d <= range_full2 || d <= range_active2 || d <= range_loaded2;
}

// --- Queueing and dispatch ---
void WorldManager::queueGeneration(Area& area, bool skip_cache) {
  CreatePool(*this);
  RecursiveLockGuard guard(gen_lock);
  if (gen_entries.find(area.xy)) return;
  Area::Data* data = nullptr;
  new_area_data(data, area);
  GenEntry& e = *gen_entries.get(area.xy);
  e = GenEntry{data, false, false};
  AreaJob* job = new AreaJob;
  job->xy = area.xy;
  job->area = &area;
  job->data = data;
  job->seed = seed;
  job->area_size = area_size;
  job->resolution = gen_resolution;
  job->layers = layers;
  for (int i = 0; i < 4; i++) job->materials[i] = gen_materials[i];
  job->skip_cache = skip_cache ? 1 : 0;
  gen_queue.add(job);
}

void WorldManager::dispatchJobs(bool prune) {
  if (!gen_queue.elms() && !path_queue.elms()) return;
  CreatePool(*this);
  if (prune && mode != WORLD_RECTANGLE) {
    for (int i = gen_queue.elms() - 1; i >= 0; i--) {
      AreaJob* job = &Job<AreaJob>(gen_queue[i]);
      if (wanted(job->xy)) continue;
      {
        RecursiveLockGuard guard(gen_lock);
        if (GenEntry* e = gen_entries.find(job->xy)) {
          delete e->data;
          gen_entries.removeKey(job->xy);
        }
      }
      delete job;
      gen_queue.remove(i, true);
    }
    for (int i = path_queue.elms() - 1; i >= 0; i--) {
      NavJob* job = &Job<NavJob>(path_queue[i]);
      if (wanted(job->xy)) continue;
      {
        RecursiveLockGuard guard(gen_lock);
        path_entries.removeKey(job->xy);
      }
      delete job;
      path_queue.remove(i, true);
    }
  }
  if (prune) {
    gen_queue.sort(&focus, &CompareDistance<AreaJob>);
    path_queue.sort(&focus, &CompareDistance<NavJob>);
  }
  int free = gen_pool.workers() - gen_pool.queued();
  if (free <= 0) return;
  int n = std::min(free, gen_queue.elms());
  for (int i = 0; i < n; i++) gen_pool.enqueue(gen_queue[i], &WorldManager::areaJob, this);
  gen_queue.removeRange(0, n, true);
  free -= n;
  if (free <= 0) return;
  n = std::min(free, path_queue.elms());
  for (int i = 0; i < n; i++) gen_pool.enqueue(path_queue[i], &WorldManager::navMeshJob, this);
  path_queue.removeRange(0, n, true);
}

// --- The area job ---
namespace {

// After a cache body that went bad the data holds part of the file's area,
// and generation appends to what it finds: it gets a fresh object instead.
// False when the entry is gone (its remover deleted the data).
bool RenewData(WorldManager& w, AreaJob& job) {
  Area::Data* fresh = nullptr;
  w.new_area_data(fresh, *job.area);
  Area::Data* old = nullptr;
  {
    RecursiveLockGuard guard(w.gen_lock);
    WorldManager::GenEntry* e = w.gen_entries.find(job.xy);
    if (e && e->data == job.data) {
      old = e->data;
      e->data = job.data = fresh;
      fresh = nullptr;
    }
  }
  bool renewed = old != nullptr;
  delete old;
  delete fresh;
  return renewed;
}

}  // namespace

void WorldManager::areaJob(void* p, void* user, int thread_index) {
  AreaJob* job = &Job<AreaJob>(p);
  WorldManager& w = *static_cast<WorldManager*>(user);
  if (StopSeen(w)) {
    delete job;
    return;
  }
  double t0 = Time.currentTime();
  bool from_cache = false, body_read = false;
  if (w.cache.enabled && !(job->skip_cache & 1) && readCache(w.cache, job->xy, job->layers, *job->data, &body_read)) {
    if (job->data->height.is() && job->area_size > 0)
      placeScatterFromHeightImage(*job->data, job->seed, job->xy, job->area_size);
    from_cache = true;
  } else {
    thread_local HeightmapScratch scratch;
    if ((body_read && !RenewData(w, *job)) ||
        !generateArea(job->area_size, *job->data, job->seed, job->xy, job->resolution, job->materials,
                      job->layers, scratch, &w.gen_stop)) {
      delete job;
      return;
    }
    // With the path bit the file waits for the navigation cell
    // (flushCacheWrites), and its start is kept now, as generated.
    if (w.cache.enabled && !w.cache.read_only && HeightHookKeepsArea(job->xy, job->area_size, job->resolution)) {
      if (job->layers & PROC_LAYER_PATH) keepCacheHead(w.cache, job->layers, *job->data);
      else writeCache(w.cache, job->xy, job->layers, *job->data);
    }
  }
  double ms = (Time.currentTime() - t0) * 1000;
  if (ProcGenLogs(ms)) LogLine(ProcGenAreaLine(job->xy, from_cache, ms, thread_index));
  {
    RecursiveLockGuard guard(w.gen_lock);
    if (GenEntry* e = w.gen_entries.find(job->xy)) {
      e->done = true;
      e->from_cache = from_cache;
    }
  }
  delete job;
}

// --- Results ---
Area::Data* WorldManager::takeGenerated(const VecI2& xy, bool& from_cache) {
  if (gen_budget <= 0) return nullptr;
  RecursiveLockGuard guard(gen_lock);
  GenEntry* e = gen_entries.find(xy);
  if (!e || !e->done) return nullptr;
  from_cache = e->from_cache;
  Area::Data* data = e->data;
  gen_entries.removeKey(xy);
  gen_budget--;
  return data;
}

void WorldManager::pruneGenerated() {
  RecursiveLockGuard guard(gen_lock);
  for (int i = gen_entries.elms() - 1; i >= 0; i--) {
    GenEntry& e = gen_entries[i];
    if (!e.done || wanted(gen_entries.key(i))) continue;
    delete e.data;
    gen_entries.remove(i);
  }
}

// --- Navigation ---
void WorldManager::requestNavMesh(const VecI2& xy, bool force) {
  Cell<Area>* cell = grid.find(xy);
  Area* area = cell ? cell->data() : nullptr;
  if (!area || !area->data) {
    path_waits.removeKey(xy);
    return;
  }
  {
    RecursiveLockGuard guard(gen_lock);
    if (PathEntry* e = path_entries.find(xy)) {
      if (force) e->again = true;
      return;
    }
  }
  PathSettings settings;
  settings.setCellSize(0.75f);
  settings.setCellHeight(0.25f);
  MeshBase geometry;
  bool app_geometry = false;
  if (ProcNavGeometryFunc callback = ProcHooks().nav_geometry) {
    PathWait* wait = path_waits.find(xy);
    double now = Time.currentTime();
    if (!callback(xy, geometry, settings, area_size, wait ? now - wait->since : 0)) {
      if (!wait) *path_waits.get(xy) = PathWait{now, uint8_t(force ? 1 : 0)};
      else wait->force |= force ? 1 : 0;
      return;
    }
    app_geometry = geometry.tris > 0 || geometry.quads > 0;
  }
  path_waits.removeKey(xy);
  // A cell read from the cache came along with its area.
  if (!force && !app_geometry && area->data->nav_cell) return;
  {
    RecursiveLockGuard guard(gen_lock);
    *path_entries.get(xy) = PathEntry{nullptr, false, app_geometry, false};
  }
  NavJob* job = new NavJob;
  job->xy = xy;
  job->seed = seed;
  job->area_size = area_size;
  job->resolution = gen_resolution;
  job->app_geometry.swap(geometry);
  job->settings = settings;
  collectScatterSolids(*area->data, job->solids);
  path_queue.add(job);
}

void WorldManager::collectScatterSolids(const Area::Data& data, Memc<ScatterSnap>& solids) const {
  solids.clear();
  if (!ProcGenScatterPhys()) return;
  for (const Area::Data::ScatterInst& s : data.scatter) {
    PhysBody* body = s.kind < 2 ? scatter_phys[s.kind] : nullptr;
    if (!body || !body->parts.elms()) continue;
    solids.add(ScatterSnap{s.pos, s.scale, s.angle, body});
  }
}

void WorldManager::navMeshJob(void* p, void* user, int thread_index) {
  NavJob* job = &Job<NavJob>(p);
  WorldManager& w = *static_cast<WorldManager*>(user);
  if (StopSeen(w)) {
    delete job;
    return;
  }
  double t0 = Time.currentTime();
  int32_t scatter_faces = 0;
  const int app_faces = job->app_geometry.tris + job->app_geometry.quads;  // counted before the build uses it
  PathMesh* cell = buildNavCell(job->seed, job->xy, job->resolution, job->app_geometry, job->solids, job->settings,
                                scatter_faces, job->area_size);
  double ms = (Time.currentTime() - t0) * 1000;
  if (ProcGenLogs(ms))
    LogLine(ProcGenNavLine(job->xy, ms, thread_index, app_faces, job->settings.cell_size, job->solids.elms(),
                           scatter_faces));
  {
    RecursiveLockGuard guard(w.gen_lock);
    if (PathEntry* e = w.path_entries.find(job->xy)) {
      e->cell = cell;
      e->done = true;
      cell = nullptr;
    }
  }
  DeletePathMesh(cell);
  delete job;
}

void WorldManager::updateNavMeshes() {
  if (path_retry.elms()) {
    double now = Time.currentTime();
    Memc<VecI2> due;
    for (int i = path_retry.elms() - 1; i >= 0; i--) {
      if (now - path_retry[i] < 0.5) continue;
      due.add(path_retry.key(i));
      path_retry.remove(i);
    }
    for (const VecI2& xy : due) requestNavMesh(xy, true);
  }

  // requestNavMesh removes the waits it serves, so walk a copy.
  struct Waiting {
    VecI2 xy;
    bool force;
  };
  Memc<Waiting> waits;
  for (int i = 0; i < path_waits.elms(); i++) waits.add(Waiting{path_waits.key(i), (path_waits[i].force & 1) != 0});
  for (const Waiting& wt : waits) requestNavMesh(wt.xy, wt.force);

  struct Built {
    VecI2 xy;
    PathMesh* cell;
    bool app_geometry;
  };
  Memc<Built> built;
  {
    RecursiveLockGuard guard(gen_lock);
    for (int i = 0; i < path_entries.elms(); i++) {
      PathEntry& e = path_entries[i];
      if (!e.done) continue;
      built.add(Built{path_entries.key(i), e.cell, e.app_geometry});
      e.cell = nullptr;  // ours now
    }
  }
  for (const Built& b : built) {
    Cell<Area>* c = grid.find(b.xy);
    Area* area = c ? c->data() : nullptr;
    PathMesh* cell = b.cell;
    if (area && area->data) {
      DeletePathMesh(area->data->nav_cell);
      area->data->nav_cell = cell;
      path_world.set(b.xy, cell);
      // A cell holding the application's geometry is not cached.
      if (b.app_geometry) {
        area->data->cache_head.del();
        for (int i = cache_pending.elms() - 1; i >= 0; i--)
          if (cache_pending[i] == b.xy) cache_pending.remove(i, true);
      }
    } else {
      DeletePathMesh(cell);
    }
    bool again = false;
    {
      RecursiveLockGuard guard(gen_lock);
      if (PathEntry* e = path_entries.find(b.xy)) {
        again = e->again;
        path_entries.removeKey(b.xy);
      }
    }
    if (again) requestNavMesh(b.xy, true);
  }
}

// --- Stop ---
void WorldManager::stopProcGen() {
  {
    RecursiveLockGuard guard(gen_lock);
    gen_stop = true;
  }
  for (void* job : gen_queue) delete &Job<AreaJob>(job);
  for (void* job : path_queue) delete &Job<NavJob>(job);
  gen_queue.clear();
  path_queue.clear();
  gen_focus.clear();
  path_waits.clear();
  path_retry.clear();
  if (gen_pool.workers()) gen_pool.waitIdle();
  RecursiveLockGuard guard(gen_lock);
  gen_stop = false;
  for (int i = 0; i < gen_entries.elms(); i++) delete gen_entries[i].data;
  for (int i = 0; i < path_entries.elms(); i++) DeletePathMesh(path_entries[i].cell);
  gen_entries.clear();
  path_entries.clear();
  freeRiverMeshes();
}

// --- Cache flush ---
void WorldManager::flushCacheWrites() {
  if (!cache.enabled) return;
  for (int i = cache_pending.elms() - 1; i >= 0; i--) {
    VecI2 xy = cache_pending[i];
    if (layers & PROC_LAYER_PATH) {
      RecursiveLockGuard guard(gen_lock);
      if (path_entries.find(xy)) continue;  // its cell is still being built
    }
    // Written as generated (the head kept by its job) with the cell it was
    // given; an area that lost its data or never got its cell is dropped.
    Cell<Area>* c = grid.find(xy);
    Area::Data* data = c && c->data() ? c->data()->data : nullptr;
    if (data) {
      if (data->nav_cell || !(layers & PROC_LAYER_PATH)) writeCacheHead(cache, xy, data->cache_head, data->nav_cell);
      data->cache_head.del();
    }
    cache_pending.remove(i, true);
  }
}

}  // namespace OV::Game
