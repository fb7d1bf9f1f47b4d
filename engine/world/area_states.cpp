// The area transitions: the one entry for state requests and the six
// operations it dispatches to (load, unload, deactivate, activate, upgrade,
// downgrade), with the actors an activation makes and the area file an unload
// writes back. Everything runs under the world lock on the updating thread.
//
// Map: helpers | dispatch | load and unload | activation | deactivation |
// upgrade and downgrade
#include <algorithm>

#include "engine/file/log.h"
#include "engine/geometry/shapes.h"
#include "engine/misc/time.h"
#include "engine/physics/physics.h"
#include "engine/scene/light.h"
#include "engine/world/proc_water.h"
#include "engine/world/world_manager.h"

namespace OV::Game {

// --- Helpers ---
namespace {

void ListRemove(Memc<Area*>& list, Area* area) {
  for (int i = list.elms() - 1; i >= 0; i--)
    if (list[i] == area) return list.remove(i);
}

Memc<Area*>* ListOf(WorldManager& w, int state) {
  switch (state) {
    case AREA_LOADED: return &w.areas_loaded;
    case AREA_ACTIVE: return &w.areas_active;
    case AREA_FULL: return &w.areas_full;
    default: return nullptr;
  }
}

// A static actor of body `phys` at `m`, whose axes carry the scale.
void CreateStaticActor(Actor& actor, const PhysBody& phys, Matrix m, const Vec& offset) {
  Vec scale = m.axisScale();
  m.normalizeSafe();
  m.pos += offset;
  actor.create(phys, 0, scale, false);
  if (!actor.is()) return;
  actor.setMatrix(m).setGroup(31);
}

}  // namespace

Vec WorldManager::areaOffset(const Area& area) const {
  return Vec(float(double(area.xy.x) * area_size - origin[0]), 0, float(double(area.xy.y) * area_size - origin[2]));
}

void WorldManager::addAreaBall(const Area& area) const {
  float s = area_size;
  if (!(s > 0)) return;
  Vec centre = areaOffset(area) + Vec(s * 0.5f, 0, s * 0.5f);
  AddBall(Ball(s, centre));
}

void WorldManager::readAreaFile(Area& area, File& tmp) {
  if (!tmp.openRead(AreaFileName(path, area.xy), cipher)) return;
  new_area_data(area.data, area);
  if (!area.data) return;
  const bool whole = area.data->load(tmp);
  tmp.del();
  if (!whole) {
    // Part of an area is no area: it stays empty (in a procedural world
    // generation fills it), and the file stays as it is.
    LogLine(Str(u"[World] area file ") + area.xy + u" is damaged or cut short: the area stays empty");
    delete area.data;
    area.data = nullptr;
    return;
  }
  if (procgen && area.data->empty()) {
    delete area.data;  // generation fills it later
    area.data = nullptr;
  }
}

void WorldManager::destroyObject(WorldObject& obj) {
  if (obj.area) objectSetArea(obj, nullptr);
  for (int i = obj_created.elms() - 1; i >= 0; i--)
    if (obj_created[i] == &obj) obj_created.remove(i);
  // A container's element is its WorldObject (the first base).
  if (_Map* container = objectContainer(obj)) container->removeByData(&obj);
}

void WorldManager::destroyAreaObjects(Area& area) {
  for (int i = area.objects.elms() - 1; i >= 0; i--) {
    WorldObject* obj = area.objects[i];
    obj->area = nullptr;  // the list goes as a whole below
    destroyObject(*obj);
  }
  area.bumpStamp();
  area.objects.del();
}

void WorldManager::saveAreaObjects(Area& area) {
  // An active area's saved objects were restored and emptied at activation,
  // so with no objects there is nothing to write.
  if (area.objects.elms()) areaSaveObjects(area);
}

// --- Dispatch ---

void WorldManager::areaSetState(Area& area, int state, File& tmp) {
  if (frozen) return;
  const int from = area.state;
  switch (state) {
    case AREA_UNLOADED:
      if (from >= AREA_LOADED && from <= AREA_FULL) areaUnload(area);
      return;
    case AREA_LOADED:
      if (from == AREA_ACTIVE || from == AREA_FULL) areaDeactivate(area);
      return;
    case AREA_ACTIVE:
      if (from <= AREA_LOADED) return areaActivate(area, false, tmp);
      if (from == AREA_FULL) areaDowngrade(area);
      return;
    case AREA_FULL:
      if (from <= AREA_LOADED) return areaActivate(area, true, tmp);
      if (from == AREA_ACTIVE) areaUpgrade(area);
      return;
    case AREA_LOAD_ONLY:
      if (from == AREA_UNLOADED) areaLoad(area, true, tmp);
      return;
    default: return;
  }
}

// --- Load and unload ---

void WorldManager::areaLoad(Area& area, bool count_progress, File& tmp) {
  if (area.state != AREA_UNLOADED) return;
  readAreaFile(area, tmp);
  areas_loaded.add(&area);
  area.state = AREA_LOADED;
  if (count_progress && to_load) load_progress = std::min(load_progress + 1.0f / float(to_load), 1.0f);
}

void WorldManager::areaUnload(Area& area) {
  if (area.state < AREA_LOADED || area.state > AREA_FULL) return;
  addAreaBall(area);
  if (area.state >= AREA_ACTIVE) saveAreaObjects(area);
  path_world.set(area.xy, nullptr);
  if (area.data) {
    // A failed save keeps the old file; the data goes all the same.
    if (!read_only && area.data->modified()) SaveAreaFile(*area.data, path, area.xy, cipher);
    delete area.data;
    area.data = nullptr;
  }
  destroyAreaObjects(area);
  ListRemove(*ListOf(*this, area.state), &area);
  area.state = AREA_UNLOADED;
}

// --- Activation ---

void WorldManager::takeGeneratedData(Area& area, Area::Data& data, bool from_cache) {
  if (data.meshes.meshes.elms()) data.meshes.setRender().setShaders();
  if ((layers & PROC_LAYER_WATER) && !water_done)
    ProcWaterMeshes(data.water, seed, area.xy, WaterMtrlPtr(), area_size, seaLevel());
  data.area = &area;
  area.data = &data;
  if (layers & PROC_LAYER_PATH) requestNavMesh(area.xy, false);
  if (!cache.enabled) return;
  if (from_cache) {
    cache_loaded++;
    return;
  }
  generated++;
  if (layers & PROC_LAYER_PATH) cache_pending.add(area.xy);
}

void WorldManager::createDataObjects(Area& area, bool full) {
  Memc<Area::Data::AreaObj>& records = area.data->objects;
  for (int i = records.elms() - 1; i >= 0; i--) {
    const Area::Data::AreaObj& record = records[i];
    if (record.obj.placement != 0) continue;
    bool constant = record.obj.constant();
    if (area.activated_once && !constant) continue;
    objectCreate(area, full, record, constant);
  }
}

void WorldManager::createAreaActors(Area& area) {
  Area::Data& d = *area.data;
  const Vec o = d.tile_relative ? areaOffset(area) : VecZero;
  d.actor.create(d.phys, 0, Vec(1, 1, 1), false);
  if (d.actor.is()) d.actor.setPos(o).setGroup(31);
  for (Area::Data::TerrainObj& t : d.terrain_objs)
    if (t.phys) CreateStaticActor(t.actor, *t.phys, t.matrix, o);
  for (Area::Data::GrassObj& g : d.grass_objs) {
    if (!g.phys) continue;
    for (Area::Data::GrassObj::Instance& inst : g.instances) CreateStaticActor(inst.actor, *g.phys, inst.matrix, o);
  }
  if (!ProcGenScatterPhys()) return;
  for (Area::Data::ScatterInst& s : d.scatter) {
    const PhysBody* body = s.kind < 2 ? scatter_phys[s.kind] : nullptr;
    if (!body) continue;
    Matrix m;
    m.setRotateY(s.angle);
    m.pos = s.pos + o;
    s.actor.create(*body, 0, Vec(s.scale, s.scale, s.scale), false);
    if (s.actor.is()) s.actor.setMatrix(m).setGroup(31);
  }
}

void WorldManager::deleteAreaActors(Area::Data& d) {
  d.actor.del();
  for (Area::Data::TerrainObj& t : d.terrain_objs) t.actor.del();
  for (Area::Data::GrassObj& g : d.grass_objs)
    for (Area::Data::GrassObj::Instance& inst : g.instances) inst.actor.del();
  for (Area::Data::ScatterInst& s : d.scatter) s.actor.del();
}

void WorldManager::areaActivate(Area& area, bool full, File& tmp) {
  if (area.state > AREA_LOADED) return;
  addAreaBall(area);
  if (area.state == AREA_UNLOADED) readAreaFile(area, tmp);
  if (!area.data && procgen && mode != WORLD_RECTANGLE) {
    bool from_cache = false;
    Area::Data* data = takeGenerated(area.xy, from_cache);
    if (!data) {
      // Not ready: the area keeps its state and is tried again next update.
      queueGeneration(area, false);
      return;
    }
    takeGeneratedData(area, *data, from_cache);
  }
  if (area.data) createDataObjects(area, full);
  if (area.saved_objects.size()) areaRestoreObjects(area, full);
  area.saved_objects.reset();

  if (area.state == AREA_LOADED) ListRemove(areas_loaded, &area);
  (full ? areas_full : areas_active).add(&area);
  area.state = full ? AREA_FULL : AREA_ACTIVE;

  if (Area::Data* d = area.data) {
    if (Physics.created()) createAreaActors(area);
    path_world.set(area.xy, d->nav_cell);
    d->activated();
    if (full)
      d->becameFull();
    else
      d->becameActive();
  }
  area.activated_once = true;
  if (to_load) load_progress = std::clamp(load_progress + 1.0f / float(to_load), 0.0f, 1.0f);
  Time.ignoreFrameDeltas(1);
}

// --- Deactivation ---

void WorldManager::areaDeactivate(Area& area) {
  if (area.state != AREA_ACTIVE && area.state != AREA_FULL) return;
  if (area.data) {
    area.data->deactivating();
    deleteAreaActors(*area.data);
  }
  saveAreaObjects(area);
  path_world.set(area.xy, nullptr);
  destroyAreaObjects(area);
  ListRemove(*ListOf(*this, area.state), &area);
  areas_loaded.add(&area);
  area.state = AREA_LOADED;
}

// --- Upgrade and downgrade ---

void WorldManager::areaUpgrade(Area& area) {
  if (area.state != AREA_ACTIVE) return;
  for (int i = area.objects.elms() - 1; i >= 0; i--) area.objects[i]->areaFull();
  ListRemove(areas_active, &area);
  areas_full.add(&area);
  area.state = AREA_FULL;
  if (area.data) area.data->becameFull();
}

void WorldManager::areaDowngrade(Area& area) {
  if (area.state != AREA_FULL) return;
  for (int i = area.objects.elms() - 1; i >= 0; i--) area.objects[i]->areaActive();
  ListRemove(areas_full, &area);
  areas_active.add(&area);
  area.state = AREA_ACTIVE;
  if (area.data) area.data->becameActive();
}

}  // namespace OV::Game
