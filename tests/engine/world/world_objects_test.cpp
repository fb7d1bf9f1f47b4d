// World objects and the area image map: objects created from area records and
// registered types, moving between areas (callbacks only on a change of
// state), leaving the simulation into an area's saved objects and coming back
// under the same id, constant objects never saved, older chunks by type name,
// failing saves and restores, damaged saved bytes; the image map's loading,
// trim and reset.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/file/chunk.h"
#include "engine/file/file.h"
#include "engine/mesh/enum.h"
#include "engine/world/area_data.h"
#include "engine/world/world_manager.h"
#include "tests/support/log_capture.h"

namespace {

using namespace OV;
using Game::Area;
using Game::WorldManager;
using Game::WorldObject;

// Chunk names hold the 16 bytes as 8 units: every unit of ThingType fits a
// byte (a zero unit among them), so its name is stored narrow; OtherType's wide.
constexpr UID ObjectThingType(0x00110022, 0x00000033, 0x00440055, 0x00660077);
constexpr UID OtherType(0x55555555, 0x66666666, 0x77777777, 0x88888888);
constexpr int ThingIndex = 0, OtherIndex = 1;

// --- A small game: a thing that counts its callbacks and saves its id, a value and its position ---

class ObjectThing : public WorldObject {
 public:
  // The world reads this through pos(), so a test moves a thing by writing here and then running
  // an update.
  Vec at = VecZero;
  int32_t value = 0;
  bool saveable = true;
  // Makes save() return false before it has written a byte, which stands for a game that gives up
  // on an object.
  bool fail_save = false;
  // One counter per callback. `created` stays 0 for an object that comes back from saved bytes,
  // which is how the tests tell a restored object from one made from its record.
  int created = 0, placed_n = 0, active_n = 0, full_n = 0;

  void create(const Object&) override { created++; }
  bool canBeSaved() override { return saveable; }
  Vec pos() override { return at; }
  void placed() override { placed_n++; }
  void areaActive() override { active_n++; }
  void areaFull() override { full_n++; }
  // The order id, value, position is a format shared with load(), the fixture's Body() and
  // SavedBytes::chunk(). A change here has to be made in all of them.
  bool save(File& f) override {
    if (fail_save) return false;
    f.putUID(id);
    f.put(value);
    f.put(at);
    return f.ok;
  }
  // A negative value is a record the game refuses.
  bool load(File& f) override {
    // The id comes out of the bytes, so the object does not know its own id until load() has run.
    id = f.getUID();
    f.get(value);
    f.get(at);
    // f.ok covers a body that ends too early, the sign test covers a complete record that the game
    // turns down. Either one makes the restore drop the object.
    return f.ok && value >= 0;
  }
  int callbacks() const { return created + placed_n + active_n + full_n; }
};

// A second registered class with a body of just the id. It lets the tests give an object the wrong
// cached type index and mix two types in one area.
class Other : public WorldObject {
 public:
  bool save(File& f) override { return f.putUID(id).ok; }
  bool load(File& f) override {
    id = f.getUID();
    return f.ok;
  }
};

// A class whose WorldObject part does not start the object.
struct Listener {
  // The virtual functions give Listener a table pointer of its own, so as first base it takes up
  // the start of Mixed and pushes the WorldObject part to a later address.
  virtual ~Listener() = default;
  virtual void heard() {}
};
struct Mixed : Listener, WorldObject {};

// The first index registerObjectType refuses: with 4096 the registration test expects the "out of
// range" exit.
constexpr int MaxTypes = 4096;

// Areas are squares of 32 units on x and z, so the middle is 16 further in. Area (1, 0) gives (48,
// 0, 16).
Vec Centre(VecI2 area) { return Vec(area.x * 32.0f + 16, 0, area.y * 32.0f + 16); }

// The number sits in the first word, where liveThings() reads it back through w[0]. The other
// words are not all zero, so no Id(n) equals the zero id.
UID Id(uint32_t n) { return UID(n, 0xA0A0A0A0, 0, 7); }

class WorldObjects : public testing::Test {
 protected:
  void SetUp() override {
    EnumElm elms[2] = {};
    std::strcpy(elms[ThingIndex].name, "OBJ_THING");
    elms[ThingIndex].id = ObjectThingType;
    std::strcpy(elms[OtherIndex].name, "OBJ_OTHER");
    elms[OtherIndex].id = OtherType;
    types.create(Str(u"ObjType"), CMemPtr<EnumElm>(elms, 2));
    world.obj_type_enum = &types;
    things = &world.registerObjectType<ObjectThing>(ThingIndex);
    world.registerObjectType<Other>(OtherIndex);
  }

  // Makes the cell if the grid has none yet and writes the state straight into it. Nothing is
  // loaded or activated, so no callbacks run and no saved objects are restored by this.
  Area& area(VecI2 xy, int state) {
    Area& a = *world.grid.get(xy)->data();
    a.state = state;
    return a;
  }

  // A live thing standing in `in` (as a restore or creation would leave it).
  ObjectThing& thing(uint32_t n, Area& in, int32_t value = 0) {
    ObjectThing& t = *things->require(Id(n));
    t.id = Id(n);
    t.type_index = ThingIndex;
    t.value = value;
    t.at = Centre(in.xy);
    world.objectSetArea(t, &in);
    return t;
  }

  // The placement an update runs: an object refused is destroyed.
  void place() {
    for (int i = things->elms() - 1; i >= 0; i--) {
      ObjectThing& t = (*things)[i];
      if (!world.objectUpdateArea(t)) things->removeData(&t);
    }
  }

  // The saved chunks as (name units, version, body bytes).
  struct Chunk {
    std::u16string name;
    uint32_t version;
    std::vector<uint8_t> body;
  };
  // Lets a test look at saved chunks without using them up: the read position is put back at the
  // end, so a later restore or append finds the file as it was. An empty file gives an empty list,
  // because it has no header for the reader to accept.
  static std::vector<Chunk> Chunks(File& f) {
    std::vector<Chunk> out;
    if (!f.size()) return out;
    int64_t pos = f.pos();
    f.pos(0);
    {
      ChunkReader r;
      EXPECT_TRUE(r.read(f));
      while (File* c = r.nextChunk()) {
        // The length is passed explicitly because a UID name may hold a zero unit, as ThingType's
        // does, and a terminated string would stop there.
        Chunk k{std::u16string(r.name.data(), size_t(r.name.length())), r.version, {}};
        k.body.resize(size_t(c->left()));
        // An empty vector may return a null data pointer, so a chunk without a body is not read at
        // all.
        if (!k.body.empty()) c->get(k.body.data(), int(k.body.size()));
        out.push_back(std::move(k));
      }
    }
    f.pos(pos);
    return out;
  }

  // A thing's body: its id, value and position, and nothing after them.
  static std::pair<UID, int32_t> Body(const Chunk& c) {
    File f(c.body.data(), int(c.body.size()));
    UID id = f.getUID();
    int32_t value = f.getT<int32_t>();
    f.getT<Vec>();
    EXPECT_TRUE(f.ok && f.end());
    return {id, value};
  }

  // Copies the raw 16 bytes into 8 units, the same form a chunk name has, so the two can be
  // compared directly.
  static std::u16string UIDUnits(const UID& u) {
    std::u16string s(8, u'\0');
    std::memcpy(s.data(), u.b, 16);
    return s;
  }

  // Gives the live things as (first id word, value) pairs. Being a set, the result does not depend
  // on the order in which the map keeps them.
  std::set<std::pair<uint32_t, int32_t>> liveThings() const {
    std::set<std::pair<uint32_t, int32_t>> out;
    for (int i = 0; i < things->elms(); i++) {
      EXPECT_EQ(things->key(i), (*things)[i].id) << "an object is stored under its own id";
      out.insert({(*things)[i].id.w[0], (*things)[i].value});
    }
    return out;
  }

  Enum types;
  WorldManager world;
  Map<UID, ObjectThing>* things = nullptr;
};

// --- Types and containers ---

TEST_F(WorldObjects, TheTypeIndexIsCachedWhenItsClassMatchesElseFoundAgain) {
  ObjectThing t;
  Other o;
  struct Case {
    WorldObject* obj;
    int cached;
    int expected;
  };
  const Case cases[] = {
      {&t, ThingIndex, ThingIndex}, {&t, OtherIndex, ThingIndex}, {&t, -1, ThingIndex},
      {&t, 99, ThingIndex},         {&o, ThingIndex, OtherIndex},
  };
  for (const Case& c : cases) {
    c.obj->type_index = c.cached;
    EXPECT_EQ(world.objectTypeIndex(*c.obj), c.expected) << c.cached;
    EXPECT_EQ(c.obj->type_index, c.expected) << "the found index is cached";
  }
  struct Unregistered : WorldObject {} u;
  u.type_index = ThingIndex;
  EXPECT_EQ(world.objectTypeIndex(u), -1);
  EXPECT_EQ(u.type_index, ThingIndex) << "nothing found, nothing cached";

  for (int i : {-1, 2, 1000}) {
    t.type_index = i;
    EXPECT_EQ(world.objectContainer(t), nullptr) << i;
  }
  t.type_index = ThingIndex;
  EXPECT_EQ(world.objectContainer(t), static_cast<_Map*>(things));
}

TEST_F(WorldObjects, RegisteringAClassAgainGivesItsContainerAndAnotherClassIsFatal) {
  EXPECT_EQ(&world.registerObjectType<ObjectThing>(ThingIndex), things);
  EXPECT_EQ(world.objectsOf<ObjectThing>(ThingIndex), things);
  EXPECT_EQ(world.objectsOf<Other>(ThingIndex), nullptr);
  EXPECT_EQ(world.objectsOf<ObjectThing>(7), nullptr);
  world.registerObjectType<ObjectThing>(5);  // a gap of unregistered types between
  EXPECT_EQ(world.obj_types.elms(), 6);
  EXPECT_EQ(world.obj_types[3].container, nullptr);
  EXPECT_EXIT(world.registerObjectType<Other>(ThingIndex), testing::ExitedWithCode(255), "already registered");
  EXPECT_EXIT(world.registerObjectType<Other>(-1), testing::ExitedWithCode(255), "out of range");
  EXPECT_EXIT(world.registerObjectType<ObjectThing>(MaxTypes), testing::ExitedWithCode(255), "out of range");
  EXPECT_EXIT(world.registerObjectType<Mixed>(9), testing::ExitedWithCode(255), "WorldObject as its first base");
}

// --- Creation ---

TEST_F(WorldObjects, AnAreaRecordBecomesAnObjectOfItsType) {
  Area& a = area({2, 3}, Game::AREA_LOADED);
  Area::Data data(&a);
  Area::Data::AreaObj& rec = data.objects.New();
  rec.id = Id(9);
  rec.obj.type = ObjectThingType;

  ASSERT_TRUE(world.objectCreate(a, true, rec, true));
  ObjectThing* t = things->find(Id(9));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->id, Id(9));
  EXPECT_EQ(t->constant, 1);
  EXPECT_EQ(t->type_index, ThingIndex);
  EXPECT_EQ(t->area, &a);
  EXPECT_EQ(t->created, 1);
  EXPECT_EQ(t->placed_n, 1);
  EXPECT_EQ(t->full_n, 1);
  EXPECT_EQ(t->active_n, 0);
  ASSERT_EQ(a.objects.elms(), 1);
  EXPECT_EQ(a.objects[0], t);
  ASSERT_EQ(world.obj_created.elms(), 1);
  EXPECT_EQ(world.obj_created[0], t);

  rec.id = Id(10);
  ASSERT_TRUE(world.objectCreate(a, false, rec, false));
  EXPECT_EQ(things->find(Id(10))->constant, 0);
  EXPECT_EQ(things->find(Id(10))->active_n, 1);

  // A type ObjType does not know, and a known type without a container.
  rec.obj.type = UID(1, 2, 3, 4);
  EXPECT_FALSE(world.objectCreate(a, false, rec, false));
  Enum more;
  EnumElm elms[3] = {};
  const std::pair<const char*, UID> named[3] = {{"OBJ_THING", ObjectThingType}, {"OBJ_OTHER", OtherType},
                                                {"OBJ_LATE", UID(9, 9, 9, 9)}};
  for (int i = 0; i < 3; i++) {
    std::strcpy(elms[i].name, named[i].first);
    elms[i].id = named[i].second;
  }
  more.create(Str(u"ObjType"), CMemPtr<EnumElm>(elms, 3));
  world.obj_type_enum = &more;
  rec.obj.type = UID(9, 9, 9, 9);
  EXPECT_FALSE(world.objectCreate(a, false, rec, false)) << "index 2 is past obj_types";
  EXPECT_EQ(things->elms(), 2);
  EXPECT_EQ(a.objects.elms(), 2);
}

// --- Area membership ---

TEST_F(WorldObjects, MovingBetweenAreasOfOneStateOnlyChangesTheArea) {
  Area& from = area({0, 0}, Game::AREA_FULL);
  Area& to = area({1, 0}, Game::AREA_FULL);
  ObjectThing& t = thing(1, from);
  ObjectThing& stays = thing(2, from);
  uint64_t from_stamp = from.stamp, to_stamp = to.stamp;

  t.at = Centre({1, 0});
  place();

  EXPECT_EQ(t.area, &to);
  EXPECT_EQ(t.callbacks(), 0) << "no areaActive or areaFull inside state 3";
  ASSERT_EQ(from.objects.elms(), 1);
  EXPECT_EQ(from.objects[0], &stays);
  ASSERT_EQ(to.objects.elms(), 1);
  EXPECT_EQ(to.objects[0], &t);
  EXPECT_EQ(from.stamp, from_stamp + 1);
  EXPECT_EQ(to.stamp, to_stamp + 1);

  // Within its area, and into the area it is already in: nothing changes.
  t.at = Centre({1, 0}) + Vec(15, 0, -15);
  place();
  world.objectSetArea(t, &to);
  EXPECT_EQ(to.stamp, to_stamp + 1);
  EXPECT_EQ(stays.area, &from);
}

TEST_F(WorldObjects, EnteringAnAreaOfAnotherStateTellsTheObjectOnce) {
  struct Case {
    int from, to;
    int active, full;
  };
  const Case cases[] = {{Game::AREA_FULL, Game::AREA_ACTIVE, 1, 0},
                        {Game::AREA_ACTIVE, Game::AREA_FULL, 0, 1},
                        {Game::AREA_ACTIVE, Game::AREA_ACTIVE, 0, 0}};
  int n = 0;
  for (const Case& c : cases) {
    Area& from = area({0, 10 * n}, c.from);
    Area& to = area({1, 10 * n}, c.to);
    ObjectThing& t = thing(uint32_t(100 + n++), from);
    t.at = Centre(to.xy);
    EXPECT_TRUE(world.objectUpdateArea(t));
    EXPECT_EQ(t.area, &to);
    EXPECT_EQ(t.active_n, c.active) << c.from << " -> " << c.to;
    EXPECT_EQ(t.full_n, c.full) << c.from << " -> " << c.to;
  }
}

TEST_F(WorldObjects, AnAreaIsFoundUnderThePositionWithTheOrigin) {
  world.origin[0] = 64;
  world.origin[2] = -32;
  Area& from = area({0, 0}, Game::AREA_FULL);
  ObjectThing& t = thing(1, from);
  t.at = Vec(-64.5f, 0, 32.0f);  // x: floor(-0.5 / 32) = -1; z: floor(0 / 32) = 0
  Area& to = area({-1, 0}, Game::AREA_FULL);
  EXPECT_TRUE(world.objectUpdateArea(t));
  EXPECT_EQ(t.area, &to);
}

// floor(position / area size) beyond int32 (or NaN) names no area: the
// object stays in its own, and the first such position is logged.
TEST_F(WorldObjects, APositionWithNoAreaLeavesTheObjectWhereItWas) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const Vec positions[] = {Vec(nan, 0, 16), Vec(16, 0, nan), Vec(inf, 0, 16), Vec(16, 0, -inf),
                           Vec(1e30f, 0, 16), Vec(16, 0, -1e30f), Vec(6.9e10f, 0, 16)};
  Area& home = area({0, 0}, Game::AREA_FULL);
  ObjectThing& t = thing(1, home);
  ovtest::LogCapture log;
  for (const Vec& p : positions) {
    SCOPED_TRACE(testing::Message() << p.x << ", " << p.z);
    t.at = p;
    EXPECT_TRUE(world.objectUpdateArea(t));
    EXPECT_EQ(t.area, &home);
    ASSERT_EQ(home.objects.elms(), 1);
  }
  const std::string text = log.text();
  EXPECT_NE(text.find("[World] an object at NaN, 16.000 lies in no area: it stays in its area"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("[World]", 1), std::string::npos) << "logged once: " << text;

  // The last area on the axis is still one; the focus ignores what is none.
  t.at = Vec(6.8e10f, 0, 16);
  Area& far = area(VecI2(int32_t(std::floor(double(t.at.x) / 32)), 0), Game::AREA_FULL);
  EXPECT_GT(far.xy.x, 2120000000);
  EXPECT_TRUE(world.objectUpdateArea(t));
  EXPECT_EQ(t.area, &far);
  world.setFocus(VecI2(3, 4)).setFocusAt(Vec(nan, 0, 0));
  EXPECT_EQ(world.focus, VecI2(3, 4));
}

TEST_F(WorldObjects, WalkingIntoALoadedAreaSavesTheObjectThereAndActivationBringsItBack) {
  Area& from = area({0, 0}, Game::AREA_FULL);
  Area& loaded = area({1, 0}, Game::AREA_LOADED);
  ObjectThing& t = thing(42, from, 1234);
  ObjectThing& keep = thing(43, from, 5);
  t.at = Centre({1, 0});

  place();

  EXPECT_EQ(things->find(Id(42)), nullptr) << "it left the simulation";
  ASSERT_EQ(from.objects.elms(), 1) << "and its old area no longer lists it";
  EXPECT_EQ(from.objects[0], &keep);
  world.obj_created.clear();
  EXPECT_EQ(loaded.objects.elms(), 0);
  std::vector<Chunk> saved = Chunks(loaded.saved_objects);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].name, UIDUnits(ObjectThingType));
  EXPECT_EQ(saved[0].version, 1u);
  EXPECT_EQ(Body(saved[0]), std::make_pair(Id(42), 1234));

  loaded.state = Game::AREA_FULL;  // activation restores what was saved
  world.areaRestoreObjects(loaded, true);
  ObjectThing* back = things->find(Id(42));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->id, Id(42));
  EXPECT_EQ(back->value, 1234);
  EXPECT_EQ(back->area, &loaded);
  EXPECT_EQ(back->constant, 0);
  EXPECT_EQ(back->type_index, ThingIndex);
  EXPECT_EQ(back->placed_n, 1);
  EXPECT_EQ(back->full_n, 1);
  EXPECT_EQ(back->active_n, 0);
  EXPECT_EQ(world.obj_created.elms(), 1);
  EXPECT_EQ(loaded.saved_objects.size(), 0) << "emptied after restoring";
  EXPECT_EQ(things->find(UIDZero), nullptr);
}

TEST_F(WorldObjects, ARefusedObjectHasLeftItsOldArea) {
  for (bool saveable : {true, false}) {
    Area& from = area({0, 0}, Game::AREA_FULL);
    Area& out = area({0, 1}, Game::AREA_LOADED);
    ObjectThing& t = thing(7, from);
    ObjectThing& other = thing(8, from);
    t.saveable = saveable;
    t.at = Centre(out.xy);
    uint64_t stamp = from.stamp;
    EXPECT_FALSE(world.objectUpdateArea(t)) << saveable;
    EXPECT_EQ(t.area, nullptr) << saveable;
    ASSERT_EQ(from.objects.elms(), 1) << "the caller destroys it: no area may list it";
    EXPECT_EQ(from.objects[0], &other);
    EXPECT_EQ(from.stamp, stamp + 1);
    EXPECT_EQ(out.objects.elms(), 0);
    things->clear();
    from.objects.clear();
    out.saved_objects.reset();
  }
}

TEST_F(WorldObjects, AnObjectThatCannotBeSavedIsDestroyedEnteringAnAreaOutOfTheSimulation) {
  for (int state : {Game::AREA_UNLOADED, Game::AREA_LOADED}) {
    Area& from = area({0, 0}, Game::AREA_FULL);
    Area& out = area({0, 1}, state);
    ObjectThing& t = thing(7, from);
    t.saveable = false;
    t.at = Centre(out.xy);
    place();
    EXPECT_EQ(things->elms(), 0) << state;
    EXPECT_EQ(from.objects.elms(), 0) << state;
    EXPECT_EQ(out.saved_objects.size(), 0) << state;
  }
}

TEST_F(WorldObjects, AnObjectOutsideEveryAreaEntersTheOneUnderIt) {
  Area& full = area({3, 3}, Game::AREA_FULL);
  ObjectThing& t = *things->require(Id(5));
  t.at = Centre({3, 3});
  place();
  EXPECT_EQ(t.area, &full);
  EXPECT_EQ(t.full_n, 1) << "from no area (state 0) into state 3";
}

// --- Saving ---

TEST_F(WorldObjects, SavingWritesOneChunkPerSavableObjectInListOrder) {
  Area& a = area({0, 0}, Game::AREA_FULL);
  thing(1, a, 10);
  thing(2, a, 20).constant = 1;
  thing(3, a, 30).saveable = false;
  thing(4, a, 40);
  Other& o = *world.objectsOf<Other>(OtherIndex)->require(Id(5));
  o.id = Id(5);
  o.type_index = OtherIndex;
  world.objectSetArea(o, &a);
  struct Unregistered : WorldObject {} u;
  world.objectSetArea(u, &a);  // no type: nothing written, no failure

  a.saved_objects.put(uint32_t(0xDEADBEEF));  // stale bytes are dropped first
  ASSERT_TRUE(world.areaSaveObjects(a));
  std::vector<Chunk> saved = Chunks(a.saved_objects);
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_EQ(saved[0].name, UIDUnits(ObjectThingType));
  EXPECT_EQ(saved[1].name, UIDUnits(ObjectThingType));
  EXPECT_EQ(saved[2].name, UIDUnits(OtherType));
  EXPECT_EQ(Body(saved[0]), std::make_pair(Id(1), 10));
  EXPECT_EQ(Body(saved[1]), std::make_pair(Id(4), 40)) << "the constant and the unsavable object are left out";
  world.objectSetArea(u, nullptr);

  // Both name forms read back.
  Map<UID, Other>& others = *world.objectsOf<Other>(OtherIndex);
  things->clear();
  others.clear();
  a.objects.clear();
  world.areaRestoreObjects(a, true);
  EXPECT_EQ(liveThings(), (std::set<std::pair<uint32_t, int32_t>>{{1, 10}, {4, 40}}));
  ASSERT_EQ(others.elms(), 1);
  EXPECT_EQ(others[0].id, Id(5));
}

TEST_F(WorldObjects, AFailingSaveStopsTheRestAndKeepsTheChunksBefore) {
  Area& a = area({0, 0}, Game::AREA_FULL);
  thing(1, a, 10);
  thing(2, a, 20).fail_save = true;
  thing(3, a, 30);
  EXPECT_FALSE(world.areaSaveObjects(a));
  std::vector<Chunk> saved = Chunks(a.saved_objects);
  ASSERT_EQ(saved.size(), 1u) << "no half chunk, nothing after the failure";

  // Clears the live objects and the list of pointers to them, so what is found afterwards came
  // from the one chunk that was kept.
  things->clear();
  a.objects.clear();
  world.areaRestoreObjects(a, false);
  EXPECT_EQ(liveThings(), (std::set<std::pair<uint32_t, int32_t>>{{1, 10}}));
}

TEST_F(WorldObjects, SavedObjectsAccumulateAcrossEntries) {
  Area& from = area({0, 0}, Game::AREA_FULL);
  Area& out = area({5, 5}, Game::AREA_UNLOADED);
  // The things get the values 11, 22 and 33 and are moved at once, while their area is still
  // `from`; place() then hands them over one by one.
  for (uint32_t n = 1; n <= 3; n++) thing(n, from, int32_t(n * 11)).at = Centre(out.xy);
  place();
  EXPECT_EQ(Chunks(out.saved_objects).size(), 3u) << "the magic once, then one chunk each";
  EXPECT_EQ(things->elms(), 0);
  // The area is still marked unloaded: the restore works on the saved bytes and does not wait for
  // a state. The order of the chunks does not matter to the check, which compares sets.
  world.areaRestoreObjects(out, false);
  EXPECT_EQ(liveThings(), (std::set<std::pair<uint32_t, int32_t>>{{1, 11}, {2, 22}, {3, 33}}));
}

// --- Restoring ---

class SavedBytes {
 public:
  SavedBytes() { f.openWriteMemBlocks(256); }
  SavedBytes& chunk(const Str& name, uint32_t version, uint32_t id, int32_t value) {
    return chunk(name, version, Id(id), value);
  }
  // Writes a body in the layout of Thing::save without needing an object, so a test can pair any
  // name, version and id. The writer lives for one call, so its chunk is finished before the next
  // one is appended or the file is read.
  SavedBytes& chunk(const Str& name, uint32_t version, const UID& id, int32_t value) {
    ChunkWriter w;
    w.append(f);
    File* c = w.beginChunk(name, version);
    c->putUID(id);
    c->put(value);
    c->put(Vec(0, 0, 0));
    return *this;
  }
  // Stands at its end after writing, so tests rewind it before copying it into an area.
  File f;
};

// Builds the 8-unit name by copying the bytes into the string's buffer. A terminated literal could
// not carry ThingType's zero unit.
Str UIDNameOf(const UID& u) {
  Str s;
  std::memcpy(StrAccess::resize(s, 8), u.b, 16);
  return s;
}

TEST_F(WorldObjects, ChunksGiveTheirTypeByUIDOrInVersionZeroByName) {
  Area& a = area({0, 0}, Game::AREA_ACTIVE);
  SavedBytes b;
  b.chunk(UIDNameOf(ObjectThingType), 1, 1, 10)
      .chunk(Str(u"obj_thing"), 0, 2, 20)      // names are found without regard to case
      .chunk(Str(u"OBJ_THING"), 1, 3, 30)      // version 1 wants the 8-unit UID name
      .chunk(UIDNameOf(ObjectThingType), 2, 4, 40)   // another version
      .chunk(UIDNameOf(UID(1, 1, 1, 1)), 1, 5, 50)  // a type ObjType does not know
      .chunk(Str(u"OBJ_NONE"), 0, 6, 60)
      .chunk(UIDNameOf(ObjectThingType), 1, 7, 70);
  b.f.pos(0);
  b.f.copyTo(a.saved_objects);
  world.areaRestoreObjects(a, false);
  EXPECT_EQ(liveThings(), (std::set<std::pair<uint32_t, int32_t>>{{1, 10}, {2, 20}, {7, 70}}));
  for (int i = 0; i < things->elms(); i++) EXPECT_EQ((*things)[i].active_n, 1);
  EXPECT_EQ(a.objects.elms(), 3);
  EXPECT_EQ(a.saved_objects.size(), 0);
}

TEST_F(WorldObjects, AFailingRestoreLeavesTheOtherChunks) {
  Area& a = area({0, 0}, Game::AREA_FULL);
  ObjectThing& live = thing(9, a, 90);
  SavedBytes b;
  b.chunk(UIDNameOf(ObjectThingType), 1, 1, 10)
      .chunk(UIDNameOf(ObjectThingType), 1, 2, -1)  // the game refuses it
      .chunk(UIDNameOf(ObjectThingType), 1, 9, 91)  // the id of a live object
      .chunk(UIDNameOf(ObjectThingType), 1, UIDZero, 92);  // the zero id
  {
    ChunkWriter w;  // a body shorter than the object reads: the read runs past its chunk
    w.append(b.f);
    w.beginChunk(UIDNameOf(ObjectThingType), 1)->put(uint32_t(0x03020110));  // an id of 16 bytes, 3 there
  }
  b.chunk(UIDNameOf(ObjectThingType), 1, 4, 40);
  b.f.pos(0);
  b.f.copyTo(a.saved_objects);
  world.areaRestoreObjects(a, true);
  EXPECT_EQ(liveThings(), (std::set<std::pair<uint32_t, int32_t>>{{1, 10}, {4, 40}, {9, 90}}));
  EXPECT_EQ(live.value, 90) << "the live object is not loaded over";
  EXPECT_EQ(things->find(UIDZero), nullptr) << "no refused object stays behind";
  EXPECT_EQ(a.objects.elms(), 3);
  EXPECT_EQ(world.obj_created.elms(), 2);
}

TEST_F(WorldObjects, ALiveObjectUnderTheZeroIdIsNeverLoadedOver) {
  Area& a = area({0, 0}, Game::AREA_FULL);
  Area::Data data(&a);
  Area::Data::AreaObj& rec = data.objects.New();  // an area record with a zero id
  rec.obj.type = ObjectThingType;
  ASSERT_TRUE(world.objectCreate(a, true, rec, false));
  ObjectThing* live = things->find(UIDZero);
  ASSERT_NE(live, nullptr);
  live->value = 5;

  SavedBytes b;
  b.chunk(UIDNameOf(ObjectThingType), 1, 1, 10).chunk(UIDNameOf(ObjectThingType), 1, 2, -1);
  b.f.pos(0);
  b.f.copyTo(a.saved_objects);
  world.areaRestoreObjects(a, true);
  EXPECT_EQ(things->find(UIDZero), live);
  EXPECT_EQ(live->value, 5);
  EXPECT_EQ(things->elms(), 1);
  ASSERT_EQ(a.objects.elms(), 1);
  EXPECT_EQ(a.objects[0], live) << "the area lists the same live object";
}

TEST_F(WorldObjects, DamagedSavedBytesRestoreNothingAndAreEmptied) {
  SavedBytes good;
  good.chunk(UIDNameOf(ObjectThingType), 1, 1, 10);
  std::vector<uint8_t> whole(size_t(good.f.size()));
  good.f.pos(0);
  good.f.get(whole.data(), int(whole.size()));

  std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
      {"no magic", {'C', 'H', 'N', 'X', 3, 0}},
      {"magic only", {'C', 'H', 'N', 'K'}},
      {"an unknown chunk kind", {'C', 'H', 'N', 'K', 9, 1, 2, 3, 4, 5, 6, 7}},
      {"an end marker first", {'C', 'H', 'N', 'K', 0}},
      {"a name longer than the bytes", {'C', 'H', 'N', 'K', 3, 0x7F, 'a'}},
      {"a size shorter than the body", {}},
  };
  std::vector<uint8_t> shorter = whole;
  size_t body = Chunks(good.f)[0].body.size();
  ASSERT_GT(body, 4u);
  shorter[shorter.size() - body - 4] = 4;  // the u32 size before the body
  cases.back().second = shorter;
  for (size_t cut = 1; cut < whole.size(); cut++)
    cases.push_back({"cut", std::vector<uint8_t>(whole.begin(), whole.begin() + long(cut))});

  for (const auto& [what, bytes] : cases) {
    Area& a = area({0, 0}, Game::AREA_ACTIVE);
    a.saved_objects.reset();
    a.saved_objects.put(bytes.data(), int(bytes.size()));
    world.areaRestoreObjects(a, false);
    EXPECT_EQ(things->elms(), 0) << what << " " << bytes.size();
    EXPECT_EQ(a.objects.elms(), 0) << what;
    EXPECT_EQ(a.saved_objects.size(), 0) << what;
  }
}

// --- Through the streaming ---

// A world in a fresh folder, streamed in radius mode around (0, 0) by default.
class WorldObjectsStreaming : public WorldObjects {
 protected:
  // The base SetUp comes first, so the types are registered before the world is given a folder.
  // mkdtemp writes the final name into its argument, so that has to be a writable array and not a
  // literal.
  void SetUp() override {
    WorldObjects::SetUp();
    char tmpl[] = "/tmp/ov_world_objects_XXXXXX";
    root = mkdtemp(tmpl);
    folder = root + "/World/";
    world.setWorld(Str(u"Objects"), Str(folder.c_str()));
  }
  void TearDown() override {
    // The world is shut down while its folder still exists, and the folder is removed afterwards.
    world.del();
    std::filesystem::remove_all(root);
  }

  // Looks a cell up without making one, unlike area(), and gives null where the grid has none.
  // Checking an area therefore does not change the grid.
  Area* at(VecI2 xy) const {
    Cell<Area>* c = world.grid.find(xy);
    return c ? c->data() : nullptr;
  }

  // Thing n, back in the simulation in the full area xy with its value, told so once.
  ObjectThing* expectBack(uint32_t n, VecI2 xy, int32_t value) {
    ObjectThing* t = things->find(Id(n));
    EXPECT_NE(t, nullptr) << n;
    if (!t) return nullptr;
    EXPECT_EQ(t->area, at(xy));
    EXPECT_EQ(t->area ? t->area->state : -1, Game::AREA_FULL);
    EXPECT_EQ(t->value, value);
    EXPECT_EQ(t->full_n, 1);
    return t;
  }

  // A thing the game made itself, standing at the centre of `xy`.
  ObjectThing& made(uint32_t n, VecI2 xy, int32_t value) {
    ObjectThing& t = *things->require(Id(n));
    t.id = Id(n);
    t.type_index = ThingIndex;
    t.value = value;
    t.at = Centre(xy);
    return t;
  }

  // An area file whose records are things (placement 0), constant or not.
  void writeArea(VecI2 xy, const std::vector<std::pair<uint32_t, bool>>& records) {
    Area::Data d;
    for (const auto& [n, constant] : records) {
      Area::Data::AreaObj& rec = d.objects.New();
      rec.id = Id(n);
      rec.obj.type = ObjectThingType;
      rec.obj.placement = 0;
      rec.obj.flags = OBJ_OVR_TYPE | OBJ_OVR_PLACEMENT | OBJ_OVR_CONST | (constant ? OBJ_CONST : 0);
    }
    ASSERT_TRUE(Game::SaveAreaFile(d, Str(folder.c_str()), xy));
  }

  std::string root, folder;
};

TEST_F(WorldObjectsStreaming, AnObjectWalkingIntoALoadedAreaIsSavedThereAndComesBackWithItsIdWhenItActivates) {
  made(1, {0, 0}, 77);
  world.update();  // (0, 0) was unloaded: the thing goes into it and comes back as it activates
  ObjectThing* t = expectBack(1, {0, 0}, 77);
  ASSERT_NE(t, nullptr);

  ASSERT_NE(at({6, 4}), nullptr);
  if (at({6, 4})->state == Game::AREA_UNLOADED) {  // the preloading ring (d = 52), loaded by request
    File tmp;
    world.areaSetState(*at({6, 4}), Game::AREA_LOAD_ONLY, tmp);
  }
  ASSERT_EQ(at({6, 4})->state, Game::AREA_LOADED);
  t->at = Centre({6, 4});
  world.update();
  EXPECT_EQ(things->find(Id(1)), nullptr);
  EXPECT_EQ(at({0, 0})->objects.elms(), 0);
  EXPECT_EQ(Chunks(at({6, 4})->saved_objects).size(), 1u);
  for (WorldObject* o : world.obj_created) EXPECT_NE(o->id, Id(1)) << "no destroyed object stays listed";

  world.setFocus({6, 4});
  world.update();
  expectBack(1, {6, 4}, 77);
  EXPECT_EQ(at({6, 4})->saved_objects.size(), 0);

  // Its area unloads with it inside, and loads again.
  world.setFocus({100, 0});
  world.update();
  EXPECT_EQ(things->elms(), 0);
  EXPECT_EQ(at({6, 4})->state, Game::AREA_UNLOADED);
  EXPECT_EQ(Chunks(at({6, 4})->saved_objects).size(), 1u);
  world.setFocus({6, 4});
  world.update();
  expectBack(1, {6, 4}, 77);
}

TEST_F(WorldObjectsStreaming, AConstantRecordIsMadeAtEveryActivationAndNeverSavedTheOthersOnlyOnce) {
  // Written before the first update, because the area file is read when the area loads.
  writeArea({0, 0}, {{1, false}, {2, true}});
  world.update();
  ASSERT_NE(things->find(Id(1)), nullptr);
  ASSERT_NE(things->find(Id(2)), nullptr);
  EXPECT_EQ(things->find(Id(2))->constant, 1);
  // Both values are changed after creation. 11 has to survive the unloading, while 22 is lost with
  // the constant object, which returns with the default 0.
  things->find(Id(1))->value = 11;
  things->find(Id(2))->value = 22;

  world.setFocus({100, 0});
  world.update();
  std::vector<Chunk> saved = Chunks(at({0, 0})->saved_objects);
  ASSERT_EQ(saved.size(), 1u) << "only the object that is not constant";
  EXPECT_EQ(Body(saved[0]), std::make_pair(Id(1), 11));

  world.setFocus({0, 0});
  world.update();
  EXPECT_EQ(liveThings(), (std::set<std::pair<uint32_t, int32_t>>{{1, 11}, {2, 0}}))
      << "the saved one restored, the constant one made again from its record";
  EXPECT_EQ(things->find(Id(1))->created, 0) << "restored, not made again";
  EXPECT_EQ(things->find(Id(2))->created, 1);
}

TEST_F(WorldObjectsStreaming, InRectangleModeAnObjectBringsTheAreaItEntersUp) {
  world.setMode(Game::WORLD_RECTANGLE);
  world.setRectangle(RectI(0, 0, 1, 0));
  ObjectThing& t = made(1, {1, 0}, 5);
  world.update();
  ASSERT_EQ(t.area, at({1, 0}));
  EXPECT_EQ(t.area->state, Game::AREA_FULL);
  EXPECT_EQ(t.full_n, 1);

  t.at = Centre({5, 0});
  world.update();
  ASSERT_NE(at({5, 0}), nullptr);
  EXPECT_EQ(t.area, at({5, 0})) << "the object stays in the simulation";
  EXPECT_EQ(at({5, 0})->state, Game::AREA_FULL);
  EXPECT_EQ(t.full_n, 1) << "full before, full after: nothing to tell";
  EXPECT_EQ(at({5, 0})->saved_objects.size(), 0);
  EXPECT_GE(world.rect_loaded.max.x, 5) << "the coverage follows";

  t.saveable = false;
  t.at = Centre({9, 9});
  world.update();
  EXPECT_EQ(things->elms(), 0) << "one that cannot be saved is destroyed";
  EXPECT_EQ(at({5, 0})->objects.elms(), 0);
}

// --- Image map ---

struct ImageDir {
  ImageDir() {
    dir = testing::TempDir() + "world_images";
    // The folder name is fixed, so files left by an earlier run that was cut short are removed
    // first.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  ~ImageDir() { std::filesystem::remove_all(dir); }
  std::string dir;
};

TEST(WorldImageMap, ImagesLoadFromTheFolderByCellTextAndAMissingFileLeavesAnEmptyImage) {
  ImageDir d;
  Image src;
  // Width and height differ, so swapped sizes would show.
  ASSERT_TRUE(src.createSoft(3, 5, 1, IMAGE_I8));
  // The file name is the cell as text, x, comma, space, y, with no extension.
  ASSERT_TRUE(src.save(Str((d.dir + "/-1, 2").c_str())));

  WorldManager world;
  world.image_folder = Str(d.dir.c_str());
  Image* got = world.image(VecI2(-1, 2));
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->w(), 3);
  EXPECT_EQ(got->h(), 5);
  EXPECT_EQ(world.image(VecI2(-1, 2)), got) << "asked again: the same image";

  Image* missing = world.image(VecI2(2, -1));
  ASSERT_NE(missing, nullptr);
  EXPECT_FALSE(missing->is());
  // The missing file has its own entry in the map, next to the loaded image.
  EXPECT_EQ(world.images.elms(), 2);

  world.image_folder.clear();
  Image* no_folder = world.image(VecI2(7, 7));
  ASSERT_NE(no_folder, nullptr);
  EXPECT_FALSE(no_folder->is());
}

TEST(WorldImageMap, TheTrimKeepsTheImageCellsOfTheAreaRectangle) {
  struct Case {
    int cells;
    RectI areas, expected;
  };
  // Both corners are divided by the cell size and rounded down: with 4, -5 gives -2, 3 gives 0 and
  // 7 gives 1. Cutting towards zero would give -1 for -5 and lose a column. The last case is an
  // empty rectangle, y from -3 to -4, which stays empty as -1 to -2.
  const Case cases[] = {
      {4, RectI(-5, 0, 3, 7), RectI(-2, 0, 0, 1)},
      {4, RectI(-4, -1, 4, 8), RectI(-1, -1, 1, 2)},
      {1, RectI(-3, -3, 2, 2), RectI(-3, -3, 2, 2)},
      {3, RectI(-1, -3, 5, -4), RectI(-1, -1, 1, -2)},
  };
  WorldManager world;
  for (const Case& c : cases) {
    world.image_area_cells = c.cells;
    RectI got = world.imageCellsOf(c.areas);
    EXPECT_EQ(got, c.expected) << c.cells << ": " << got.min.x << "," << got.min.y << " " << got.max.x << ","
                               << got.max.y;
  }

  world.image_area_cells = 4;
  // Fills a 7 by 7 block of cells with entries. No folder is set, so they are empty images, which
  // is enough for the trim.
  for (int y = -3; y <= 3; y++)
    for (int x = -3; x <= 3; x++) world.image(VecI2(x, y));
  RectI keep = world.imageCellsOf(RectI(-5, 0, 3, 7));
  world.trimImages(&keep);
  std::set<std::pair<int, int>> left;
  for (int i = 0; i < world.images.elms(); i++) left.insert({world.images.key(i).x, world.images.key(i).y});
  // The kept rectangle runs from (-2, 0) to (0, 1) with both ends included: 3 columns by 2 rows, 6
  // of the 49 entries.
  EXPECT_EQ(left, (std::set<std::pair<int, int>>{{-2, 0}, {-1, 0}, {0, 0}, {-2, 1}, {-1, 1}, {0, 1}}));

  // A null rectangle keeps nothing.
  world.trimImages(nullptr);
  EXPECT_EQ(world.images.elms(), 0);
}

TEST(WorldImageMap, ResetEmptiesTheMapAndRestoresTheDefaults) {
  WorldManager world;
  world.image_area_cells = 8;
  world.image_scale = 3;
  world.image_folder = u"somewhere";
  world.image_rect = RectI(1, 2, 3, 4);
  // Puts an entry into the map, so that the count of 0 after the reset means something.
  world.image(VecI2(0, 0));
  world.resetImages();
  EXPECT_EQ(world.images.elms(), 0);
  EXPECT_EQ(world.image_area_cells, 1);
  EXPECT_EQ(world.image_scale, 1.0f);
  EXPECT_FALSE(world.image_folder.is());
  EXPECT_EQ(world.image_rect, RectI(0, 0, 0, 0));
  EXPECT_NE(world.image(VecI2(1, 1)), nullptr) << "the map works after a reset";
}

}  // namespace
