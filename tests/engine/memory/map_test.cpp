// Sorted map: creation modes, re-entrant creation, removal and re-keying.
#include <gtest/gtest.h>

#include <vector>

#include "engine/base/str.h"
#include "engine/memory/map.h"

namespace OV {
namespace {

using IntMap = Map<int, int>;

// Creation callback driven by the test: records calls, fails on odd keys
// unless told otherwise, and can re-enter the map.
struct Creator {
  Map<int, int>* map = nullptr;
  std::vector<int> calls;
  bool fail_odd = true;
  int* own_key_result_set = nullptr;  // receives whether get(own key) returned null
  int also_create = -1;               // another key to create from inside the callback

  static bool Create(void* data, const void* key, void* user) {
    // The user pointer given to the map's constructor comes back here, which gives this static
    // function its state.
    auto& c = *static_cast<Creator*>(user);
    int k = *static_cast<const int*>(key);
    c.calls.push_back(k);
    if (c.own_key_result_set) *c.own_key_result_set = c.map->get(k) == nullptr;
    if (c.also_create >= 0) {
      int other = c.also_create;
      // Cleared before the nested get, because that call runs this same callback for the other
      // key.
      c.also_create = -1;
      c.map->get(other);
    }
    *static_cast<int*>(data) = k * 10;
    // The data is written before the result is known, so even a failed element holds k * 10. With
    // fail_odd set, 3 fails and 2 succeeds.
    return !(c.fail_odd && (k & 1));
  }
};

// The creator is declared before the map, so it exists when the map takes its address and is
// destroyed after it. The link back to the map is made in SetUp, before each test body.
struct MapFixture : ::testing::Test {
  Creator creator;
  Map<int, int> map{&Creator::Create, &creator};
  void SetUp() override { creator.map = &map; }

  // Reads the keys by index, so the result shows the table's own order as well as its contents.
  std::vector<int> keys() const {
    std::vector<int> k;
    for (int i = 0; i < map.elms(); i++) k.push_back(map.key(i));
    return k;
  }
};

TEST_F(MapFixture, ModesOnMissingKeys) {
  struct Case {
    MapMode mode;
    int key;
    bool result;     // get returns data
    bool called;     // the creation callback ran
    int elms_after;  // elements left in the map
  };
  // Even keys succeed and odd ones fail. MAP_EXIT and MAP_NULL drop a failed element, while
  // MAP_DUMMY keeps it and returns its data. MAP_DUMMY_ONLY adds an element without calling the
  // callback, and MAP_FIND adds nothing.
  constexpr Case cases[] = {
      {MAP_EXIT, 2, true, true, 1},  {MAP_EXIT, 3, false, true, 0},       {MAP_NULL, 3, false, true, 0},
      {MAP_DUMMY, 3, true, true, 1}, {MAP_FIND, 2, false, false, 0},      {MAP_DUMMY_ONLY, 3, true, false, 1},
      {MAP_NULL, 4, true, true, 1},  {MAP_DUMMY_ONLY, 4, true, false, 1},
  };
  for (const Case& c : cases) {
    // Every case starts from an empty map, since a key left over from the last one would be found
    // and not created.
    map.del();
    creator.calls.clear();
    map.mode(c.mode);
    EXPECT_EQ(map.get(c.key) != nullptr, c.result) << int(c.mode) << " key " << c.key;
    EXPECT_EQ(!creator.calls.empty(), c.called) << int(c.mode) << " key " << c.key;
    EXPECT_EQ(map.elms(), c.elms_after) << int(c.mode) << " key " << c.key;
  }
}

TEST_F(MapFixture, FindNeverCreates) {
  for (MapMode m : {MAP_EXIT, MAP_NULL, MAP_DUMMY, MAP_FIND, MAP_DUMMY_ONLY}) {
    map.mode(m);
    EXPECT_EQ(map.find(2), nullptr);
  }
  EXPECT_TRUE(creator.calls.empty());
  EXPECT_EQ(map.elms(), 0);
}

TEST_F(MapFixture, DummyIsKeptAndNotCreatedAgain) {
  map.mode(MAP_DUMMY);
  int* d = map.get(5);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(map.find(5), d);
  EXPECT_EQ(map.get(5), d);
  // The callback ran for the first get only; the failed element is then found like any other.
  EXPECT_EQ(creator.calls, (std::vector<int>{5}));
  EXPECT_EQ(map.flags(0), uint32_t(_Map::DUMMY));
}

TEST_F(MapFixture, CallbackAskingForItsOwnKeyGetsNull) {
  int own_null = 0;
  creator.own_key_result_set = &own_null;
  EXPECT_NE(map.get(4), nullptr);
  // The element is in the table while its callback runs but does not count as found, so the nested
  // get returns null instead of starting a second creation.
  EXPECT_EQ(own_null, 1);
  EXPECT_EQ(creator.calls, (std::vector<int>{4}));  // no recursion
  EXPECT_EQ(*map.find(4), 40);
}

TEST_F(MapFixture, CallbackCreatingOtherKeysKeepsOrder) {
  map.get(10);
  map.get(30);
  creator.also_create = 2;  // lands before the element being created
  // 20 goes in at index 1, then the nested creation puts 2 in front and moves it to index 2. The
  // map must not rely on an index remembered from before the callback.
  EXPECT_EQ(*map.get(20), 200);
  EXPECT_EQ(keys(), (std::vector<int>{2, 10, 20, 30}));
  // A failing creation that added another key must still remove the right element.
  creator.also_create = 0;
  map.mode(MAP_NULL);
  // 21 starts at index 3 and moves to 4 when 0 is added. Removing by the old index would delete 20
  // instead.
  EXPECT_EQ(map.get(21), nullptr);
  EXPECT_EQ(keys(), (std::vector<int>{0, 2, 10, 20, 30}));
  creator.also_create = 40;
  map.mode(MAP_DUMMY);
  // This time the extra key lands behind the new element, and the failed 25 is kept as a dummy
  // whose address must still match.
  int* dummy = map.get(25);
  ASSERT_NE(dummy, nullptr);
  EXPECT_EQ(keys(), (std::vector<int>{0, 2, 10, 20, 25, 30, 40}));
  EXPECT_EQ(map.find(25), dummy);
}

TEST_F(MapFixture, ElementAddressesSurviveGrowth) {
  creator.fail_odd = false;
  int* first = map.get(500);
  for (int k = 0; k < 1000; k++) map.get(k);
  // The table has grown by 999 keys since, yet the data has not moved, so callers may hold on to
  // the pointer while the element exists.
  EXPECT_EQ(map.find(500), first);
  // Strictly rising keys prove both the order and that asking for 500 again made no duplicate.
  for (int i = 1; i < map.elms(); i++) ASSERT_LT(map.key(i - 1), map.key(i));
  EXPECT_EQ(map.elms(), 1000);
}

TEST_F(MapFixture, Removal) {
  creator.fail_odd = false;
  for (int k : {1, 2, 3, 4}) map.get(k);
  // remove takes an index, not a key: index 0 holds key 1. Index 10 is past the end and is
  // ignored.
  map.remove(0);
  map.remove(10);
  EXPECT_EQ(keys(), (std::vector<int>{2, 3, 4}));
  map.removeKey(3);
  map.removeKey(9);
  EXPECT_EQ(keys(), (std::vector<int>{2, 4}));

  Map<int, int> other;
  // Both maps hold key 4, so a removal that matched by key alone would delete this map's element.
  // The pointer belongs to the other map and must leave both unchanged.
  int* foreign = other.get(4);
  map.removeData(foreign);
  EXPECT_EQ(keys(), (std::vector<int>{2, 4}));
  EXPECT_EQ(other.elms(), 1);
  map.removeData(map.find(4));
  EXPECT_EQ(keys(), (std::vector<int>{2}));
  int* stale = map.find(2);
  map.removeData(stale);
  map.removeData(stale);
  EXPECT_EQ(map.elms(), 0);
}

TEST_F(MapFixture, SwapKeys) {
  creator.fail_odd = false;
  map.get(1);
  int* one = map.find(1);
  EXPECT_TRUE(map.swapKeys(1, 5));  // only 1 exists: it becomes 5
  EXPECT_EQ(keys(), (std::vector<int>{5}));
  // The data stays at its address and only its key changes.
  EXPECT_EQ(map.find(5), one);
  for (int k : {2, 4, 8}) map.get(k);
  // The keys were 2, 4, 5, 8. Turning 2 into 7 has to move the element from the front to between 5
  // and 8, or later binary searches would fail.
  EXPECT_TRUE(map.swapKeys(7, 2));  // only 2 exists: it becomes 7, table stays sorted
  EXPECT_EQ(keys(), (std::vector<int>{4, 5, 7, 8}));
  int* four = map.find(4);
  int* eight = map.find(8);
  // When both keys exist the elements trade keys, so each address is now found under the other
  // key.
  EXPECT_TRUE(map.swapKeys(4, 8));
  EXPECT_EQ(map.find(4), eight);
  EXPECT_EQ(map.find(8), four);
  EXPECT_EQ(keys(), (std::vector<int>{4, 5, 7, 8}));
  // Swapping a key with itself succeeds when it exists; the next call fails because neither key
  // does.
  EXPECT_TRUE(map.swapKeys(5, 5));
  EXPECT_FALSE(map.swapKeys(100, 200));
  // The key can be read back from the data pointer alone, and it must be the new key after the
  // swap.
  EXPECT_EQ(IntMap::dataKey(four), 8);
}

TEST(Map, StringKeysIgnoreCase) {
  Map<Str, int> map;
  map.mode(MAP_NULL);
  *map.get(Str("Alpha")) = 1;
  *map.get(Str("beta")) = 2;
  // The key was stored as Alpha, so lookup ignores case; the stored key keeps the spelling it was
  // created with, as the last check shows.
  ASSERT_NE(map.find(Str("ALPHA")), nullptr);
  EXPECT_EQ(*map.find(Str("ALPHA")), 1);
  EXPECT_EQ(map.elms(), 2);
  EXPECT_EQ(Compare(map.key(0).text(), u"Alpha"), 0);
}

// find takes an inlined search with the default order; a map built with its
// own order must still be searched in that order, and an element whose
// creation is running counts as absent either way.
int Descending(const void* a, const void* b) { return *static_cast<const int*>(b) - *static_cast<const int*>(a); }

// Looks up its own key with find while that key is being created and records whether it was
// absent.
struct FindDuringCreation {
  IntMap* map = nullptr;
  bool own_absent = false;
  static bool Create(void* data, const void* key, void* user) {
    auto& c = *static_cast<FindDuringCreation*>(user);
    int k = *static_cast<const int*>(key);
    c.own_absent = c.map->find(k) == nullptr;
    *static_cast<int*>(data) = k;
    return true;
  }
};

TEST(Map, FindFollowsTheMapsOrderAndSkipsElementsBeingCreated) {
  // The same steps run once with the default order and once with a custom one, so both ways of
  // searching are covered.
  for (CompareFunc order : {CompareFunc(&MapCompare<int>), CompareFunc(&Descending)}) {
    FindDuringCreation creation;
    IntMap map(&FindDuringCreation::Create, &creation, order);
    creation.map = &map;
    for (int k : {5, 1, 9, 3, 7}) {
      ASSERT_NE(map.get(k), nullptr);
      EXPECT_TRUE(creation.own_absent) << k;
    }
    const bool up = order == CompareFunc(&MapCompare<int>);
    // The first element tells the orders apart: 1 when ascending, 9 when descending.
    EXPECT_EQ(map.key(0), up ? 1 : 9);
    for (int k : {1, 3, 5, 7, 9}) {
      ASSERT_NE(map.find(k), nullptr) << k;
      EXPECT_EQ(*map.find(k), k);
    }
    // One missing key from a gap and one from beyond each end, where a search could stop on a
    // neighbour or run off the table.
    for (int k : {0, 2, 10}) EXPECT_EQ(map.find(k), nullptr) << k;
  }
}

TEST(MapDeath, RequireInExitModeEnds) {
  // No mode is set, so this also shows that a new map starts in MAP_EXIT. The exit happens in a
  // child process.
  EXPECT_EXIT(
      {
        IntMap map([](void*, const void*, void*) { return false; });
        map.require(3);
      },
      ::testing::ExitedWithCode(255), "Can't create object in 'Map' from key");
}

TEST(Map, RequireInOtherModesGivesNull) {
  Map<int, int> map([](void*, const void*, void*) { return false; });
  // The reasons differ: MAP_NULL tries the callback, which fails, while MAP_FIND does not create
  // at all. Neither may end the program.
  for (MapMode m : {MAP_NULL, MAP_FIND}) {
    map.mode(m);
    EXPECT_EQ(map.require(3), nullptr);
  }
}

}  // namespace
}  // namespace OV
