// The area file: a "CHNK" list written in a fixed order, each chunk only when
// it has something to hold, and read back by name (any case) and version.
// Every count read from a chunk is held against the bytes the chunk has left
// before anything is allocated; a failed element empties or cuts its list and
// the load goes on, except a bad "EmbeddedSources", which ends it. A list cut
// short loads what it holds and answers false.
//
// Map: references | element types | emptiness | save | load | static lists |
//      area files
#include "engine/world/area_data.h"

#include "engine/base/text.h"
#include "engine/file/chunk.h"
#include "engine/file/file.h"
#include "engine/file/file_system.h"
#include "engine/mesh/mesh.h"
#include "engine/world/area_path.h"
#include "engine/world/path_mesh.h"

namespace OV::Game {
namespace {

// --- References ---
template <typename T> void Take(Cache<T>& cache, T*& slot, T* value) {
  if (value) cache.addRef(value);
  if (slot) cache.release(slot);
  slot = value;
}

bool NameIs(const Str& name, const char16_t* what) { return Compare(name.text(), what, false) == 0; }

}  // namespace

// --- Element types ---
Area::Data::TerrainObj::~TerrainObj() {
  Take(ObjectCache(), base, static_cast<Object*>(nullptr));
  Take(PhysBodyCache(), phys, static_cast<PhysBody*>(nullptr));
}

Area::Data::GrassObj::~GrassObj() {
  Take(MeshCache(), mesh, static_cast<Mesh*>(nullptr));
  Take(PhysBodyCache(), phys, static_cast<PhysBody*>(nullptr));
}

Area::Data::~Data() {
  DeletePathMesh(nav_cell);
  delete area_path;
  area_path = nullptr;
}

// --- Emptiness ---
bool Area::Data::empty() const {
  return !authored_void && !meshes.meshes.elms() && !phys.parts.elms() && !height.is() && !material_index.is() &&
         !objects.elms() && !water.elms() && !decals.elms() && !overlays.elms();
}

// --- Save ---
namespace {

template <typename List, typename SaveOne>
bool SaveCounted(ChunkWriter& w, const char16_t* name, List& list, SaveOne save_one) {
  File* f = w.beginChunk(name, 0);
  f->put(uint32_t(list.elms()));
  for (auto& e : list)
    if (!save_one(e, *f)) return false;
  return f->ok;
}

}  // namespace

bool Area::Data::saveGenerated(ChunkWriter& w) {
  bool ok = true;
  if (tile_relative) w.beginChunk(u"TileRel", 0);
  if (authored_void) w.beginChunk(u"AuthoredVoid", 0);
  if (embedded_sources.elms()) {
    File* f = w.beginChunk(u"EmbeddedSources", 0);
    f->put(uint32_t(embedded_sources.elms()));
    for (const UID& id : embedded_sources) f->put(id.b, 16);
  }
  if (ok && (height.is() || material_index.is() || materials.elms())) {
    File* f = w.beginChunk(u"Heightmap", 0);
    ok = height.save(*f) && material_index.save(*f);
    f->put(uint32_t(materials.elms()));
    for (int i = materials.elms() - 1; ok && i >= 0; i--)  // the last material first
      f->putStr32(materials[i] ? MaterialCache().name(materials[i]()) : Str());
  }
  if (ok && meshes.meshes.elms()) ok = meshes.save(*w.beginChunk(u"Mesh", 0));
  if (ok && phys.parts.elms()) ok = phys.save(*w.beginChunk(u"Phys", 0));
  if (ok && objects.elms()) {
    File* f = w.beginChunk(u"Object", 1);
    for (int i = 0; ok && i < objects.elms(); i++) {
      f->putVarUInt(0);
      f->put(objects[i].id.b, 16);
      ok = objects[i].obj.save(*f);
    }
  }
  if (ok && decals.elms())
    ok = SaveCounted(w, u"Decal", decals, [](const Decal& d, File& f) { return d.save(f); });
  if (ok && overlays.elms())
    ok = SaveCounted(w, u"Mesh Overlay", overlays, [](const MeshOverlay& o, File& f) { return o.saveData(f); });
  return ok;
}

bool Area::Data::save(File& file) {
  ChunkWriter w(file);
  bool ok = saveGenerated(w);
  if (ok && nav_cell) ok = nav_cell->save(*w.beginChunk(u"PathMesh", 0));
  if (ok && area_path) ok = area_path->save(*w.beginChunk(u"AreaPath", 0));
  if (ok && water.elms())
    ok = SaveCounted(w, u"Water", water, [](WaterMesh& m, File& f) { return m.save(f, Str()); });
  if (ok) ok = saveCustom(w);
  w.endChunk();  // back-patches the open chunk's size, also after a failure
  if (!ok) return false;
  w.end();
  return file.ok;
}

// --- Load ---
namespace {

// u32 n, then n elements of at least min_bytes each; a failed element or a
// count the chunk cannot hold empties the list.
template <typename List, typename LoadOne>
void LoadCounted(File& f, List& list, int64_t min_bytes, LoadOne load_one) {
  uint32_t n = 0;
  if (!f.get(n) || int64_t(n) * min_bytes > f.left()) {
    list.del();
    return;
  }
  list.setNum(int(n));
  for (auto& e : list)
    if (!load_one(e, f) || !f.ok) {
      list.del();
      return;
    }
}

}  // namespace

bool Area::Data::load(File& file) {
  tile_relative = false;
  authored_void = false;
  embedded_sources.del();
  ChunkReader reader;
  if (!reader.read(file)) return false;
  while (File* f = reader.nextChunk()) {
    const Str& name = reader.name;
    uint32_t version = reader.version;
    if (NameIs(name, u"TileRel")) {
      tile_relative = true;
    } else if (NameIs(name, u"AuthoredVoid") && version == 0) {
      authored_void = true;
    } else if (NameIs(name, u"EmbeddedSources") && version == 0) {
      uint32_t n = 0;
      if (!f->get(n) || n > MaxEmbeddedSources || int64_t(n) * 16 > f->left()) return false;
      embedded_sources.setNum(int(n));
      for (UID& id : embedded_sources) f->get(id.b, 16);
    } else if (NameIs(name, u"Heightmap")) {
      if (version == 0) loadHeightmap(*f);
    } else if (NameIs(name, u"Mesh") || NameIs(name, u"HeightmapMesh") || NameIs(name, u"ObjectMesh")) {
      if (version == 0) meshes.loadAdd(*f, Str());
    } else if (NameIs(name, u"Phys") || NameIs(name, u"HeightmapPhys") || NameIs(name, u"ObjectPhys")) {
      if (version == 0) phys.loadAdd(*f);
    } else if (NameIs(name, u"Object")) {
      if (version <= 1) loadObjects(*f, version);
    } else if (NameIs(name, u"Decal")) {
      if (version == 0) LoadCounted(*f, decals, 66, [](Decal& d, File& g) { return d.load(g); });
    } else if (NameIs(name, u"Mesh Overlay")) {
      if (version == 0)
        LoadCounted(*f, overlays, 5, [](MeshOverlay& o, File& g) { return o.loadData(g); });
    } else if (NameIs(name, u"Water")) {
      // A record holds at least its version, type, height and box.
      if (version == 0) LoadCounted(*f, water, 30, [](WaterMesh& m, File& g) { return m.load(g, Str()); });
    } else if (NameIs(name, u"PathMesh")) {
      if (version == 0) {
        DeletePathMesh(nav_cell);
        NewPathMesh(nav_cell);
        nav_cell->load(*f);
      }
    } else if (NameIs(name, u"AreaPath")) {
      if (version == 0) {
        delete area_path;
        area_path = new AreaPath();
        area_path->load(*f);
      }
    } else {
      unknownChunk(*f, name, version);
    }
  }
  buildStaticLists();
  // A list cut short (a chunk running past the end of the file, or no end
  // marker) is not the area that was saved.
  return file.ok && reader.ended && !reader.cut;
}

void Area::Data::loadHeightmap(File& f) {
  if (!height.load(f) || !material_index.load(f)) return;
  uint32_t n = 0;
  if (!f.get(n) || int64_t(n) * 4 > f.left()) return;
  materials.setNum(int(n));
  for (int i = int(n) - 1; i >= 0; i--) {
    Str name;
    f.getStr32(name);
    if (!f.ok) return;
    // A material that does not load leaves its slot empty.
    materials[i].clear();
    if (name.is()) materials[i].get(name);
  }
}

void Area::Data::loadObjects(File& f, uint32_t version) {
  while (!f.end()) {
    AreaObj& o = objects.New();
    bool ok = true;
    if (version == 1) {
      uint32_t tag = f.getVarUInt();
      ok = f.ok && tag == 0 && f.get(o.id.b, 16);
    } else {
      o.id.randomize();
    }
    if (!ok || !o.obj.loadData(f) || !f.ok) {
      objects.removeLast();
      return;
    }
  }
}

// --- Static lists ---
void Area::Data::buildStaticLists() {
  terrain_objs.del();
  grass_objs.del();
  Box terrain{VecZero, VecZero}, grass{VecZero, VecZero};
  bool has_terrain = false, has_grass = false;
  auto include = [](Box& box, bool& has, const Mesh& m, const Matrix& matrix) {
    Box b(OBox(Box(m.ext), matrix));
    if (has) box.include(b);
    else box = b;
    has = true;
  };
  for (const AreaObj& rec : objects) {
    const Object& o = rec.obj;
    if (o.placement == 2) {
      int v = o.meshVariationIndex();
      GrassObj* g = nullptr;
      for (int i = grass_objs.elms() - 1; i >= 0 && !g; i--)
        if (grass_objs[i].mesh == o.mesh && grass_objs[i].phys == o.phys && grass_objs[i].variation == v)
          g = &grass_objs[i];
      if (!g) {
        g = &grass_objs.New();
        Take(MeshCache(), g->mesh, o.mesh);
        Take(PhysBodyCache(), g->phys, o.phys);
        g->variation = v;
      }
      GrassObj::Instance& inst = g->instances.New();
      inst.matrix = o.matrixAligned();
      if (o.mesh) include(grass, has_grass, *o.mesh, inst.matrix);
    } else if (o.placement == 1 && o.base) {
      TerrainObj& t = terrain_objs.New();
      Take(ObjectCache(), t.base, o.base);
      Take(PhysBodyCache(), t.phys, o.phys);
      t.matrix = o.matrixAligned();
      t.variation = o.meshVariationIndex();
      if (o.base->mesh) include(terrain, has_terrain, *o.base->mesh, t.matrix);
    }
  }
  terrain_box = has_terrain ? Extent(terrain) : Extent(VecZero, VecZero);
  grass_box = has_grass ? Extent(grass) : Extent(VecZero, VecZero);
}

// --- Area files ---
Str AreaFileName(const Str& world_path, VecI2 xy) {
  Str name = world_path + u"Area/";
  name += xy.x;
  name = name + u", ";
  name += xy.y;
  return name;
}

bool SaveAreaFile(Area::Data& data, const Str& world_path, VecI2 xy, Cipher* cipher) {
  File f;
  f.openWriteMemBlocks(65536);
  if (!data.save(f) || !CreateDirs(world_path + u"Area/") || !f.pos(0)) return false;
  return f.copyToFile(AreaFileName(world_path, xy), nullptr, cipher, Str(u"@new"));
}

bool LoadAreaFile(Area::Data& data, const Str& world_path, VecI2 xy, Cipher* cipher) {
  File f;
  return f.openRead(AreaFileName(world_path, xy), cipher) && data.load(f);
}

}  // namespace OV::Game
