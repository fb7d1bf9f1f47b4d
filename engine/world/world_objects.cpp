// World objects: the object types and their containers, each object's area
// (placement as it moves, entering an area that is not in the simulation),
// creation from an area's records, and the saved objects of an area (a "CHNK"
// list with one chunk per object, named by its type's UID) and their restoring.
//
// Map: types and containers | area membership | creation | saving and
// restoring
#include <cstring>

#include "engine/base/exit.h"
#include "engine/file/chunk.h"
#include "engine/file/log.h"
#include "engine/mesh/enum.h"
#include "engine/mesh/obj_type.h"
#include "engine/world/world_manager.h"

namespace OV::Game {
namespace {

// Far more object types than any game has: a larger index is a caller's mistake.
constexpr int MaxObjTypes = 4096;

const ObjClass* ClassOf(const WorldManager::ObjTypeEntry& e) { return static_cast<const ObjClass*>(e.class_id); }

// A saved chunk names its type by the UID's 16 bytes as 8 UTF-16 units.
constexpr int UIDNameUnits = int(sizeof(UID) / sizeof(char16_t));

Str UIDName(const UID& u) {
  Str name;
  std::memcpy(StrAccess::resize(name, UIDNameUnits), u.b, sizeof(UID));
  return name;
}

// The type at index t when it has a container, else null.
const WorldManager::ObjTypeEntry* TypeWithContainer(const WorldManager& w, int t) {
  if (t < 0 || t >= w.obj_types.elms()) return nullptr;
  const WorldManager::ObjTypeEntry& e = w.obj_types[t];
  return e.container && e.class_id ? &e : nullptr;
}

// A created or restored object takes its place in the area and is told the
// area's state.
void EnterSimulation(WorldManager& w, WorldObject& obj, Area& area, bool full) {
  obj.placed();
  w.objectSetArea(obj, &area);
  if (full)
    obj.areaFull();
  else
    obj.areaActive();
  w.obj_created.add(&obj);
}

}  // namespace

// --- Types and containers ---

const Enum& WorldManager::objTypeEnum() const { return obj_type_enum ? *obj_type_enum : ObjType; }

_Map*& WorldManager::objectTypeSlot(int type_index, const ObjClass& cls) {
  if (type_index < 0 || type_index >= MaxObjTypes) Exit(Str(u"World object type index out of range: ") + type_index);
  // The streaming reaches a container's elements as WorldObjects directly.
  if (!cls.base_first) Exit(u"A world object class must have WorldObject as its first base");
  if (type_index >= obj_types.elms()) obj_types.setNum(type_index + 1);
  ObjTypeEntry& e = obj_types[type_index];
  if (e.class_id && e.class_id != &cls)
    Exit(Str(u"World object type ") + type_index + u" is already registered with another class");
  e.class_id = &cls;
  return e.container;
}

WorldManager::ObjContainers::~ObjContainers() {
  for (ObjTypeEntry& e : *types) {
    if (e.container && e.class_id) ClassOf(e)->destroy(e.container);
    e.container = nullptr;
  }
}

_Map* WorldManager::objectContainer(WorldObject& obj) {
  if (obj.type_index < 0 || obj.type_index >= obj_types.elms()) return nullptr;
  return obj_types[obj.type_index].container;
}

int WorldManager::objectTypeIndex(WorldObject& obj) {
  auto matches = [&](int i) {
    const ObjClass* cls = ClassOf(obj_types[i]);
    return cls && *cls->type == typeid(obj);
  };
  if (obj.type_index >= 0 && obj.type_index < obj_types.elms() && matches(obj.type_index)) return obj.type_index;
  for (int i = obj_types.elms() - 1; i >= 0; i--) {
    if (!matches(i)) continue;
    obj.type_index = i;
    return i;
  }
  return -1;
}

// --- Area membership ---

void WorldManager::objectSetArea(WorldObject& obj, Area* area) {
  if (obj.area == area) return;
  if (Area* old = obj.area) {
    old->bumpStamp();
    for (int i = old->objects.elms() - 1; i >= 0; i--) {
      if (old->objects[i] != &obj) continue;
      old->objects.remove(i);  // the last entry moves into the hole
      break;
    }
  }
  obj.area = area;
  if (!area) return;
  area->objects.add(&obj);
  area->bumpStamp();
}

bool WorldManager::objectUpdateArea(WorldObject& obj) {
  VecI2 xy;
  if (!areaAt(obj.pos(), xy)) {
    // It stays where it was, logged once a world: it may come back.
    if (!position_refused) {
      position_refused = true;
      const Vec p = obj.pos();
      Str line(u"[World] an object at ");
      line += p.x;
      line += u", ";
      line += p.z;
      line += u" lies in no area: it stays in its area";
      LogLine(line);
    }
    return true;
  }
  if (obj.area && obj.area->xy == xy) return true;
  Area* area = grid.get(xy)->data();
  return objectEnterArea(*area, obj, obj.area ? obj.area->state : AREA_UNLOADED);
}

bool WorldManager::objectEnterArea(Area& area, WorldObject& obj, int old_state) {
  // Refused, the caller destroys the object: it leaves its old area first, so
  // that area lists no destroyed object.
  if (area.state < AREA_ACTIVE) {
    bool saveable = obj.canBeSaved();
    if (!saveable || mode != WORLD_RECTANGLE) {
      if (saveable) areaSaveObject(area, obj);  // it leaves the simulation with its area
      objectSetArea(obj, nullptr);
      return false;
    }
    File tmp;
    areaSetState(area, areaDesiredState(area), tmp);
    updateCoverage();
  }
  objectSetArea(obj, &area);
  if (area.state == old_state) return true;
  if (area.state == AREA_FULL)
    obj.areaFull();
  else
    obj.areaActive();
  return true;
}

// --- Creation ---

bool WorldManager::objectCreate(Area& area, bool full, const Area::Data::AreaObj& record, bool constant) {
  int t = objTypeEnum().find(record.obj.type);
  const ObjTypeEntry* e = TypeWithContainer(*this, t);
  if (!e) return false;
  void* elm = e->container->get(&record.id);
  if (!elm) return false;
  WorldObject& obj = *ClassOf(*e)->object(elm);
  obj.constant = constant ? 1 : 0;
  obj.type_index = t;
  obj.id = record.id;
  obj.create(record.obj);
  EnterSimulation(*this, obj, area, full);
  return true;
}

// --- Saving and restoring ---

bool WorldManager::areaSaveObjects(Area& area) {
  area.saved_objects.reset();
  for (WorldObject* obj : area.objects) {
    if ((obj->constant & 1) || !obj->canBeSaved()) continue;
    if (!areaSaveObject(area, *obj)) return false;
  }
  return true;
}

bool WorldManager::areaSaveObject(Area& area, WorldObject& obj) {
  File& f = area.saved_objects;
  UID u = objTypeEnum().elementID(objectTypeIndex(obj));
  if (!u.valid()) return f.ok;
  int64_t start = f.size();
  f.pos(start);
  ChunkWriter writer;
  writer.append(f);
  File* chunk = writer.beginChunk(UIDName(u), 1);
  bool saved = chunk && obj.save(*chunk);
  writer.endChunk();
  if (saved) return f.ok;
  // A half-written chunk would read back as garbage: the list keeps only the
  // objects saved before.
  f.size(start);
  f.pos(start);
  return false;
}

bool WorldManager::objectRestore(Area& area, bool full, int type_index, File& chunk) {
  const ObjTypeEntry* e = TypeWithContainer(*this, type_index);
  if (!e) return false;
  // The zero key is where a chunk is read; a live object under it (an area
  // record with a zero id) is never loaded over.
  if (e->container->find(&UIDZero)) return false;
  void* elm = e->container->get(&UIDZero);
  if (!elm) return false;
  WorldObject& obj = *ClassOf(*e)->object(elm);
  obj.constant = 0;
  obj.type_index = type_index;
  // A zero id or one a live object holds would leave two objects under one
  // key (or the next restore loading over this one): such a chunk is refused.
  if (!obj.load(chunk) || !obj.id.valid() || e->container->find(&obj.id)) {
    e->container->removeByData(elm);
    return false;
  }
  e->container->swapKeys(&UIDZero, &obj.id);
  EnterSimulation(*this, obj, area, full);
  return true;
}

void WorldManager::areaRestoreObjects(Area& area, bool full) {
  File& f = area.saved_objects;
  if (f.size() > 0 && f.pos(0)) {
    ChunkReader reader;
    if (reader.read(f)) {
      while (File* chunk = reader.nextChunk()) {
        int t = -1;
        if (reader.version == 1 && reader.name.length() == UIDNameUnits) {
          UID u;
          std::memcpy(u.b, reader.name.data(), sizeof(UID));
          t = objTypeEnum().find(u);
        } else if (reader.version == 0) {
          t = objTypeEnum().find(reader.name.text());
        }
        if (t >= 0) objectRestore(area, full, t, *chunk);
        chunk->ok = 1;  // a chunk read past its end must not end the list
      }
    }
  }
  f.reset();
}

}  // namespace OV::Game
