// Game::WorldManager: the world cut into square areas on the X-Z plane, kept
// in a sparse grid and streamed around focus points (or every area of the
// grid, or by hand): each update decides which areas are unloaded, loaded,
// activated (actors and objects created) or fully activated. A procedural
// world generates areas without authored content on the "ProcGen" pool and
// keeps the results in the "PCAC" cache; the world also keeps the per-area
// navigation cells, the path graph, the image map and the world objects.
//
// Lock order: world `lock` -> `gen_lock` -> the cache's lock. Workers take only
// the last two.
//
// Map: set-up | streaming (world_manager.cpp, area_states.cpp) | ProcGen
// (proc_gen.cpp) | path graph (path_graph.cpp) | objects and image map
// (world_objects.cpp, image_map.cpp)
#pragma once
#include <atomic>
#include <cstdint>

#include "engine/base/str.h"
#include "engine/file/cache.h"
#include "engine/image/image.h"
#include "engine/math/rect.h"
#include "engine/math/vec.h"
#include "engine/math/vec_int.h"
#include "engine/memory/grid.h"
#include "engine/memory/map.h"
#include "engine/memory/memc.h"
#include "engine/misc/lock.h"
#include "engine/misc/thread.h"
#include "engine/misc/thread_event.h"
#include "engine/misc/thread_pool.h"
#include "engine/misc/uid.h"
#include "engine/render/material.h"
#include "engine/world/area.h"
#include "engine/world/area_data.h"
#include "engine/mesh/mesh.h"
#include "engine/mesh/mesh_base.h"
#include "engine/scene/environment.h"
#include "engine/world/proc_terrain.h"
#include "engine/world/path_graph.h"
#include "engine/world/path_mesh.h"
#include "engine/world/path_search_grid.h"
#include "engine/world/proc_area.h"
#include "engine/world/proc_cache.h"
#include "engine/world/world_object.h"

namespace OV {

class _Map;
class Cipher;
class Enum;
class Environment;
class PhysBody;

namespace Game {

enum WorldMode : int32_t {
  WORLD_RADIUS = 0,     // areas around the focus points
  WORLD_RECTANGLE = 1,  // every area the grid holds
  WORLD_MANUAL = 2,     // update does nothing
};

class WorldManager {
 public:
  // One object type: the identity of its WorldObject class and its container.
  struct ObjTypeEntry {
    const void* class_id = nullptr;  // the type's class identity
    _Map* container = nullptr;       // Map<UID, the type's class>
  };
  struct GenEntry {
    Area::Data* data = nullptr;
    bool done = false;
    bool from_cache = false;
  };
  struct PathEntry {
    PathMesh* cell = nullptr;
    bool done = false;
    bool app_geometry = false;
    bool again = false;
  };
  struct PathWait {
    double since = 0;
    uint8_t force = 0;
  };
  struct GenFocus {
    VecI2 xy = VecI2(0, 0);
  };
  using NewAreaDataFunc = void (*)(Area::Data*& data, Area& area);

  template <typename DATA> static void NewAreaData(Area::Data*& data, Area& area) { data = new DATA(&area); }

  // --- Image map (image_map.cpp) ---
  int32_t image_area_cells = 1;
  float image_scale = 1.0f;  // not read here
  Str image_folder;
  RectI image_rect{0, 0, 0, 0};  // not read here
  // Filled on first request from image_folder + "/" + "x, y".
  Map<VecI2, Image> images{&WorldManager::ImageCreate, this};
  static bool ImageCreate(void* image, const void* cell, void* world);

  // --- World set-up ---
  Cipher* cipher = nullptr;  // area files; null = plain
  Str name;                  // a world is set when non-empty
  Str path;                  // the world's data folder, ending with a separator
  int32_t mode = WORLD_RADIUS;
  bool read_only = false;    // unloaded areas are never saved
  bool valid = false;
  bool frozen = false;       // every state request ignored

  // --- Streaming ---
  float load_progress = 0;
  int32_t to_load = 0;
  int32_t range = 0, range_full2 = 0, range_active2 = 0, range_loaded2 = 0;
  float view_range = 0;
  VecI2 focus = VecI2(0, 0);
  Memc<VecI2> focus_extra;
  double origin[3] = {0, 0, 0};
  Memc<ObjTypeEntry> obj_types;  // index = the type's element index in ObjType
  const Enum* obj_type_enum = nullptr;  // ObjType, uncounted
  Memc<WorldObject*> obj_created;
  RectI rect_full{0, 0, -1, -1}, rect_loaded{0, 0, -1, -1};
  Memc<Area*> areas_full, areas_active, areas_loaded;
  Memc<Area*> areas_preload;
  bool preload = true;              // the preload switch: an update lists the ring to load
  Thread preload_thread;            // loads areas_preload (startPreload)
  ThreadEvent preload_event{true};  // signalled after the list was refilled
  NewAreaDataFunc new_area_data = &NewAreaData<Area::Data>;
  Grid<Area> grid;
  PathWorld path_world;

  // --- Procedural settings ---
  float area_size = 32.0f;
  int32_t gen_resolution = 65;   // heightmap samples per area side
  int32_t path_resolution = 32;  // path-grid cells per area side
  bool procgen = false;
  int32_t seed = 0;
  MaterialPtr gen_materials[4];
  PathSearchGrid path_search;

  // --- Path graph (path_graph.cpp) ---
  Memc<PathNode> path_nodes;
  Memc<PathGraphLink> path_links;
  std::unique_ptr<PathGraphScratch> path_scratch;  // made by the first build

  RecursiveLock lock;  // the world lock

  // --- ProcGen (proc_gen.cpp) ---
  Threads gen_pool;
  RecursiveLock gen_lock;
  Map<VecI2, GenEntry> gen_entries;
  Memc<void*> gen_queue;    // area jobs not yet handed to the pool
  Map<VecI2, PathEntry> path_entries;
  Memc<void*> path_queue;   // navigation jobs not yet handed to the pool
  Map<VecI2, PathWait> path_waits;
  Map<VecI2, double> path_retry;
  int32_t gen_budget = 0;
  Memc<GenFocus> gen_focus;
  std::atomic<bool> gen_stop{false};
  ProcCache cache;
  int32_t layers = 15;
  Memc<VecI2> cache_pending;
  int32_t cache_loaded = 0, generated = 0;

  // --- World-level content: made by the application, freed by del ---
  struct LodStage {
    Mesh mesh;
  };
  struct LodStageRef {
    Mesh* mesh = nullptr;  // into lod_stages
  };
  Mems<LodStage> lod_stages;
  Map<int32_t, LodStageRef> lod_stage_map;
  Memc<WaterMesh> water;
  bool water_done = false;            // set: activation builds no rivers
  MeshBase* river_meshes = nullptr;   // the river builder's template pair (new[] of 2), owned
  CacheRef<Environment, EnvironmentCache> environment;
  Memc<Decal> decals;
  Memc<MeshOverlay> overlays;
  ProcSettings proc_settings;         // the terrain generator's settings
  PhysBody* scatter_phys[2] = {nullptr, nullptr};  // set by the application, uncounted

  WorldManager();
  ~WorldManager();
  WorldManager(const WorldManager&) = delete;
  WorldManager& operator=(const WorldManager&) = delete;

  // --- Set-up (the application's) ---
  // Every setter only fills fields; streaming follows at the next update
  // (setViewRange runs one at once in a set radius-mode world).
  static constexpr int32_t MaxCoverageSpan = 0x3FFF;  // rect_loaded's max - min per axis
  static constexpr int32_t GenBudget = 8;             // generated areas taken per update
  bool keep_cache_removals = false;  // set: removals are not paused while areas change
  bool coverage_clamped = false;     // the clamp was logged

  // What an update walks: the range's square grown by 3 (the preload ring),
  // a cell made for each area. The range stops at 64 areas, 135 x 135 cells
  // around each focus, far inside the coverage limit; every area of it may
  // also be generated.
  static constexpr int32_t MaxViewRange = 64;
  // Range in areas = trunc(metres / area_size + 2.2), clamped to
  // MaxViewRange (logged once).
  WorldManager& setViewRange(float metres);
  // The world: its name (a world is set while it is non-empty), its data
  // folder (a separator is added when missing) and its area files' cipher.
  WorldManager& setWorld(const Str& world_name, const Str& folder, Cipher* area_cipher = nullptr);
  WorldManager& setMode(WorldMode m);
  WorldManager& setReadOnly(bool on);  // unloaded areas are never saved
  WorldManager& setFrozen(bool on);    // state requests ignored
  WorldManager& setFocus(const VecI2& area);
  WorldManager& setFocusAt(const Vec& world_pos);  // the area under a position
  WorldManager& setExtraFocus(const VecI2* areas, int count);  // replaces focus_extra
  // Rectangle mode streams the cells the grid holds: this creates them over
  // `areas`, clamped to MaxCoverageSpan per axis (logged once).
  WorldManager& setRectangle(const RectI& areas);
  WorldManager& setAreaSize(float metres);  // > 0, before streaming; ranges follow
  WorldManager& setOrigin(double x, double y, double z);
  WorldManager& setProcedural(bool on, int32_t world_seed, int32_t resolution);
  WorldManager& setGenMaterial(int slot, const MaterialPtr& material);  // slots 0-3
  WorldManager& setPathResolution(int32_t cells);
  WorldManager& setScatterBody(int kind, PhysBody* body);  // kinds 0-1, uncounted
  // The procedural-area cache: folder, enabled, read-only; the key comes from
  // the generator set-up as it is now (ProcCacheKey), so call it last.
  WorldManager& setCache(const Str& folder, bool enabled, bool cache_read_only);
  // Starts the preload thread: each radius-mode update then lists the
  // unloaded areas of its loaded ring (up to range + 2 around each focus),
  // which the thread loads (request 4) under the world lock.
  bool startPreload();

  // --- Streaming ---
  void update();
  void del();
  void freeRiverMeshes();  // the river template pair, by del and stopProcGen
  void areaSetState(Area& area, int state, File& tmp);
  void areaLoad(Area& area, bool count_progress, File& tmp);
  void areaUnload(Area& area);
  void areaDeactivate(Area& area);
  void areaActivate(Area& area, bool full, File& tmp);
  void areaUpgrade(Area& area);
  void areaDowngrade(Area& area);
  int areaDesiredState(const Area& area) const;
  void updateCoverage();
  Area* areaFullAt(const VecI2& xy) const;
  void refreshAreaMeshes();
  // Streaming helpers (world_manager.cpp, area_states.cpp).
 private:
  void setRanges(float r);
  static bool PreloadBody(Thread& thread);
  void stopPreload();
  void listPreload(const RectI& r);
  void computeRanges();
  Area& areaCell(const VecI2& xy);  // created when missing
  template <typename FUNC> void forUpdateCells(const RectI& r, int32_t grow, FUNC&& fn);
  template <typename FUNC> void forGridAreas(FUNC&& fn);
  void countToLoad(const RectI& r);
  void placeObjects();  // every object's area recomputed, refused ones destroyed
  void setListStates(Memc<Area*>& list, File& tmp);
  void changeStates(const RectI& r, File& tmp);
  bool anyFullAreaData() const;
  Vec areaOffset(const Area& area) const;  // the area's corner in world space
  void addAreaBall(const Area& area) const;
  void readAreaFile(Area& area, File& tmp);
  void takeGeneratedData(Area& area, Area::Data& data, bool from_cache);
  void createDataObjects(Area& area, bool full);
  void createAreaActors(Area& area);
  static void deleteAreaActors(Area::Data& data);
  void saveAreaObjects(Area& area);
  void destroyAreaObjects(Area& area);
  void destroyObject(WorldObject& obj);  // out of its area, obj_created and its container
 public:

  // --- ProcGen ---
  void queueGeneration(Area& area, bool skip_cache);
  void dispatchJobs(bool prune);
  Area::Data* takeGenerated(const VecI2& xy, bool& from_cache);
  void pruneGenerated();
  void requestNavMesh(const VecI2& xy, bool force);
  void collectScatterSolids(const Area::Data& data, Memc<ScatterSnap>& solids) const;
  void updateNavMeshes();
  void stopProcGen();
  void flushCacheWrites();
  bool wanted(const VecI2& xy) const;         // the distance test
  int64_t focusDist2(const VecI2& xy) const;  // squared, to the nearest focus point
  // The pool's two calls (job, this world manager, thread index). After a
  // cache body that went bad, the area job calls new_area_data on its worker
  // for a fresh object to generate into.
  static void areaJob(void* job, void* world, int thread_index);
  static void navMeshJob(void* job, void* world, int thread_index);

  // --- Path graph ---
  void buildPathGraph();
  void neighbourhood(PathGraphScratch& scratch, const Area& area) const;  // the 3 x 3 grids around
  void linkCorner(PathGraphScratch& scratch, int x, int y) const;         // one centre corner cell

  // --- Objects ---
  // The game registers each of its object classes T (derived from WorldObject,
  // its first base: a container element is its WorldObject) at its type's
  // element index in ObjType (obj_type_enum, else the global ObjType); the
  // world owns T's container. Registering the same class again gives the same
  // container; another class at a taken index is fatal.
  template <typename T> Map<UID, T>& registerObjectType(int type_index) {
    static_assert(std::is_base_of_v<WorldObject, T>, "a world object type derives from WorldObject");
    _Map*& container = objectTypeSlot(type_index, ObjClassOf<T>);
    if (!container) container = new Map<UID, T>();
    return *static_cast<Map<UID, T>*>(container);
  }
  // The container of type_index when T is registered there, else null.
  template <typename T> Map<UID, T>* objectsOf(int type_index) const {
    if (type_index < 0 || type_index >= obj_types.elms()) return nullptr;
    const ObjTypeEntry& e = obj_types[type_index];
    return e.class_id == &ObjClassOf<T> ? static_cast<Map<UID, T>*>(e.container) : nullptr;
  }
  _Map* objectContainer(WorldObject& obj);
  int objectTypeIndex(WorldObject& obj);
  void objectSetArea(WorldObject& obj, Area* area);
  bool objectUpdateArea(WorldObject& obj);
  bool objectEnterArea(Area& area, WorldObject& obj, int old_state);
  bool objectCreate(Area& area, bool full, const Area::Data::AreaObj& record, bool constant);
  bool objectRestore(Area& area, bool full, int type_index, File& chunk);
  bool areaSaveObjects(Area& area);
  bool areaSaveObject(Area& area, WorldObject& obj);
  void areaRestoreObjects(Area& area, bool full);
  _Map*& objectTypeSlot(int type_index, const ObjClass& cls);
  const Enum& objTypeEnum() const;  // obj_type_enum, else the global ObjType
  struct ObjContainers {             // deletes the registered containers
    Memc<ObjTypeEntry>* types;
    ~ObjContainers();
  } obj_containers{&obj_types};

  // --- Image map ---
  Image* image(const VecI2& cell);  // find or load
  // The image cells of an area rectangle (corners rounded towards minus
  // infinity); the update trims to the cells of its rectangle.
  RectI imageCellsOf(const RectI& areas) const;
  void trimImages(const RectI* cells);  // null drops every image
  void resetImages();

  // --- Geometry ---
  VecI2 areaAt(const Vec& world_pos) const;  // (0, 0) where the checked form fails
  // False, xy untouched, for a position with no area: not a number, or
  // beyond the int32 area coordinates.
  bool areaAt(const Vec& world_pos, VecI2& xy) const;
  bool position_refused = false;  // a position with no area was logged
};

// The grid callback of the manual-mode coverage: state 3 areas grow `full`,
// areas in any state but 0 grow `loaded`.
struct RectSetter {
  bool full_set = false, loaded_set = false;
  RectI* full = nullptr;
  RectI* loaded = nullptr;
  static void Func(Cell<Area>& cell, RectSetter& setter);
};

// Squared distance between two areas in 64 bits (Dist2 wraps for far areas).
inline int64_t AreaDist2(const VecI2& a, const VecI2& b) {
  int64_t dx = int64_t(a.x) - b.x, dy = int64_t(a.y) - b.y;
  return dx * dx + dy * dy;
}

WorldManager& World();  // the one global world manager

// The 16-byte fingerprint of what generation reads: seed, resolution, area
// size, the terrain switches and the generation materials' names.
void ProcCacheKey(const WorldManager& world, uint8_t (&key)[16]);

// The layer mask from OV_PROCGEN_COLLISION_ONLY, OV_PROCGEN_PATH and
// OV_PROCGEN_WATER, computed once per process.
int32_t ProcGenLayers();
// OV_PROCGEN_LOG set (to anything) writes every job's line; read once.
bool ProcGenLogAlways();
// Scatter instances get actors and navigation solids unless
// OV_PROCGEN_SCATTER_PHYS is 0; read once.
bool ProcGenScatterPhys();
// ProcGen workers: max(1, setting) when set, else 1 below 4 hardware
// threads, else all but two.
int ProcGenPoolSize(int hardware_threads, const char* setting);
// A job's line is written when it took over 500 ms or logging is on.
bool ProcGenLogs(double ms);
Str ProcGenAreaLine(VecI2 xy, bool from_cache, double ms, int thread_index);
Str ProcGenNavLine(VecI2 xy, double ms, int thread_index, int app_faces, float cell_size, int solids,
                   int scatter_faces);

}  // namespace Game
}  // namespace OV
