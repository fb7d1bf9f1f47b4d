// The walk: options | the game's part (markers, path grids) | set-up |
// counting a frame | settling | the run.
#include "tools/world/world_walk.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "engine/base/env.h"
#include "engine/base/str.h"
#include "engine/file/file.h"
#include "engine/file/file_system.h"
#include "engine/file/log.h"
#include "engine/image/image_type.h"
#include "engine/mesh/enum.h"
#include "engine/misc/time.h"
#include "engine/physics/phys_body.h"
#include "engine/physics/physics.h"
#include "engine/physics/physx.h"
#include "engine/render/material.h"
#include "engine/world/area_path.h"
#include "engine/world/heightmap.h"
#include "engine/world/world_manager.h"
#include "tools/gamedata/mtrl_writer.h"

namespace ovworld {

using namespace OV;
using namespace OV::Game;

namespace {

// --- Options ---
bool ParseInt(const std::string& text, int64_t low, int64_t high, int32_t& out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno || *end || v < low || v > high) return false;
  out = int32_t(v);
  return true;
}

bool ParseFloat(const std::string& text, float& out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (errno || *end || !std::isfinite(v) || std::fabs(v) > 1e9) return false;
  out = float(v);
  return true;
}

bool ParsePoint(const std::string& text, float (&p)[2]) {
  const size_t comma = text.find(',');
  return comma != std::string::npos && ParseFloat(text.substr(0, comma), p[0]) &&
         ParseFloat(text.substr(comma + 1), p[1]);
}

bool ParseLine(const std::string& text, WalkOptions& o) {
  const size_t colon = text.find(':');
  return colon != std::string::npos && ParsePoint(text.substr(0, colon), o.from) &&
         ParsePoint(text.substr(colon + 1), o.to);
}

}  // namespace

bool ParseWalk(const std::vector<std::string>& args, WalkOptions& o, std::string& error) {
  bool walk = false;
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& a = args[i];
    if (a == "--quiet") {
      o.quiet = true;
      continue;
    }
    static const char* const valued[] = {"--seed", "--res", "--frames", "--walk", "--cache",
                                         "--threads", "--markers", "--view", "--frame-ms"};
    if (std::find(std::begin(valued), std::end(valued), a) == std::end(valued)) {
      error = "unknown option " + a;
      return false;
    }
    if (i + 1 >= args.size()) {
      error = a + " needs a value";
      return false;
    }
    const std::string& v = args[++i];
    bool ok = true;
    if (a == "--seed") ok = ParseInt(v, INT32_MIN, INT32_MAX, o.seed);
    else if (a == "--res") ok = ParseInt(v, 2, Heightmap::MaxRes, o.resolution);
    else if (a == "--frames") ok = ParseInt(v, 1, 10000000, o.frames);
    else if (a == "--walk") ok = walk = ParseLine(v, o);
    else if (a == "--cache") o.cache = v;
    else if (a == "--threads") ok = ParseInt(v, 1, 256, o.threads);
    else if (a == "--markers") ok = ParseFloat(v, o.marker_step) && o.marker_step >= 0;
    else if (a == "--view") ok = ParseFloat(v, o.view_range) && o.view_range >= 0;
    else {  // --frame-ms
      float ms = 0;
      ok = ParseFloat(v, ms) && ms >= 0;
      o.frame_ms = ms;
    }
    if (!ok) {
      error = "bad value for " + a + ": " + v;
      // The heightmap stops at MaxRes samples; the navigation build would
      // still take the asked count and grow with its square.
      if (a == "--res") error += " (generation supports 2 to " + std::to_string(Heightmap::MaxRes) + " samples)";
      return false;
    }
  }
  if (!walk) {
    error = "--walk X,Z:X,Z is needed";
    return false;
  }
  return true;
}

// --- The game's part ---
// Markers stand along the walk; the streaming saves them into their areas
// as those leave the simulation and restores them when they come back.
namespace {

std::atomic<int32_t> MarkersSaved{0}, MarkersRestored{0};
constexpr UID MarkerType(0x6B72614D, 0x57767265, 0x00006B6C, 0x00000001);

class Marker : public WorldObject {
 public:
  Vec at = VecZero;
  Vec pos() override { return at; }
  bool save(File& f) override {
    f.putUID(id);
    f.put(at.x);
    f.put(at.z);
    MarkersSaved++;
    return f.ok;
  }
  bool load(File& f) override {
    id = f.getUID();
    f.get(at.x);
    f.get(at.z);
    if (!f.ok) return false;
    MarkersRestored++;
    return true;
  }
};

const Enum& MarkerTypes() {
  static Enum types;
  if (!types.elms()) {
    EnumElm elm = {};
    std::strcpy(elm.name, "OBJ_MARKER");
    elm.id = MarkerType;
    types.create(Str(u"ObjType"), CMemPtr<EnumElm>(&elm, 1));
  }
  return types;
}

void PlaceMarkers(WorldManager& w, const WalkOptions& o) {
  w.obj_type_enum = &MarkerTypes();
  Map<UID, Marker>& markers = w.registerObjectType<Marker>(0);
  const float dx = o.to[0] - o.from[0], dz = o.to[1] - o.from[1];
  const int n = std::min(4096, int(std::sqrt(dx * dx + dz * dz) / o.marker_step) + 1);
  for (int i = 0; i < n; i++) {
    const UID id(uint32_t(i + 1), 0x4D61726B, 0, 1);
    Marker& m = *markers.require(id);
    m.id = id;
    m.type_index = 0;
    const float t = n > 1 ? float(i) / float(n - 1) : 0;
    m.at = Vec(o.from[0] + dx * t, 0, o.from[1] + dz * t);
  }
}

// Generated areas carry no path grid: a full area gets one from its heights,
// a cell open when its corners stand above the sea and rise less than a
// cell's width across it.
void GridFromHeights(const Image& height, float area_size, AreaPath& p) {
  const int n = AreaPath::Resolution, w = height.w(), hh = height.h();
  if (!p.grid.createSoft(n, n, 1, IMAGE_I8)) return;
  const float sea = seaLevel(), cell = area_size / n;
  auto h = [&](int x, int y) {
    const int sx = std::min(w - 1, x * (w - 1) / n), sy = std::min(hh - 1, y * (hh - 1) / n);
    return reinterpret_cast<const float*>(height.data + int64_t(sy) * height.pitch)[sx];
  };
  for (int y = 0; y < n; y++) {
    for (int x = 0; x < n; x++) {
      const float c[4] = {h(x, y), h(x + 1, y), h(x, y + 1), h(x + 1, y + 1)};
      const float low = *std::min_element(c, c + 4), high = *std::max_element(c, c + 4);
      p.grid.data[y * p.grid.pitch + x] = low > sea && high - low < cell ? 0 : AreaPath::Blocked;
    }
  }
  p.dirty = 1;
}

class WalkData : public Area::Data {
 public:
  explicit WalkData(Area* owner) : Data(owner) {}
  void becameFull() override {
    if (area_path || !height.is() || height.hwType != IMAGE_F32 || !height.soft() || height.w() < 2 ||
        height.h() < 2)
      return;
    area_path = new AreaPath;
    GridFromHeights(height, area ? area->world->area_size : 32.0f, *area_path);
  }
};

}  // namespace

int32_t ObjectsSaved() { return MarkersSaved; }
int32_t ObjectsRestored() { return MarkersRestored; }

// --- Set-up ---
namespace {

// The generation materials in their slots' order, plain but told apart by
// colour, as a world's data folder would hold them.
constexpr struct {
  const char* name;
  float color[4];
} GenMaterials[4] = {
    {"base.mtrl", {0.30f, 0.50f, 0.20f, 1}},
    {"steep.mtrl", {0.45f, 0.42f, 0.40f, 1}},
    {"high.mtrl", {0.90f, 0.90f, 0.92f, 1}},
    {"dry.mtrl", {0.70f, 0.60f, 0.40f, 1}},
};

}  // namespace

void SetWalkMaterials(WorldManager& w, const std::string& folder) {
  const Str dir = DecodeUTF8(folder.c_str());
  CreateDirs(dir);
  for (int i = 0; i < 4; i++) {
    MaterialFileData d;
    const float* c = GenMaterials[i].color;
    d.color = Vec4(c[0], c[1], c[2], c[3]);
    // Written aside and moved over the name: another run may be reading it.
    const Str name = dir + u"/" + Str(GenMaterials[i].name);
    const Str aside = name + u"@" + int32_t(getpid());
    MaterialPtr m;
    if (!WriteMaterialFile(aside, d) || !RenameFile(aside, name) || !m.get(name)) {
      DeleteFile(aside);
      LogLine(Str(u"[ov_world] material ") + name + u" cannot be written or read: left out");
      continue;
    }
    w.setGenMaterial(i, m);
  }
}

// One folder for every run: the materials' names are part of the cache key
// and of the files, which thus do not depend on the cache's folder.
std::string WalkMaterialsFolder() { return (std::filesystem::temp_directory_path() / "ov_world_materials").string(); }

namespace {

// Kind 0 a trunk, kind 1 a rock, standing on the instance's position.
PhysBody& ScatterBody(int kind) {
  static PhysBody bodies[2];
  PhysBody& b = bodies[kind];
  if (!b.parts.elms()) {
    const Box box = kind == 0 ? Box(Vec(-0.3f, 0, -0.3f), Vec(0.3f, 4, 0.3f))
                              : Box(Vec(-0.6f, 0, -0.6f), Vec(0.6f, 0.8f, 0.6f));
    b.parts.New().create(Shape(box));
    b.setBox();
  }
  return b;
}

}  // namespace

void SetUpWalk(WorldManager& w, const WalkOptions& o) {
  w.setReadOnly(true);  // generated areas are never written back as area files
  w.setMode(WORLD_RADIUS);
  w.setProcedural(true, o.seed, o.resolution);
  w.setViewRange(o.view_range);
  w.setFocusAt(Vec(o.from[0], 0, o.from[1]));
  w.new_area_data = &WorldManager::NewAreaData<WalkData>;
  if (o.marker_step > 0) PlaceMarkers(w, o);
  if (!o.materials.empty()) SetWalkMaterials(w, o.materials);
  for (int kind = 0; kind < 2; kind++) w.scatter_phys[kind] = &ScatterBody(kind);
  w.setCache(DecodeUTF8(o.cache.c_str()), !o.cache.empty(), false);  // the key follows the settings above
  // Last: a set world streams as soon as a setting changes. Its folder holds
  // no area files; every area is generated.
  const std::string areas = o.cache.empty() ? std::string("ov_world_areas") : o.cache + "/areas";
  w.setWorld(Str("ov_world"), DecodeUTF8(areas.c_str()));
}

void WalkFocus(const WalkOptions& o, int frame, float& x, float& z) {
  const float t = o.frames > 1 ? float(frame) / float(o.frames - 1) : 1.0f;
  x = o.from[0] + (o.to[0] - o.from[0]) * t;
  z = o.from[1] + (o.to[1] - o.from[1]) * t;
}

// --- Counting a frame ---
namespace {

void CountState(_Cell& cell, void* user) {
  const Area* a = static_cast<const Area*>(cell.data);
  if (a && a->state >= 0 && a->state < 4) static_cast<int32_t*>(user)[a->state]++;
}

}  // namespace

FrameCounts CountFrame(WorldManager& w) {
  FrameCounts c;
  w.grid.func(&CountState, c.states);
  int32_t open = 0;
  {
    RecursiveLockGuard hold(w.gen_lock);
    for (int i = 0; i < w.gen_entries.elms(); i++) (w.gen_entries[i].done ? c.done : open)++;
    for (int i = 0; i < w.path_entries.elms(); i++) (w.path_entries[i].done ? c.done : open)++;
    c.queued = w.gen_queue.elms() + w.path_queue.elms();
  }
  c.running = open - c.queued;
  c.cache_hits = w.cache_loaded;
  {
    RecursiveLockGuard hold(w.cache.lock);
    c.cache_writes = w.cache.files_written;
  }
  c.budget = w.gen_budget;
  return c;
}

std::string FrameLine(int frame, const FrameCounts& c) {
  char line[256];
  std::snprintf(line, sizeof(line),
                "frame %d: areas 0:%d 1:%d 2:%d 3:%d, jobs queued %d running %d done %d, cache hits %d writes %d, "
                "budget %d\n",
                frame, c.states[0], c.states[1], c.states[2], c.states[3], c.queued, c.running, c.done, c.cache_hits,
                c.cache_writes, c.budget);
  return line;
}

// --- Settling ---
namespace {

// Every job the update queued, also those it could not hand to the pool
// yet: a frame then sees the same results whatever the worker count.
void WaitForJobs(WorldManager& w) {
  if (!w.gen_pool.created()) return;
  for (;;) {
    w.gen_pool.waitIdle();
    RecursiveLockGuard hold(w.lock);
    if (!w.gen_queue.elms() && !w.path_queue.elms()) return;
    w.dispatchJobs(false);
  }
}

bool SameStates(const FrameCounts& a, const FrameCounts& b) {
  for (int s = 0; s < 4; s++)
    if (a.states[s] != b.states[s]) return false;
  return true;
}

}  // namespace

bool Settle(WorldManager& w, int max_frames, int& frames) {
  FrameCounts last = CountFrame(w);
  bool quiet_before = false;
  for (frames = 0; frames < max_frames;) {
    w.update();
    frames++;
    WaitForJobs(w);
    const FrameCounts now = CountFrame(w);
    // Jobs that end during the wait leave results the next update takes, so
    // the world is settled only when an update after a quiet frame changes
    // nothing. Done results the streaming no longer asks for may stay: they
    // are not pending work.
    const bool quiet = !now.queued && !now.running && !w.cache_pending.elms();
    const bool idle = quiet && quiet_before && SameStates(now, last);
    quiet_before = quiet;
    last = now;
    if (idle) return true;
  }
  return false;
}

// --- The run ---
namespace {

FILE* LogOut = nullptr;

void LogToOut(const Str& line) {
  const Str8 text = EncodeUTF8(line);
  if (LogOut && text.is()) std::fwrite(text.data(), 1, size_t(text.length()), LogOut);
}

// The folder exists (made when missing) and takes a file.
bool CacheWritable(const std::string& folder) {
  const Str dir = DecodeUTF8(folder.c_str());
  if (!CreateDirs(dir)) return false;
  const Str probe = dir + u"/.ov_world_probe";
  File f;
  const bool written = f.openWrite(probe);
  f.del();
  if (written) DeleteFile(probe);
  return written;
}

int CountLeaves(const WorldManager& w) {
  int n = 0;
  for (const PathNode& node : w.path_nodes) n += node.leaf;
  return n;
}

}  // namespace

int32_t ActorsAlive() {
  phys_backend::World* scene = Physx.scene.load();
  return scene ? phys_backend::Actors(scene) : 0;
}

int RunWalk(const WalkOptions& options, FILE* out) {
  WalkOptions o = options;
  // Every area's write would fail on its own, unseen: one line instead.
  if (!o.cache.empty() && !CacheWritable(o.cache)) {
    std::fprintf(stderr, "ov_world: cannot write the cache folder %s: going on without a cache\n", o.cache.c_str());
    o.cache.clear();
  }
  if (o.threads > 0) EnvSet("OV_PROCGEN_THREADS", std::to_string(o.threads).c_str());
  if (o.materials.empty()) o.materials = WalkMaterialsFolder();
  LogOut = out;
  SetLogFile(Str(""));
  LogCallback = &LogToOut;
  Time.create();
  Physics.create(false);  // area, scatter and object actors come and go with the areas

  WorldManager& w = World();
  SetUpWalk(w, o);
  const double start = Time.currentTime();
  for (int f = 0; f < o.frames; f++) {
    const double frame_start = Time.currentTime();
    float x = 0, z = 0;
    WalkFocus(o, f, x, z);
    w.setFocusAt(Vec(x, 0, z));
    w.update();
    if (!o.quiet) {
      const std::string line = FrameLine(f, CountFrame(w));
      std::fputs(line.c_str(), out);
      std::fflush(out);  // a line a frame, as it happens
    }
    if (o.frame_ms < 0) {
      WaitForJobs(w);
      continue;
    }
    const double left = o.frame_ms - (Time.currentTime() - frame_start) * 1000;
    if (left >= 1) TimeClass::sleep(int(left));
  }
  int settle_frames = 0;
  const bool settled = Settle(w, 10000, settle_frames);
  const double seconds = Time.currentTime() - start;

  const FrameCounts c = CountFrame(w);
  std::fprintf(out, "settled: %s after %d more frames, %.2f s in all\n", settled ? "yes" : "no", settle_frames,
               seconds);
  // Built and cache-loaded are the cache's counters: 0 without a cache.
  std::fprintf(out, "areas: 0:%d 1:%d 2:%d 3:%d; built %d, cache-loaded %d; cache files written %d\n", c.states[0],
               c.states[1], c.states[2], c.states[3], w.generated, w.cache_loaded, c.cache_writes);
  std::fprintf(out, "path graph: %d regions, %d nodes, %d links\n", CountLeaves(w), w.path_nodes.elms(),
               w.path_links.elms());
  std::fprintf(out, "objects: %d saved, %d restored\n", ObjectsSaved(), ObjectsRestored());
  const int32_t walking = ActorsAlive();
  w.del();
  std::fprintf(out, "physics: %d actors at the walk's end, %d after leaving the world\n", walking, ActorsAlive());
  std::fflush(out);
  Physics.del();
  LogCallback = nullptr;
  LogOut = nullptr;
  return settled ? 0 : 1;
}

}  // namespace ovworld
