// The world manager's streaming: construction, the view range's radii, the
// per-frame update (steps in order: the rectangle R around the focus, the
// areas to bring up, object placement, the state changes, ProcGen hand-over,
// the preload list, the coverage and the path graph, the image trim), the
// desired state of an area, the coverage and its limit, the render-refresh
// hook and the world's deletion.
//
// Map: construction | preload | ranges | desired state | coverage | update |
// refresh | del
#include "engine/world/world_manager.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "engine/base/exit.h"
#include "engine/file/log.h"
#include "engine/image/image_atlas.h"
#include "engine/mesh/mesh.h"
#include "engine/misc/time.h"
#include "engine/physics/phys_body.h"
#include "engine/scene/environment.h"
#include "engine/scene/water_mtrl.h"
#include "engine/world/object.h"

namespace OV::Game {

// --- Construction ---

namespace {

// The caches whose removals an update pauses while areas come up.
_Cache* const* PausedCaches() {
  // The null entry ends the list; changeStates walks up to it both to pause and to resume.
  static _Cache* const caches[] = {&EnvironmentCache(), &ObjectCache(),  &MeshCache(),       &PhysBodyCache(),
                                   &WaterMtrlCache(),   &MaterialCache(), &ImageAtlasCache(), &ImageCache(),
                                   nullptr};
  return caches;
}

}  // namespace

WorldManager& World() {
  static WorldManager world;
  return world;
}

WorldManager::WorldManager() : grid(this) {
  grid.replaceClass<Area, Area>();
  PausedCaches();  // made first, so the global world's areas go before them at exit
  layers = ProcGenLayers();
  path_search.resize(128, 128);
  // view_range starts at 0, so this call computes the first ranges: trunc(100 / 32 + 2.2) = 5
  // areas. No update runs, as valid is still false.
  setViewRange(100);
  MeshShadersWorldHook = [] { World().refreshAreaMeshes(); };
}

WorldManager::~WorldManager() {
  // The thread goes first, because it works on areas that del unloads.
  stopPreload();
  del();
}

// --- Preload ---

bool WorldManager::startPreload() {
  if (preload_thread.created()) return true;
  return preload_thread.create(&WorldManager::PreloadBody, this, 0, false, "WorldPreload");
}

void WorldManager::stopPreload() {
  if (!preload_thread.created()) return;
  // The stop request is made before the signal, so the thread finds it on waking. Without the
  // signal, a thread blocked on the event would not get as far as checking it.
  preload_thread.stop();
  {
    RecursiveLockGuard hold(lock);
    areas_preload.clear();
  }
  preload_event.signal();
  preload_thread.del();
}

bool WorldManager::PreloadBody(Thread& thread) {
  WorldManager& w = *static_cast<WorldManager*>(thread.user());
  w.preload_event.wait();
  if (thread.stopRequested()) return false;
  // The list and the areas it points to are used only under the world lock, since an update
  // refills the list and del frees the cells.
  RecursiveLockGuard hold(w.lock);
  File tmp;
  for (int i = w.areas_preload.elms() - 1; i >= 0; i--) w.areaSetState(*w.areas_preload[i], AREA_LOAD_ONLY, tmp);
  w.areas_preload.clear();
  return true;
}

void WorldManager::listPreload(const RectI& r) {
  areas_preload.clear();
  if (!preload || !preload_thread.created() || mode != WORLD_RADIUS) return;
  forUpdateCells(r, range + 2, [&](Area& a) {
    if (a.state != AREA_UNLOADED) return;
    int64_t d = focusDist2(a.xy);
    // Only the outer ring is listed, as nearer areas are brought up by the update itself. At range
    // 5 that is a squared distance of 49 to 63: (7, 0) is in, (8, 0) with 64 is out.
    if (d > range_full2 && d > range_active2 && d <= range_loaded2) areas_preload.add(&a);
  });
}

// --- Ranges ---

namespace {

// rect_loaded is the range grown by 2 on both sides of the focus.
constexpr int32_t MaxRange = WorldManager::MaxViewRange;
static_assert(2 * MaxRange + 4 <= WorldManager::MaxCoverageSpan, "a clamped range stays within the coverage");

}  // namespace

void WorldManager::setRanges(float r) {
  // Squared limits let distances be compared as integers. For r = 5 they are 30, 48 and 63, so an
  // area 5 away is full, 6 away active and 7 away loaded.
  range = int32_t(r);
  range_full2 = int32_t(std::trunc((r + 0.5f) * (r + 0.5f) + 0.5f));
  range_active2 = int32_t(std::trunc((r + 1.9142135f) * (r + 1.9142135f) + 0.5f));
  range_loaded2 = int32_t(std::trunc((r + 2.9142137f) * (r + 2.9142137f) + 0.5f));
}

void WorldManager::computeRanges() {
  float r = std::trunc(view_range / area_size + 2.2f);
  if (!(r <= float(MaxRange))) {  // NaN too
    if (!coverage_clamped) {
      coverage_clamped = true;
      // The cap at 2e9 keeps the logged figure within int32, even for an infinite view range.
      LogLine(Str(u"[World] view range ") + int32_t(std::lround(std::fmin(view_range, 2e9f))) +
              u" m exceeds the streaming limit: clamped to " + MaxRange + u" areas");
    }
    r = float(MaxRange);
  }
  setRanges(r);
}

WorldManager& WorldManager::setViewRange(float metres) {
  if (metres == view_range || std::isnan(metres)) return *this;
  view_range = metres;
  int old_range = range;
  computeRanges();
  // Only a change in whole areas matters: going from 100 m to 105 m with 32 m areas keeps the
  // range at 5 and runs no update.
  if (mode == WORLD_RADIUS && valid && range != old_range) update();
  return *this;
}

Area* WorldManager::areaFullAt(const VecI2& xy) const {
  // The rectangle test spares most far lookups, but the state must still be checked: the rectangle
  // is a square around a round range. At range 5 its corner (5, 5) has squared distance 50 and is
  // not full.
  if (xy.x < rect_full.min.x || xy.x > rect_full.max.x || xy.y < rect_full.min.y || xy.y > rect_full.max.y)
    return nullptr;
  Cell<Area>* cell = grid.find(xy);
  Area* area = cell ? cell->data() : nullptr;
  return area && area->state == AREA_FULL ? area : nullptr;
}

namespace {

// floor(v) as an int32, false for NaN and what lies beyond.
bool AreaCoord(double v, int32_t& out) {
  // Floor, not truncation, so -0.5 falls in area -1 and not in area 0. The negated test below also
  // turns NaN away.
  const double f = std::floor(v);
  if (!(f >= double(INT32_MIN) && f <= double(INT32_MAX))) return false;
  out = int32_t(f);
  return true;
}

}  // namespace

bool WorldManager::areaAt(const Vec& p, VecI2& xy) const {
  int32_t x = 0, y = 0;
  if (!AreaCoord((double(p.x) + origin[0]) / area_size, x) || !AreaCoord((double(p.z) + origin[2]) / area_size, y))
    return false;
  xy = VecI2(x, y);
  return true;
}

VecI2 WorldManager::areaAt(const Vec& p) const {
  VecI2 xy(0, 0);
  areaAt(p, xy);
  return xy;
}

// --- Desired state ---

int64_t WorldManager::focusDist2(const VecI2& xy) const {
  // The nearest focus decides, so an area near an extra focus stays up however far the main one
  // moves.
  int64_t d = AreaDist2(xy, focus);
  for (const VecI2& f : focus_extra) d = std::min(d, AreaDist2(xy, f));
  return d;
}

int WorldManager::areaDesiredState(const Area& area) const {
  if (mode == WORLD_RECTANGLE) return AREA_FULL;
  if (mode == WORLD_MANUAL) return AREA_UNLOADED;
  int64_t d = focusDist2(area.xy);
  // The limits grow from full to loaded, so testing them in this order gives the highest state the
  // distance allows.
  if (d <= range_full2) return AREA_FULL;
  if (d <= range_active2) return AREA_ACTIVE;
  if (d <= range_loaded2) return AREA_LOADED;
  return AREA_UNLOADED;
}

// --- Coverage ---

void RectSetter::Func(Cell<Area>& cell, RectSetter& s) {
  const Area* area = cell.data();
  if (!area || area->state == AREA_UNLOADED) return;
  // The first area replaces the rectangle instead of growing it; otherwise the (0, 0) it starts
  // with would be counted as covered.
  auto include = [&](bool& set, RectI& rect) {
    if (set) return void(rect.include(area->xy));
    set = true;
    rect = RectI(area->xy, area->xy);
  };
  if (area->state == AREA_FULL) include(s.full_set, *s.full);
  include(s.loaded_set, *s.loaded);
}

void WorldManager::updateCoverage() {
  switch (mode) {
    case WORLD_MANUAL: {
      rect_full = rect_loaded = RectI(0, 0, 0, 0);
      RectSetter setter{false, false, &rect_full, &rect_loaded};
      grid.func([](_Cell& cell, void* s) { RectSetter::Func(static_cast<Cell<Area>&>(cell), *static_cast<RectSetter*>(s)); },
                &setter);
      break;
    }
    case WORLD_RECTANGLE:
      grid.bounds(rect_loaded);
      rect_full = rect_loaded;
      break;
    default:
      rect_full = RectI(focus, focus).extend(range);
      rect_loaded = rect_full;
      rect_loaded.extend(2);
      break;
  }
  // Taken in 64 bits because corners far apart would overflow an int32 difference. This is max -
  // min, one less than the number of areas along the axis.
  int64_t w = int64_t(rect_loaded.max.x) - rect_loaded.min.x, h = int64_t(rect_loaded.max.y) - rect_loaded.min.y;
  if (w > MaxCoverageSpan || h > MaxCoverageSpan) {
    Exit(Str(u"Loaded 'Game.Area' coverage exceeds allowed memory limits!\nLoaded Area coordinates:\nMin: ") +
         rect_loaded.min + u", Max: " + rect_loaded.max + u"\nWidth: " + w + u", Height: " + h +
         u"\nTotal Areas: " + w * h);
  }
  // The grid gets the address of a member, so del takes it back with a null before it deletes the
  // grid.
  grid.setFastRect(&rect_loaded);
}

// --- Update ---

Area& WorldManager::areaCell(const VecI2& xy) { return *grid.get(xy)->data(); }

// Cells are created as they are walked. Where the squares of several focus points overlap, fn gets
// the same area again, so it must bear repeats. Callers pass as grow the half-width of r, so that
// extra points get squares of equal size.
template <typename FUNC> void WorldManager::forUpdateCells(const RectI& r, int32_t grow, FUNC&& fn) {
  auto walk = [&](const RectI& rect) {
    for (int32_t y = rect.min.y; y <= rect.max.y; y++)
      for (int32_t x = rect.min.x; x <= rect.max.x; x++) fn(areaCell(VecI2(x, y)));
  };
  walk(r);
  for (int i = 0; i < focus_extra.elms(); i++) walk(RectI(focus_extra[i], focus_extra[i]).extend(grow));
}

template <typename FUNC> void WorldManager::forGridAreas(FUNC&& fn) {
  // The grid takes a plain function and a pointer, so the lambda captures nothing and reaches fn
  // through its address. Cells without an area are skipped.
  grid.func([](_Cell& cell, void* f) {
              if (Area* a = static_cast<Cell<Area>&>(cell).data()) (*static_cast<std::remove_reference_t<FUNC>*>(f))(*a);
            },
            &fn);
}

void WorldManager::countToLoad(const RectI& r) {
  to_load = 0;
  if (mode == WORLD_RECTANGLE) {
    forGridAreas([&](Area& a) { to_load += a.state <= AREA_LOADED; });
    return;
  }
  // Counts areas not yet active that lie within the active limit. This has to run before the
  // states change, as changeStates pauses cache removals only when the count is not zero.
  forUpdateCells(r, range + 1, [&](Area& a) {
    to_load += a.state <= AREA_LOADED && focusDist2(a.xy) <= range_active2;
  });
}

void WorldManager::placeObjects() {
  for (int t = obj_types.elms() - 1; t >= 0; t--) {
    _Map* container = obj_types[t].container;
    if (!container || !obj_types[t].class_id) continue;
    // Entering an area may activate it and so create objects of this type:
    // the index is held against the count at every step.
    for (int i = container->elms() - 1; i >= 0; i--) {
      if (i >= container->elms()) i = container->elms() - 1;
      if (i < 0) break;
      WorldObject* obj = static_cast<WorldObject*>((*container)[i]);  // the first base
      if (!objectUpdateArea(*obj)) destroyObject(*obj);
    }
  }
}


void WorldManager::setListStates(Memc<Area*>& list, File& tmp) {
  // areaSetState can shorten the list being walked, so the walk runs backwards and checks the
  // index again before using it.
  for (int i = list.elms() - 1; i >= 0; i--) {
    if (i >= list.elms()) continue;
    Area& a = *list[i];
    areaSetState(a, areaDesiredState(a), tmp);
  }
}

void WorldManager::changeStates(const RectI& r, File& tmp) {
  if (mode == WORLD_RECTANGLE) {
    forGridAreas([&](Area& a) { areaSetState(a, areaDesiredState(a), tmp); });
    return;
  }
  const bool pause = to_load && !keep_cache_removals;
  if (pause)
    for (_Cache* const* c = PausedCaches(); *c; c++) (*c)->pauseRemovals();
  // The three lists come first because they reach areas the focus has left behind, outside r,
  // which the walk below does not visit.
  setListStates(areas_full, tmp);
  setListStates(areas_active, tmp);
  setListStates(areas_loaded, tmp);
  // This walk brings up areas that are in none of the lists. It stops at range + 1, so at range 5
  // areas 7 away, wanted only as loaded, are left to the preload ring.
  forUpdateCells(r, range + 1, [&](Area& a) { areaSetState(a, areaDesiredState(a), tmp); });
  if (pause)
    for (_Cache* const* c = PausedCaches(); *c; c++) (*c)->resumeRemovals();
}

bool WorldManager::anyFullAreaData() const {
  for (const Area* a : areas_full)
    if (a->data) return true;
  return false;
}

void WorldManager::update() {
  if (mode == WORLD_MANUAL) return;
  // At range 5 this is a square of 13 x 13 areas around the main focus; extra points get theirs in
  // forUpdateCells.
  RectI r = RectI(focus, focus).extend(range + 1);
  {
    RecursiveLockGuard hold(lock);
    if (procgen) {
      gen_budget = GenBudget;
      pruneGenerated();
    }
    countToLoad(r);
    placeObjects();
    File tmp;
    changeStates(r, tmp);
    if (procgen) {
      dispatchJobs(true);
      updateNavMeshes();
      flushCacheWrites();
    }
    // extend changes the rectangle in place, so a copy is grown; r itself is still needed at its
    // own size for the image trim below.
    RectI ring = r;
    listPreload(ring.extend(1));
    // The thread may wake now, but it waits for the world lock until the coverage and the path
    // graph are done.
    if (areas_preload.elms()) preload_event.signal();
    // Held on through the coverage and the path graph, which read area
    // states that the preload thread changes.
    updateCoverage();
    if (anyFullAreaData()) {
      buildPathGraph();
    } else {
      // Without data in a full area the old graph is dropped, so that it does not describe areas
      // that are gone.
      path_nodes.clear();
      path_links.clear();
    }
  }
  if (mode == WORLD_RADIUS) {
    // The images are trimmed to range + 2, the same square as the preload ring, after the lock is
    // released.
    RectI cells = imageCellsOf(r.extend(1));
    trimImages(&cells);
  }
}

// --- Refresh ---

void WorldManager::refreshAreaMeshes() {
  // The constructor's hook calls this. The lock keeps the preload thread from changing areas
  // during the walk.
  RecursiveLockGuard hold(lock);
  for (Memc<Area*>* list : {&areas_full, &areas_active, &areas_loaded}) {
    for (int i = list->elms() - 1; i >= 0; i--) {
      Area::Data* d = (*list)[i]->data;
      if (!d) continue;
      d->meshes.setShaders();
      d->meshesRefreshed();
    }
  }
}

// --- Delete ---

void WorldManager::freeRiverMeshes() {
  // The pair comes from new[], hence delete[]. With the pointer nulled, a second call does
  // nothing.
  delete[] river_meshes;
  river_meshes = nullptr;
}

void WorldManager::del() {
  // A non-empty name marks a set world, and the name is emptied below, so a repeated del, such as
  // the destructor's, returns here.
  if (!name.is()) return;
  // Generation ends before the world lock is taken below. The entries and queues are tested too,
  // as work may remain after procgen was switched off.
  if (procgen || gen_entries.elms() || path_entries.elms() || gen_queue.elms() || path_queue.elms()) stopProcGen();
  // The map points into lod_stages, so it is emptied before the stages are freed.
  lod_stage_map.del();
  lod_stages.del();
  water.clear();
  water_done = false;
  freeRiverMeshes();
  if (cache.enabled || cache.folder.is()) resetCache(cache);
  cache_pending.clear();
  {
    RecursiveLockGuard hold(lock);
    // Objects are assigned to their current areas once more before those areas are unloaded; the
    // containers that own the objects are cleared only afterwards.
    placeObjects();
    forGridAreas([&](Area& a) { areaUnload(a); });
    for (ObjTypeEntry& t : obj_types)
      if (t.container) t.container->clear();
    obj_created.clear();
    // A maximum below the minimum makes both rectangles empty, so areaFullAt finds nothing.
    rect_full = rect_loaded = RectI(0, 0, -1, -1);
    areas_full.clear();
    areas_active.clear();
    areas_loaded.clear();
    areas_preload.clear();
    path_world.del();
    grid.setFastRect(nullptr);
    grid.del();
    path_nodes.clear();
    path_links.clear();
    decals.clear();
    overlays.clear();
    resetImages();
    environment.clear();
    // From here the fields return to the values they are declared with, so the next world does not
    // inherit this one's set-up.
    area_size = 32.0f;
    gen_resolution = 65;
    path_resolution = 32;
    procgen = false;
    seed = 0;
    for (MaterialPtr& m : gen_materials) m.clear();
    proc_settings.reset();
    name.del();
    path.del();
    valid = false;
    focus = VecI2(0, 0);
    Time.ignoreFrameDeltas(1);
  }
}

}  // namespace OV::Game
