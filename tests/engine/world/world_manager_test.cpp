// Area streaming: the ranges, the desired state of an area, what an update
// creates and changes in radius, rectangle and manual modes, the transition
// table, area files read at activation and written back at unload, the
// actors an activation makes and a deactivation removes, the stamp, the
// paused cache removals and the coverage limit.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/env.h"
#include "engine/base/text.h"
#include "engine/file/file.h"
#include "engine/image/image.h"
#include "engine/mesh/enum.h"
#include "engine/mesh/mesh.h"
#include "engine/physics/phys_body.h"
#include "engine/physics/physics.h"
#include "engine/physics/physics_backend.h"
#include "engine/physics/physx.h"
#include "engine/render/material.h"
#include "engine/world/area_data.h"
#include "engine/world/object.h"
#include "engine/world/world_manager.h"
#include "tests/support/log_capture.h"
#include "tools/gamedata/mtrl_writer.h"

namespace {

using namespace OV;
using Game::Area;
using Game::WorldManager;
using Data = Game::Area::Data;

// --- Fixtures ---

// What the counting data saw, in order: "made", "activated", "active",
// "full", "deactivating", "refreshed", "gone".
std::vector<std::string>& Events() {
  // A local static is built on first use, so data objects can record events without depending on
  // the initialisation order of globals.
  static std::vector<std::string> events;
  return events;
}
// Joins the events with single spaces, so a sequence can be compared with one string such as "made
// activated full".
std::string EventText() {
  std::string all;
  for (const std::string& e : Events()) all += (all.empty() ? "" : " ") + e;
  return all;
}
// The answer that each CountingData gives to modified(), and so the switch for whether an unload
// writes its area back.
bool g_modified = false;
int g_holds_seen = -1;  // the Material cache's removal holds at the last activation

// The constructor and destructor record events beside the hooks, so the order of the data's
// lifetime and its state changes can be read from one list.
struct CountingData : Data {
  explicit CountingData(Area* a) : Data(a) { Events().push_back("made"); }
  ~CountingData() override { Events().push_back("gone"); }
  void activated() override {
    Events().push_back("activated");
    // The hold count is sampled here because a pause is in force just while areas come up, and is
    // over again once the update returns.
    g_holds_seen = MaterialCache().removalHolds();
  }
  void becameActive() override { Events().push_back("active"); }
  void becameFull() override { Events().push_back("full"); }
  void deactivating() override { Events().push_back("deactivating"); }
  void meshesRefreshed() override { Events().push_back("refreshed"); }
  bool modified() override { return g_modified; }
};

// A file that cannot be opened gives an empty vector, so callers compare against bytes they know
// to be non-empty.
std::vector<uint8_t> FileBytes(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// A world "Test" in a fresh folder, streamed by its own manager.
class WorldStreaming : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ov_world_XXXXXX";
    root_ = mkdtemp(tmpl);
    folder_ = root_ + "/World/";
    world_ = std::make_unique<WorldManager>();
    // The factory is set before any area can load, so the data made by this manager is of the
    // counting kind.
    w().new_area_data = &WorldManager::NewAreaData<CountingData>;
    w().setWorld(Str(u"Test"), Str(folder_.c_str()));
    // The event list and the two globals outlive a test, so each one starts by resetting them.
    Events().clear();
    g_modified = false;
    g_holds_seen = -1;
  }
  void TearDown() override {
    // The manager is destroyed while its folder still exists.
    world_.reset();
    std::filesystem::remove_all(root_);
  }

  WorldManager& w() { return *world_; }

  // An area file holding `sources` embedded sources (so never empty).
  void writeArea(VecI2 xy, int sources = 1, bool authored_void = false) {
    Data d;
    d.authored_void = authored_void;
    // Each source gets its own id from the loop index, and the number of sources is what later
    // checks count after a reload.
    for (int i = 0; i < sources; i++) d.embedded_sources.add(UID(uint32_t(i + 1), 2, 3, 4));
    ASSERT_TRUE(Game::SaveAreaFile(d, Str(folder_.c_str()), xy));
  }
  // The file name is the two coordinates joined by a comma and a space, as in "Area/4, 4".
  std::string areaFile(VecI2 xy) const {
    return folder_ + "Area/" + std::to_string(xy.x) + ", " + std::to_string(xy.y);
  }
  // Looks a cell up without making it, unlike cell() below, so a check for an absent area does not
  // change the grid.
  Area* at(VecI2 xy) const {
    Cell<Area>* c = world_->grid.find(xy);
    return c ? c->data() : nullptr;
  }
  int stateAt(VecI2 xy) const {
    Area* a = at(xy);
    return a ? a->state : -1;  // -1: no cell
  }
  Area& cell(VecI2 xy) { return *w().grid.get(xy)->data(); }
  // Asks for one transition directly, without an update, and creates the cell if it is not there
  // yet.
  void request(VecI2 xy, int state) {
    File tmp;
    w().areaSetState(cell(xy), state, tmp);
  }
  int cellCount() {
    int n = 0;
    // The grid calls back through a plain function pointer, so the counter travels as the void
    // pointer argument.
    w().grid.func([](_Cell& c, void* n) { *static_cast<int*>(n) += c.data != nullptr; }, &n);
    return n;
  }

  std::string root_, folder_;
  std::unique_ptr<WorldManager> world_;
};

// The state rule for radius mode, written from the squared radii.
int RadiusState(int64_t d2, const WorldManager& w) {
  // The limits are inclusive. With the default radii 30, 48 and 63, a squared distance of 30 is
  // full, 34 active, 52 loaded and 64 unloaded.
  return d2 <= w.range_full2 ? 3 : d2 <= w.range_active2 ? 2 : d2 <= w.range_loaded2 ? 1 : 0;
}

// --- Ranges ---

TEST(WorldRanges, ViewRangeAndAreaSizeGiveTheRangeAndItsSquaredRadii) {
  // The rows fit a range of trunc(view / size + 2.2): 100 / 32 + 2.2 = 5.325 gives 5. The full
  // radius squared is range * (range + 1), so 5 gives 30 and 33 gives 1122.
  struct Case {
    float view, size;
    int range, full2, active2, loaded2;
  } cases[] = {
      {100, 32, 5, 30, 48, 63},  // the defaults
      {0, 32, 2, 6, 15, 24},
      {64, 32, 4, 20, 35, 48},
      {100, 16, 8, 72, 98, 119},
      {1000, 32, 33, 1122, 1219, 1290},
  };
  for (const Case& c : cases) {
    WorldManager w;
    w.setAreaSize(c.size);
    w.setViewRange(c.view);
    EXPECT_EQ(w.range, c.range) << c.view << " m / " << c.size;
    EXPECT_EQ(w.range_full2, c.full2) << c.view << " m / " << c.size;
    EXPECT_EQ(w.range_active2, c.active2) << c.view << " m / " << c.size;
    EXPECT_EQ(w.range_loaded2, c.loaded2) << c.view << " m / " << c.size;
  }
  WorldManager fresh;
  EXPECT_EQ(fresh.view_range, 100);
  EXPECT_EQ(fresh.range, 5);
  EXPECT_FALSE(fresh.valid);
  EXPECT_EQ(fresh.mode, Game::WORLD_RADIUS);
}

TEST(WorldRanges, DesiredStateByDistanceToTheNearestFocus) {
  // With the focus at (0, 0), (5, 2) lies at 29 and is full, (5, 3) at 34 is active, (6, 4) at 52
  // is loaded and (7, 4) at 65 is out. The last two rows are measured from the extra focus at (40,
  // 0): (46, 4) is 36 + 16 = 52 away, so it is loaded.
  struct Case {
    VecI2 xy;
    int state;
  } cases[] = {
      {{0, 0}, 3},  {{5, 2}, 3},  {{5, 3}, 2},  {{6, 3}, 2}, {{6, 4}, 1},
      {{7, 3}, 1},  {{8, 0}, 0},  {{7, 4}, 0},  {{-5, -3}, 2},
      {{46341, 0}, 0},  // its squared distance wraps in 32 bits
      {{40, 2}, 3},     // beside the extra focus
      {{46, 4}, 1},
  };
  WorldManager w;
  VecI2 extra(40, 0);
  w.setExtraFocus(&extra, 1);
  Area area;
  for (const Case& c : cases) {
    area.xy = c.xy;
    EXPECT_EQ(w.areaDesiredState(area), c.state) << c.xy.x << "," << c.xy.y;
  }
  // The other two modes ignore distance: the same area, last placed at (46, 4), is wanted full in
  // rectangle mode and unloaded in manual mode.
  w.setMode(Game::WORLD_RECTANGLE);
  EXPECT_EQ(w.areaDesiredState(area), 3);
  w.setMode(Game::WORLD_MANUAL);
  EXPECT_EQ(w.areaDesiredState(area), 0);
}

TEST(WorldSetUp, TheFocusAtAPositionIsTheAreaUnderItLessTheOrigin) {
  struct Case {
    Vec pos;
    VecI2 area;
  } cases[] = {
      {{0, 0, 0}, {0, 0}},     {{-1, 0, 40}, {0, 1}},    {{-11, 5, -1}, {-1, -1}},
      {{22, 0, 0}, {1, 0}},    {{21.9f, 0, 64.1f}, {0, 2}},
  };
  WorldManager w;
  // The origin is added back to a position before the division by 32, rounding down: x = 22 gives
  // 32 and area 1, 21.9 gives 31.9 and area 0, and -11 gives -1 and area -1. The height, 99 here,
  // has no effect.
  w.setOrigin(10, 99, 0);
  for (const Case& c : cases) {
    w.setFocusAt(c.pos);
    EXPECT_EQ(w.focus, c.area) << c.pos.x << "," << c.pos.z;
  }
  w.setWorld(Str(u"W"), Str(u"/data/w"));
  EXPECT_EQ(Compare(w.path.text(), u"/data/w/", true), 0) << "a separator is added";
  EXPECT_TRUE(w.valid);
  w.setWorld(Str(), Str());
  EXPECT_FALSE(w.valid);
}

// --- Radius mode ---

TEST_F(WorldStreaming, AnUpdateStreamsTheCellsAroundTheFocus) {
  // The squared distances are 0, 34, 52 and 36, which gives one full area, two active ones and one
  // in the loaded ring.
  for (VecI2 xy : {VecI2(0, 0), VecI2(5, 3), VecI2(6, 4), VecI2(-6, 0)}) writeArea(xy);
  w().update();

  // Every cell within range + 1 exists, in the state its distance gives; a
  // request for 1 does not load an unloaded area (the preload does).
  for (int y = -6; y <= 6; y++)
    for (int x = -6; x <= 6; x++) {
      int want = RadiusState(x * x + y * y, w());
      // A cell that should be loaded stays unloaded, since no preload thread has been started
      // here.
      EXPECT_EQ(stateAt({x, y}), want == 1 ? 0 : want) << x << "," << y;
    }
  EXPECT_EQ(cellCount(), 13 * 13) << "nothing beyond range + 1 is created";
  EXPECT_EQ(stateAt({5, 3}), Game::AREA_ACTIVE);
  EXPECT_EQ(stateAt({6, 4}), Game::AREA_UNLOADED);

  int full = 0, active = 0, loaded = 0;
  for (int y = -6; y <= 6; y++)
    for (int x = -6; x <= 6; x++) {
      int s = stateAt({x, y});
      full += s == 3, active += s == 2, loaded += s == 1;
    }
  EXPECT_EQ(w().areas_full.elms(), full);
  EXPECT_EQ(w().areas_active.elms(), active);
  EXPECT_EQ(w().areas_loaded.elms(), loaded);
  // Just the areas brought to active or full count as work to load.
  EXPECT_EQ(w().to_load, full + active);
  EXPECT_NEAR(w().load_progress, 1, 1e-5f) << "each area brought up counts 1 / to_load";

  // Only the areas with files have data.
  EXPECT_NE(at({0, 0})->data, nullptr);
  EXPECT_EQ(at({6, 4})->data, nullptr);
  EXPECT_EQ(at({1, 0})->data, nullptr);
  int activations = 0;
  for (const std::string& e : Events()) activations += e == "activated";
  EXPECT_EQ(activations, 3);  // (0,0), (5,3) and (-6,0), at 36: active
  EXPECT_EQ(at({-6, 0})->state, Game::AREA_ACTIVE);

  // Coverage: full = range, loaded = range + 2, and the grid's fast rectangle.
  EXPECT_EQ(w().rect_full, RectI(-5, -5, 5, 5));
  EXPECT_EQ(w().rect_loaded, RectI(-7, -7, 7, 7));
  EXPECT_EQ(w().grid.fastRect(), RectI(-7, -7, 7, 7));
  EXPECT_EQ(w().areas_preload.elms(), 0);
}

TEST_F(WorldStreaming, ThePreloadThreadLoadsTheRingOutToRangePlusTwo) {
  // (6,4) at 52 and (7,0) at 49 lie in the loaded ring, (7,0) beyond range + 1;
  // (5,3) at 34 comes up with the update itself, (8,0) at 64 stays out.
  for (VecI2 xy : {VecI2(6, 4), VecI2(7, 0), VecI2(5, 3), VecI2(8, 0)}) writeArea(xy);
  // The thread is started before the update that gives it a ring to load.
  ASSERT_TRUE(w().startPreload());
  w().update();
  auto loaded = [&](VecI2 xy) {
    // Waits up to about five seconds. The lock is held for the state check alone and released
    // before the sleep, so the preload thread can get on.
    for (int i = 0; i < 5000; i++) {
      {
        RecursiveLockGuard hold(w().lock);
        if (stateAt(xy) == Game::AREA_LOADED) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  };
  EXPECT_TRUE(loaded({6, 4}));
  EXPECT_TRUE(loaded({7, 0}));
  // The thread is still running, so the remaining checks read the grid under the lock.
  RecursiveLockGuard hold(w().lock);
  EXPECT_NE(at({7, 0})->data, nullptr);
  EXPECT_EQ(stateAt({5, 3}), Game::AREA_ACTIVE);
  // Column 8 lies outside the square of range + 2, which is 7, so it has no cell at all. The
  // corner (7, 7) is inside that square but at 98, past the loaded radius of 63, so its cell
  // exists without being loaded.
  EXPECT_EQ(stateAt({8, 0}), -1) << "beyond range + 2 nothing is made";
  EXPECT_EQ(stateAt({7, 7}), Game::AREA_UNLOADED) << "the ring's corner is beyond the loaded radius";
}

TEST_F(WorldStreaming, MovingTheFocusDemotesTheAreasItLeaves) {
  writeArea({7, 3});
  writeArea({8, 0});
  w().setFocus({3, 0}).update();
  ASSERT_EQ(stateAt({7, 3}), Game::AREA_FULL);  // (4,3): 25
  ASSERT_EQ(stateAt({8, 0}), Game::AREA_FULL);  // (5,0): 25
  Events().clear();

  // Both now lie beyond range + 1 of the focus: only their lists reach them.
  w().setFocus({0, 0}).update();
  EXPECT_EQ(stateAt({7, 3}), Game::AREA_LOADED);    // 58
  EXPECT_EQ(stateAt({8, 0}), Game::AREA_UNLOADED);  // 64
  EXPECT_NE(at({7, 3})->data, nullptr);
  EXPECT_EQ(at({8, 0})->data, nullptr);
  // The two events come from different areas: (7, 3) steps down from full to loaded and is
  // deactivated, while (8, 0) is unloaded and loses its data, a change that raises no deactivating
  // hook.
  EXPECT_EQ(EventText(), "deactivating gone");
  EXPECT_TRUE(at({8, 0})->activated_once) << "an unloaded cell keeps its flag";
}

TEST_F(WorldStreaming, AnExtraFocusStreamsItsOwnNeighbourhood) {
  VecI2 extra(30, -4);
  w().setExtraFocus(&extra, 1).update();
  EXPECT_EQ(stateAt({30, -4}), Game::AREA_FULL);
  EXPECT_EQ(stateAt({35, -4}), Game::AREA_FULL);
  EXPECT_EQ(stateAt({36, -4}), Game::AREA_ACTIVE);
  EXPECT_EQ(stateAt({15, 0}), -1) << "nothing between the two focus points";
  // The squares span x from -6 to 6 and from 24 to 36, so they share no cell and each adds 169.
  EXPECT_EQ(cellCount(), 2 * 13 * 13);

  // Dropping the extra focus unloads its areas through their lists.
  w().setExtraFocus(nullptr, 0).update();
  EXPECT_EQ(stateAt({30, -4}), Game::AREA_UNLOADED);
  int near_main = 0;
  for (int y = -6; y <= 6; y++)
    for (int x = -6; x <= 6; x++) near_main += RadiusState(x * x + y * y, w()) >= 2;
  // Without the preload the lists hold just the cells wanted active or full around the main focus.
  // An area of the dropped focus still listed would make the sum too large.
  EXPECT_EQ(w().areas_full.elms() + w().areas_active.elms() + w().areas_loaded.elms(), near_main);
}

TEST_F(WorldStreaming, TheSameViewRangeAgainTriggersNothing) {
  writeArea({0, 0});
  w().update();
  ASSERT_EQ(stateAt({0, 0}), Game::AREA_FULL);
  // The focus is moved without an update, so that any update set off by the next two calls would
  // show by unloading (0, 0).
  w().setFocus({40, 0});
  w().setViewRange(100);  // unchanged
  // 101 / 32 + 2.2 = 5.36 still truncates to 5, so there is nothing to stream anew.
  w().setViewRange(101);  // another value, the same range
  EXPECT_EQ(w().range, 5);
  EXPECT_EQ(stateAt({0, 0}), Game::AREA_FULL) << "no update ran";
  // 200 / 32 + 2.2 = 8.45 gives 8. The changed range streams at once around the focus moved
  // earlier.
  w().setViewRange(200);  // range 8: an update at once
  EXPECT_EQ(w().range, 8);
  EXPECT_EQ(stateAt({0, 0}), Game::AREA_UNLOADED);
  EXPECT_EQ(stateAt({40, 0}), Game::AREA_FULL);

  // Rectangle mode: the ranges follow, nothing streams.
  w().setMode(Game::WORLD_RECTANGLE);
  // 300 / 32 + 2.2 = 11.57 gives 11, and 11 * 12 = 132. An update in this mode would have raised
  // (0, 0) to full, so its unloaded state shows that none ran.
  w().setViewRange(300);
  EXPECT_EQ(w().range, 11);
  EXPECT_EQ(w().range_full2, 132);
  EXPECT_EQ(stateAt({0, 0}), Game::AREA_UNLOADED);
}

// --- Rectangle and manual modes ---

TEST_F(WorldStreaming, RectangleModeBringsEveryCellOfTheGridToFull) {
  writeArea({3, 4});
  w().setMode(Game::WORLD_RECTANGLE).setRectangle(RectI(-2, -1, 3, 4)).setFocus({100, 100});
  // Setting the rectangle makes the cells before any update. Both ends are included, so -2 to 3
  // and -1 to 4 are six cells each.
  EXPECT_EQ(cellCount(), 6 * 6);
  w().update();
  EXPECT_EQ(cellCount(), 6 * 6) << "the focus plays no part";
  for (int y = -1; y <= 4; y++)
    for (int x = -2; x <= 3; x++) EXPECT_EQ(stateAt({x, y}), Game::AREA_FULL) << x << "," << y;
  EXPECT_EQ(w().areas_full.elms(), 36);
  EXPECT_EQ(w().rect_full, RectI(-2, -1, 3, 4));
  EXPECT_EQ(w().rect_loaded, RectI(-2, -1, 3, 4));
  EXPECT_NE(at({3, 4})->data, nullptr);
  // Of the 36 full areas one has a file, so the hooks run once.
  EXPECT_EQ(EventText(), "made activated full");

  // A procedural world in rectangle mode generates nothing: cells without
  // files come up without data.
  w().setProcedural(true, 7, 9).setRectangle(RectI(4, 4, 5, 5));
  w().update();
  EXPECT_EQ(stateAt({5, 5}), Game::AREA_FULL);
  EXPECT_EQ(at({5, 5})->data, nullptr);
  RecursiveLockGuard hold(w().gen_lock);
  EXPECT_EQ(w().gen_entries.elms(), 0);
}

TEST_F(WorldStreaming, ManualModeUpdateChangesNothingAndCoverageFollowsTheStates) {
  writeArea({1, 1});
  // A radius update first gives the areas a mixture of states. The switch to manual mode and the
  // distant focus must then leave these as they are.
  w().update();
  w().setMode(Game::WORLD_MANUAL).setFocus({50, 50});
  Events().clear();
  std::vector<int> before;
  for (int y = -6; y <= 6; y++)
    for (int x = -6; x <= 6; x++) before.push_back(stateAt({x, y}));
  w().update();
  std::vector<int> after;
  for (int y = -6; y <= 6; y++)
    for (int x = -6; x <= 6; x++) after.push_back(stateAt({x, y}));
  EXPECT_EQ(before, after);
  EXPECT_EQ(stateAt({50, 50}), -1);
  EXPECT_EQ(EventText(), "");

  // The coverage spans the areas in state 3 and those in any state but 0.
  w().updateCoverage();
  EXPECT_EQ(w().rect_full, RectI(-5, -5, 5, 5));
  // The outermost active areas are those such as (6, 0) at 36, so the loaded bounds reach 6 while
  // the full ones end at 5.
  EXPECT_EQ(w().rect_loaded, RectI(-6, -6, 6, 6));
  // An area that is merely loaded widens the loaded bounds alone, to x 20 and y -9. The full one
  // at (-3, 12) then raises the upper y of both.
  request({20, -9}, Game::AREA_LOAD_ONLY);
  request({-3, 12}, Game::AREA_FULL);
  w().updateCoverage();
  EXPECT_EQ(w().rect_full, RectI(-5, -5, 5, 12));
  EXPECT_EQ(w().rect_loaded, RectI(-6, -9, 20, 12));
}

// --- Transitions ---

TEST_F(WorldStreaming, EveryStateRequestFromEveryState) {
  // What each request does from each state: the end state and the hooks.
  struct Case {
    int from, request, to;
    const char* events;
  } cases[] = {
      {0, 0, 0, ""},
      {0, 1, 0, ""},
      {0, 2, 2, "made activated active"},
      {0, 3, 3, "made activated full"},
      {0, 4, 1, "made"},
      {1, 0, 0, "gone"},
      {1, 1, 1, ""},
      {1, 2, 2, "activated active"},
      {1, 3, 3, "activated full"},
      {1, 4, 1, ""},
      {2, 0, 0, "gone"},
      {2, 1, 1, "deactivating"},
      {2, 2, 2, ""},
      {2, 3, 3, "full"},
      {2, 4, 2, ""},
      {3, 0, 0, "gone"},
      {3, 1, 1, "deactivating"},
      {3, 2, 2, "active"},
      {3, 3, 3, ""},
      {3, 4, 3, ""},
      {3, 7, 3, ""},
      {0, -1, 0, ""},
  };
  // Manual mode is set so that the states move by the requests alone.
  w().setMode(Game::WORLD_MANUAL);
  // The request that brings an unloaded area to each starting state. State 1 needs AREA_LOAD_ONLY,
  // because a plain request for 1 leaves an unloaded area as it is.
  const int reach[] = {0, Game::AREA_LOAD_ONLY, 2, 3};
  int n = 0;
  for (const Case& c : cases) {
    // Each case has its own area along the row, so no case inherits the state or data of the one
    // before.
    VecI2 xy(n++, 0);
    writeArea(xy);
    request(xy, reach[c.from]);
    ASSERT_EQ(stateAt(xy), c.from);
    Events().clear();
    request(xy, c.request);
    EXPECT_EQ(stateAt(xy), c.to) << c.from << " -> " << c.request;
    EXPECT_EQ(EventText(), c.events) << c.from << " -> " << c.request;
    // Since each area here has a file, data must exist exactly when the end state is not 0.
    EXPECT_EQ(at(xy)->data != nullptr, c.to != 0) << c.from << " -> " << c.request;
    // The index is the state, so an area must be in the list of its own state and in neither of
    // the others. An unloaded area is in none.
    const Memc<Area*>* lists[] = {nullptr, &w().areas_loaded, &w().areas_active, &w().areas_full};
    for (int s = 1; s <= 3; s++)
      EXPECT_EQ(lists[s]->has(at(xy)), s == c.to) << c.from << " -> " << c.request << " list " << s;
  }

  // Frozen: every request is ignored.
  w().setFrozen(true);
  for (int x = 0; x < n; x++)
    for (int r = 0; r <= 4; r++) {
      int s = stateAt({x, 0});
      request({x, 0}, r);
      EXPECT_EQ(stateAt({x, 0}), s);
    }
}

TEST_F(WorldStreaming, AFileIsReadOnceOnTheWayUpAndAMissingOneLeavesNoData) {
  writeArea({0, 0}, 3);
  w().setMode(Game::WORLD_MANUAL);
  request({0, 0}, Game::AREA_LOAD_ONLY);
  ASSERT_NE(at({0, 0})->data, nullptr);
  EXPECT_EQ(at({0, 0})->data->embedded_sources.elms(), 3);
  // The loaded data points back to the cell that owns it.
  EXPECT_EQ(at({0, 0})->data->area, at({0, 0}));
  request({0, 0}, Game::AREA_FULL);
  EXPECT_EQ(EventText(), "made activated full") << "no second read from state 1";

  request({1, 0}, Game::AREA_FULL);
  EXPECT_EQ(stateAt({1, 0}), Game::AREA_FULL);
  EXPECT_EQ(at({1, 0})->data, nullptr);
  std::ofstream(areaFile({2, 0}), std::ios::binary) << "CHNK garbage";
  request({2, 0}, Game::AREA_ACTIVE);
  // A full or active state therefore does not promise data, and code that walks the lists has to
  // check the pointer.
  EXPECT_EQ(stateAt({2, 0}), Game::AREA_ACTIVE) << "a bad file does not stop the change";
}

// Part of an area is no area: it stays empty, logged, and its file stays as
// it was (nothing is written over it at unload).
TEST_F(WorldStreaming, ACutAreaFileLeavesTheAreaEmptyAndTheFileAsItWas) {
  // Forty sources make the file long enough that cutting it in half leaves a header with part of
  // its content missing.
  writeArea({0, 0}, 40);
  std::vector<uint8_t> bytes = FileBytes(areaFile({0, 0}));
  bytes.resize(bytes.size() / 2);
  {
    std::ofstream out(areaFile({0, 0}), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  w().setMode(Game::WORLD_MANUAL);
  // Data left in the area would now be written back at unload, and the final byte comparison would
  // catch it.
  g_modified = true;
  ovtest::LogCapture log;
  request({0, 0}, Game::AREA_FULL);
  EXPECT_EQ(stateAt({0, 0}), Game::AREA_FULL);
  EXPECT_EQ(at({0, 0})->data, nullptr);
  // The data object is made to read into and destroyed again when the read fails, before any
  // activation hook runs.
  EXPECT_EQ(EventText(), "made gone");
  const std::string text = log.text();
  EXPECT_NE(text.find("[World] area file 0, 0 is damaged or cut short: the area stays empty"), std::string::npos)
      << text;
  // The search starts at 1 to pass over the message at the very beginning, so a second one would
  // be found.
  EXPECT_EQ(text.find("[World]", 1), std::string::npos) << text;
  request({0, 0}, Game::AREA_UNLOADED);
  EXPECT_EQ(FileBytes(areaFile({0, 0})), bytes);
}

TEST_F(WorldStreaming, AnAuthoredVoidAreaStaysEmptyInAProceduralWorld) {
  // Generation would end the program while it is not set up here: reaching
  // it fails the test.
  writeArea({1, 1}, 0, true);
  writeArea({2, 2}, 0, false);  // an empty file: generation's to fill
  w().setProcedural(true, 7, 9).setMode(Game::WORLD_RADIUS);
  request({1, 1}, Game::AREA_FULL);
  EXPECT_EQ(stateAt({1, 1}), Game::AREA_FULL);
  ASSERT_NE(at({1, 1})->data, nullptr);
  EXPECT_TRUE(at({1, 1})->data->authored_void);
  EXPECT_TRUE(at({1, 1})->data->meshes.meshes.elms() == 0);
  // This request reads the file without activating the area. The file has neither content nor the
  // void mark, so the area counts as loaded but has no data.
  request({2, 2}, Game::AREA_LOAD_ONLY);
  EXPECT_EQ(stateAt({2, 2}), Game::AREA_LOADED);
  EXPECT_EQ(at({2, 2})->data, nullptr) << "an empty file's data is dropped";
  EXPECT_EQ(w().gen_entries.elms(), 0);
}

// --- Actors ---

// Data whose static-object bodies belong to the test, not the cache.
struct OwnBodiesData : CountingData {
  using CountingData::CountingData;
  // A derived destructor runs before the destruction of its base, so the pointers are already null
  // when the base data is torn down and the box on the test's stack is not released through them.
  ~OwnBodiesData() override {
    for (TerrainObj& t : terrain_objs) t.phys = nullptr;
    for (GrassObj& g : grass_objs) g.phys = nullptr;
  }
};

// Physics exists for the life of this object, so it is shut down even when a failed assertion
// leaves the test early.
struct PhysicsScope {
  PhysicsScope() { Physics.create(true); }
  ~PhysicsScope() { Physics.del(); }
  static int actors() { return phys_backend::Actors(Physx.scene.load()); }
};

TEST_F(WorldStreaming, DeactivationRemovesEveryActorItsActivationMade) {
  PhysBody box;
  // The box is declared before the physics scope, so it is destroyed after it. The world and the
  // objects below merely point at this body.
  box.parts.setNum(1);
  box.parts[0].create(Shape(Box(Vec(-0.5f), Vec(0.5f))), 1);
  PhysicsScope physics;
  w().setMode(Game::WORLD_MANUAL).setOrigin(10, 0, 5).setScatterBody(0, &box);

  // A loaded area with a terrain body, static objects with and without a
  // body, instances of two instanced objects (one without a body) and
  // scatter of a kind with a body and of one without.
  Area& a = cell({2, -1});
  // The data is built by hand and owned by the area from here on: the unload at the end deletes
  // it.
  auto* d = new OwnBodiesData(&a);
  a.data = d;
  // The state and the list are set together, as a loaded area is in the list of its state.
  a.state = Game::AREA_LOADED;
  w().areas_loaded.add(&a);
  d->tile_relative = true;
  d->phys.parts.setNum(1);
  d->phys.parts[0].create(Shape(Box(Vec(0, -1, 0), Vec(32, 0, 32))), 1);
  d->terrain_objs.setNum(2);
  Data::TerrainObj& scaled = d->terrain_objs[0];
  scaled.phys = &box;
  scaled.matrix = Matrix(Matrix3(Vec(2, 0, 0), Vec(0, 3, 0), Vec(0, 0, 4)), Vec(1, 2, 3));
  d->grass_objs.setNum(2);
  d->grass_objs[0].phys = &box;
  for (int i = 0; i < 3; i++) d->grass_objs[0].instances.New().matrix = Matrix(Matrix3Identity, Vec(float(i), 0, 0));
  d->grass_objs[1].instances.New();
  for (int i = 0; i < 4; i++) {
    Data::ScatterInst& s = d->scatter.New();
    // The kinds alternate 0, 1, 0, 1, and a body was set for kind 0 alone, so the first and third
    // items get actors.
    s.kind = uint8_t(i & 1);
    s.pos = Vec(float(4 * i), 1, 2);
    s.angle = 0.5f;
    s.scale = 2;
  }
  ASSERT_EQ(PhysicsScope::actors(), 0);

  request({2, -1}, Game::AREA_FULL);
  // One for the terrain, one for the static object that has a body, three instances and two
  // scatter items: seven in all.
  EXPECT_EQ(PhysicsScope::actors(), 1 + 1 + 3 + 2);
  // The area's corner less the world's origin: (64 - 10, 0, -32 - 5) = (54, 0, -37). The scaled
  // object at (1, 2, 3) therefore ends up at (55, 2, -34).
  const Vec o(2 * 32 - 10, 0, -1 * 32 - 5);  // tile-relative: the area's corner
  ASSERT_TRUE(scaled.actor.is());
  Matrix m = scaled.actor.matrix();
  EXPECT_NEAR((m.pos - (Vec(1, 2, 3) + o)).length(), 0, 1e-4f);
  EXPECT_NEAR(m.x.length(), 1, 1e-5f) << "the scale goes to the shape, the pose is unit";
  EXPECT_NEAR(m.z.length(), 1, 1e-5f);
  EXPECT_EQ(scaled.actor.group(), 31);
  EXPECT_FALSE(scaled.actor.dynamic);
  ASSERT_TRUE(d->scatter[0].actor.is());
  EXPECT_FALSE(d->scatter[1].actor.is());
  Matrix sm = d->scatter[2].actor.matrix();
  EXPECT_NEAR((sm.pos - (Vec(8, 1, 2) + o)).length(), 0, 1e-4f);
  // The x axis is turned by 0.5 about the vertical. Its length stays 1 although the item has a
  // scale of 2, so the scale is not in the pose here either.
  EXPECT_NEAR(sm.x.x, std::cos(0.5f), 1e-5f);
  EXPECT_NEAR(sm.x.z, -std::sin(0.5f), 1e-5f);
  EXPECT_NEAR(d->actor.matrix().pos.x, o.x, 1e-4f);

  Events().clear();
  request({2, -1}, Game::AREA_LOADED);
  EXPECT_EQ(EventText(), "deactivating");
  EXPECT_EQ(PhysicsScope::actors(), 0) << "every actor the activation made is gone";
  EXPECT_FALSE(d->actor.is());
  for (Data::ScatterInst& s : d->scatter) EXPECT_FALSE(s.actor.is());

  // Activating again must give seven once more, not fourteen, so the removed actors leave nothing
  // behind in the data.
  request({2, -1}, Game::AREA_ACTIVE);
  EXPECT_EQ(PhysicsScope::actors(), 7);
  request({2, -1}, Game::AREA_UNLOADED);
  EXPECT_EQ(PhysicsScope::actors(), 0) << "unloading deletes the data and its actors";
}

// --- World objects through the streaming ---

constexpr UID ThingType(0x0A0B0C0D, 1, 2, 3);

// Saves its id and value, in the order load reads them back. The position is not saved, so a
// restored thing starts at zero until it is set again, and a value other than 0 tells a restored
// thing from a newly created one.
class Thing : public Game::WorldObject {
 public:
  Vec at = VecZero;
  int32_t value = 0;
  Vec pos() override { return at; }
  bool save(File& f) override {
    f.putUID(id);
    f.put(value);
    return f.ok;
  }
  bool load(File& f) override {
    id = f.getUID();
    f.get(value);
    return f.ok;
  }
};

class WorldStreamingObjects : public WorldStreaming {
 protected:
  void SetUp() override {
    // The base set-up comes first because it creates the manager that the lines below configure.
    WorldStreaming::SetUp();
    EnumElm elm = {};
    std::strcpy(elm.name, "OBJ_THING");
    elm.id = ThingType;
    types_.create(Str(u"ObjType"), CMemPtr<EnumElm>(&elm, 1));
    w().obj_type_enum = &types_;
    things_ = &w().registerObjectType<Thing>(0);
  }
  // An area file whose records are plain objects of the thing type.
  void writeThings(VecI2 xy, std::initializer_list<std::pair<uint32_t, bool>> records) {
    Data d;
    for (auto [n, constant] : records) {
      Data::AreaObj& r = d.objects.New();
      // thing(n) builds the same id from the number, so an object can be found by the n of its
      // record.
      r.id = UID(n, 0, 0, 9);
      r.obj.type = ThingType;
      r.obj.placement = 0;
      // The OVR flags mark type, placement and constancy as set by the record itself. OBJ_CONST
      // then gives the value of the last one, so a record that is not constant still states it.
      r.obj.flags = OBJ_OVR_TYPE | OBJ_OVR_PLACEMENT | OBJ_OVR_CONST | (constant ? OBJ_CONST : 0);
    }
    ASSERT_TRUE(Game::SaveAreaFile(d, Str(folder_.c_str()), xy));
  }
  Thing* thing(uint32_t n) { return things_->find(UID(n, 0, 0, 9)); }

  Enum types_;
  Map<UID, Thing>* things_ = nullptr;
};

TEST_F(WorldStreamingObjects, ObjectsLeaveWithTheirAreaAndComeBackUnderTheirIds) {
  writeThings({0, 0}, {{1, false}, {2, true}});
  w().update();
  ASSERT_EQ(things_->elms(), 2) << "both records became objects at the first activation";
  ASSERT_NE(thing(1), nullptr);
  EXPECT_EQ(thing(1)->area, at({0, 0}));
  EXPECT_EQ(thing(2)->constant & 1, 1);
  EXPECT_EQ(w().obj_created.elms(), 2);
  thing(1)->value = 5;
  // The middle of area (0, 0), which is 32 m wide, so neither object leaves its area before the
  // focus moves.
  thing(1)->at = Vec(16, 0, 16);
  thing(2)->at = Vec(16, 0, 16);

  // The focus leaves: the area unloads, saving only the plain object.
  w().setFocus({20, 0}).update();
  EXPECT_EQ(stateAt({0, 0}), Game::AREA_UNLOADED);
  EXPECT_EQ(things_->elms(), 0);
  EXPECT_EQ(w().obj_created.elms(), 0) << "destroyed objects leave obj_created";
  EXPECT_GT(at({0, 0})->saved_objects.size(), 0);

  // Back again: the constant record is created anew, the plain object restored.
  w().setFocus({0, 0}).update();
  ASSERT_EQ(things_->elms(), 2);
  ASSERT_NE(thing(1), nullptr);
  // A thing made anew from its record would have the value 0.
  EXPECT_EQ(thing(1)->value, 5) << "restored, not re-created from its record";
  EXPECT_NE(thing(2), nullptr);
  // The saved bytes are used up by the restore, so the same object cannot be brought back twice.
  EXPECT_EQ(at({0, 0})->saved_objects.size(), 0);
  EXPECT_EQ(at({0, 0})->objects.elms(), 2);

  // Walking out of the streamed areas: saved where it arrives, destroyed.
  uint64_t stamp = at({0, 0})->stamp;
  // x = 961 falls in area 30, far from the focus, so the object arrives where nothing is streamed.
  // The update must make that cell to have somewhere to keep the saved object.
  thing(1)->at = Vec(30 * 32 + 1, 0, 1);
  w().update();
  EXPECT_EQ(thing(1), nullptr);
  EXPECT_EQ(at({0, 0})->objects.elms(), 1);
  // Losing an object also counts as a change to the area it left.
  EXPECT_EQ(at({0, 0})->stamp, stamp + 1);
  ASSERT_NE(at({30, 0}), nullptr);
  EXPECT_GT(at({30, 0})->saved_objects.size(), 0);
  w().setFocus({30, 0}).update();
  ASSERT_NE(thing(1), nullptr);
  EXPECT_EQ(thing(1)->value, 5);
  EXPECT_EQ(thing(1)->area, at({30, 0}));
}

// --- Delete ---

TEST_F(WorldStreaming, DelSavesModifiedAreasAndReturnsToTheConstructedState) {
  writeArea({1, 0}, 1);
  VecI2 extra(9, 9);
  // The settings are moved away from their defaults first, so the checks after del show that they
  // really return.
  w().setExtraFocus(&extra, 1).setAreaSize(16).setProcedural(false, 3, 17).setFocus({1, 0});
  w().update();
  ASSERT_EQ(stateAt({1, 0}), Game::AREA_FULL);
  // A second source in memory, where the file has one, so the reload below tells whether the area
  // was written.
  at({1, 0})->data->embedded_sources.add(UID(7, 7, 7, 7));
  g_modified = true;
  // World-level content the application made: del frees all of it.
  w().lod_stages.setNum(2);
  // The map entry points into the stage array and does not own its mesh, while the array allocated
  // with new[] below passes to the manager.
  w().lod_stage_map.get(3)->mesh = &w().lod_stages[1].mesh;
  w().water.New();
  w().water_done = true;
  w().river_meshes = new MeshBase[2];
  w().decals.New();
  w().overlays.New();

  w().del();
  EXPECT_EQ(w().lod_stages.elms() + w().lod_stage_map.elms() + w().water.elms(), 0);
  EXPECT_FALSE(w().water_done);
  EXPECT_EQ(w().river_meshes, nullptr);
  EXPECT_EQ(w().decals.elms() + w().overlays.elms(), 0);
  EXPECT_FALSE(bool(w().environment));
  Data back;
  ASSERT_TRUE(Game::LoadAreaFile(back, Str(folder_.c_str()), {1, 0}));
  EXPECT_EQ(back.embedded_sources.elms(), 2) << "del unloads every area, saving the modified";
  EXPECT_EQ(w().grid.root(), nullptr);
  // A rectangle whose maximum lies below its minimum stands for no areas.
  EXPECT_EQ(w().grid.fastRect(), RectI(0, 0, -1, -1));
  EXPECT_EQ(w().areas_full.elms() + w().areas_active.elms() + w().areas_loaded.elms(), 0);
  EXPECT_EQ(w().rect_full, RectI(0, 0, -1, -1));
  EXPECT_EQ(w().rect_loaded, RectI(0, 0, -1, -1));
  EXPECT_FALSE(w().name.is());
  EXPECT_FALSE(w().path.is());
  EXPECT_FALSE(w().valid);
  EXPECT_EQ(w().focus, VecI2(0, 0));
  EXPECT_EQ(w().area_size, 32.0f);
  EXPECT_EQ(w().gen_resolution, 65);
  EXPECT_EQ(w().seed, 0);
  EXPECT_FALSE(w().procgen);
  EXPECT_EQ(w().image_area_cells, 1);

  // A second del does nothing; the manager streams a new world as before.
  Events().clear();
  w().del();
  EXPECT_EQ(EventText(), "");
  w().setWorld(Str(u"Again"), Str(folder_.c_str())).update();
  EXPECT_EQ(stateAt({1, 0}), Game::AREA_FULL);
  EXPECT_NE(at({1, 0})->data, nullptr);
}

// --- Procedural worlds ---

// Updates until no generation or navigation job is left (or `limit` updates).
int UpdateUntilSettled(WorldManager& w, int limit, const std::function<void()>& after_each = {}) {
  int n = 0;
  for (; n < limit; n++) {
    w.update();
    // The callback runs after each update and before the check for remaining work, so it also sees
    // the last one.
    if (after_each) after_each();
    bool busy;
    {
      // The lock is released before the sleep, so the worker threads can finish their jobs in the
      // meantime.
      RecursiveLockGuard hold(w.gen_lock);
      busy = w.gen_entries.elms() || w.path_entries.elms() || w.gen_queue.elms() || w.path_queue.elms();
    }
    if (!busy) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // A result equal to the limit means that work was still left, so callers compare it with the
  // limit they passed.
  return n;
}

int AreasWithData(const WorldManager& w) {
  int n = 0;
  // Loaded areas are left out, so the count covers just the active and full ones.
  for (const Memc<Area*>* list : {&w.areas_full, &w.areas_active})
    for (const Area* a : *list) n += a->data != nullptr;
  return n;
}

TEST_F(WorldStreaming, ProceduralAreasArriveAtMostEightAnUpdateAndAuthoredVoidNeverGenerates) {
  // The worker count has to be set before the first update starts any generation.
  ScopedEnv workers("OV_PROCGEN_THREADS", "12");
  writeArea({1, 1}, 0, true);
  // The changed range updates at once, which already queues the first jobs. Active reaches a
  // squared distance of 15, and 45 cells lie within it.
  w().setProcedural(true, 7, 9).setViewRange(0);  // range 2: 45 areas to bring up
  ASSERT_EQ(AreasWithData(w()), 1) << "only the authored area so far";

  // Twelve finished results: the next update takes eight, four wait.
  for (int i = 0; i < 20000; i++) {
    int done = 0;
    {
      RecursiveLockGuard hold(w().gen_lock);
      for (int e = 0; e < w().gen_entries.elms(); e++) done += w().gen_entries[e].done;
    }
    if (done == 12) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  w().update();
  EXPECT_EQ(AreasWithData(w()), 1 + 8);

  bool void_queued = false;
  int updates = UpdateUntilSettled(w(), 5000, [&] {
    RecursiveLockGuard hold(w().gen_lock);
    void_queued |= w().gen_entries.find(VecI2(1, 1)) != nullptr;
  });
  ASSERT_LT(updates, 5000);
  int up = 0;
  for (int y = -3; y <= 3; y++)
    for (int x = -3; x <= 3; x++) {
      int want = RadiusState(x * x + y * y, w());
      if (want < 2) continue;
      up++;
      EXPECT_EQ(stateAt({x, y}), want) << x << "," << y;
      ASSERT_NE(at({x, y})->data, nullptr) << x << "," << y;
    }
  EXPECT_EQ(up, 45);
  EXPECT_FALSE(void_queued) << "an authored-void area is never generated";
  EXPECT_TRUE(at({1, 1})->data->authored_void);
  EXPECT_FALSE(at({1, 1})->data->tile_relative) << "never replaced by generated data";
  EXPECT_TRUE(at({0, 0})->data->tile_relative);
}

// --- Saving at unload ---

TEST_F(WorldStreaming, AModifiedAreaIsWrittenBackAtUnloadUnlessReadOnly) {
  struct Case {
    bool modified, read_only, written;
  } cases[] = {{true, false, true}, {false, false, false}, {true, true, false}};
  for (const Case& c : cases) {
    // The file is written afresh for each case, since the first one leaves a second source in it.
    writeArea({4, 4}, 1);
    const std::vector<uint8_t> old = FileBytes(areaFile({4, 4}));
    g_modified = c.modified;
    w().setReadOnly(c.read_only);
    request({4, 4}, Game::AREA_FULL);
    ASSERT_NE(at({4, 4})->data, nullptr);
    // The change is in memory alone at this point: two sources after the reload mean it was
    // written, one means it was dropped.
    at({4, 4})->data->embedded_sources.add(UID(9, 9, 9, 9));
    request({4, 4}, Game::AREA_UNLOADED);

    Data back;
    ASSERT_TRUE(Game::LoadAreaFile(back, Str(folder_.c_str()), {4, 4}));
    EXPECT_EQ(back.embedded_sources.elms(), c.written ? 2 : 1) << c.modified << c.read_only;
    if (!c.written) {
      EXPECT_EQ(FileBytes(areaFile({4, 4})), old);
    }
    // No file with the "@new" suffix may be left beside the area, whether or not it was saved.
    EXPECT_FALSE(std::filesystem::exists(areaFile({4, 4}) + "@new"));
  }
}

TEST_F(WorldStreaming, AModifiedAreaWithoutAFolderIsCreatedThere) {
  // No file at first: the area starts without data; give it some, as a game would.
  w().setMode(Game::WORLD_MANUAL);
  request({-3, 8}, Game::AREA_FULL);
  Area& a = *at({-3, 8});
  // The area takes ownership of the data, and the unload below saves it and then deletes it.
  a.data = new CountingData(&a);
  a.data->embedded_sources.add(UID(1, 1, 1, 1));
  g_modified = true;
  request({-3, 8}, Game::AREA_UNLOADED);
  EXPECT_TRUE(std::filesystem::exists(areaFile({-3, 8})));
}

// --- Stamp ---

TEST_F(WorldStreaming, TheStampCountsUnloadsAndDeactivationsAndNeverReachesZero) {
  // The stamp starts at 1. Going from full to active leaves it alone, dropping to loaded makes it
  // 2 and unloading makes it 3. Loading without activation changes nothing, the unload after it
  // gives 4, and unloading an unloaded area keeps 4.
  writeArea({0, 0});
  w().setMode(Game::WORLD_MANUAL);
  struct Step {
    int request;
    uint64_t stamp;
  } steps[] = {{3, 1}, {2, 1}, {1, 2}, {3, 2}, {0, 3}, {4, 3}, {0, 4}, {0, 4}};
  for (const Step& s : steps) {
    request({0, 0}, s.request);
    EXPECT_EQ(at({0, 0})->stamp, s.stamp) << "after request " << s.request;
  }
  Area a;
  // One more than the largest value would wrap to 0, so the bump has to pass over it to 1.
  a.stamp = UINT64_MAX;
  a.bumpStamp();
  EXPECT_EQ(a.stamp, 1u);
}

// --- Paused cache removals ---

TEST_F(WorldStreaming, CacheRemovalsArePausedWhileAreasComeUp) {
  writeArea({0, 0});
  const _Cache* caches[] = {&MaterialCache(), &MeshCache(), &ObjectCache(), &PhysBodyCache(), &ImageCache()};
  w().update();
  // Each cache must be back at no holds after the update, or its removals would stay paused for
  // good.
  EXPECT_EQ(g_holds_seen, 1);
  for (const _Cache* c : caches) EXPECT_EQ(c->removalHolds(), 0) << c->cacheName();

  // Nothing left to bring up: no pause.
  writeArea({2, 0});
  request({2, 0}, Game::AREA_LOADED);  // no-op from 0
  w().update();
  // Cleared so that the value checked below must come from a new activation and not from the
  // earlier one.
  g_holds_seen = -1;
  // Stepping down to loaded keeps the data, so the next update runs the activation hook again
  // without reading the file.
  request({0, 0}, Game::AREA_LOADED);
  w().update();  // (0,0) comes back up: to_load 1
  EXPECT_EQ(g_holds_seen, 1);

  // With this set, the same activation runs without a hold on the caches.
  w().keep_cache_removals = true;
  request({0, 0}, Game::AREA_LOADED);
  w().update();
  EXPECT_EQ(g_holds_seen, 0);
}

// --- The cache key ---

TEST_F(WorldStreaming, TheCacheKeyFollowsEverythingGenerationReads) {
  auto key = [](WorldManager& w) {
    uint8_t k[16];
    Game::ProcCacheKey(w, k);
    return std::vector<uint8_t>(k, k + 16);
  };
  WorldManager base;
  base.setProcedural(true, 7, 17);
  const std::vector<uint8_t> k0 = key(base);
  WorldManager same;
  // The view range and the focus decide which areas are generated but not what is in them, so
  // cached areas stay usable when they change.
  same.setProcedural(true, 7, 17).setViewRange(400).setFocus({9, 9});
  EXPECT_EQ(key(same), k0) << "streaming settings are not part of it";
  EXPECT_NE(k0, std::vector<uint8_t>(16, 0));

  std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(root_);
  ASSERT_TRUE(WriteMaterialFile(Str("grass.mtrl"), MaterialFileData()));
  ASSERT_TRUE(WriteMaterialFile(Str("rock.mtrl"), MaterialFileData()));
  MaterialPtr grass, rock;
  ASSERT_TRUE(grass.get(Str("grass.mtrl")) && rock.get(Str("rock.mtrl")));
  struct Change {
    const char* what;
    void (*apply)(WorldManager& w, const MaterialPtr& grass, const MaterialPtr& rock);
  } changes[] = {
      {"seed", [](WorldManager& w, const MaterialPtr&, const MaterialPtr&) { w.setProcedural(true, 8, 17); }},
      {"resolution", [](WorldManager& w, const MaterialPtr&, const MaterialPtr&) { w.setProcedural(true, 7, 9); }},
      {"area size", [](WorldManager& w, const MaterialPtr&, const MaterialPtr&) { w.setAreaSize(48); }},
      {"a material", [](WorldManager& w, const MaterialPtr& g, const MaterialPtr&) { w.setGenMaterial(0, g); }},
      {"its slot", [](WorldManager& w, const MaterialPtr& g, const MaterialPtr&) { w.setGenMaterial(1, g); }},
      {"another", [](WorldManager& w, const MaterialPtr&, const MaterialPtr& r) { w.setGenMaterial(0, r); }},
  };
  std::vector<std::vector<uint8_t>> seen{k0};
  // Each change starts from the same set-up, and its key is compared with all keys before it. So
  // the changes must differ from one another too: the same material in slot 1 must not give the
  // key it gave in slot 0.
  for (const Change& c : changes) {
    WorldManager w;
    w.setProcedural(true, 7, 17);
    c.apply(w, grass, rock);
    std::vector<uint8_t> k = key(w);
    for (const std::vector<uint8_t>& other : seen) EXPECT_NE(k, other) << c.what;
    seen.push_back(k);
  }

  // setCache stores the key of the set-up as it is then.
  base.setCache(Str((root_ + "/Cache").c_str()), true, true);
  EXPECT_EQ(std::vector<uint8_t>(base.cache.key, base.cache.key + 16), k0);
  EXPECT_EQ(Compare(base.cache.folder.text(), (root_ + "/Cache/").c_str(), true), 0);
  EXPECT_TRUE(base.cache.enabled);
  EXPECT_TRUE(base.cache.read_only);
  // The materials are released before their cache is deleted, and the working folder is put back
  // last.
  grass.clear(), rock.clear();
  MaterialCache().del();
  std::filesystem::current_path(cwd);
}

// --- The render refresh ---

TEST_F(WorldStreaming, TheRenderersMeshRefreshReachesTheWorldsAreas) {
  // The refresh reaches the global world and not the fixture's own manager, so this one is set up
  // on the same folder and cleaned up by hand.
  Game::WorldManager& world = Game::World();
  world.new_area_data = &WorldManager::NewAreaData<CountingData>;
  world.setWorld(Str(u"Global"), Str(folder_.c_str())).setMode(Game::WORLD_MANUAL);
  writeArea({0, 0});
  writeArea({1, 0});
  File tmp;
  world.areaSetState(*world.grid.get({0, 0})->data(), Game::AREA_FULL, tmp);
  world.areaSetState(*world.grid.get({1, 0})->data(), Game::AREA_LOAD_ONLY, tmp);
  world.areaSetState(*world.grid.get({2, 0})->data(), Game::AREA_ACTIVE, tmp);  // no file, no data
  Events().clear();
  ResetMeshShaders();
  // The full area and the loaded one are told, each having data. The active one without a file is
  // passed over.
  EXPECT_EQ(EventText(), "refreshed refreshed");
  world.del();
  // The global world lives on after this test, so the usual factory is put back.
  world.new_area_data = &WorldManager::NewAreaData<Data>;
}

// --- Coverage limit ---

TEST(WorldCoverage, AViewRangePastTheStreamingLimitIsClampedAndLoggedOnce) {
  WorldManager w;
  ovtest::LogCapture log;
  w.setViewRange(64 * 32 - 70);  // trunc(62 + 0.0125 + 2.2) = 64: the last range taken as it is
  EXPECT_EQ(w.range, 64);
  EXPECT_EQ(log.text(), "");
  // 2048 / 32 + 2.2 truncates to 66, two past the limit.
  w.setViewRange(64 * 32);  // 66 would be
  EXPECT_EQ(w.range, 64);
  w.setViewRange(1e30f);
  EXPECT_EQ(w.range, 64);
  w.setViewRange(std::nanf(""));
  // The stored view range keeps the value asked for, here the one from the call before, while the
  // range in areas is what gets clamped.
  EXPECT_EQ(w.view_range, 1e30f) << "not a number: ignored";
  std::string text = log.text();
  EXPECT_NE(text.find("[World] view range 2048 m exceeds the streaming limit: clamped to 64 areas"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("[World]", 1), std::string::npos) << "logged once: " << text;
}

// Each update makes a cell for every area it walks: the range's square grown
// by 3 around each focus, whatever the view range asked.
TEST_F(WorldStreaming, AHugeViewRangeWalksOnlyTheClampedSquare) {
  // The extra focus is far enough away that the two squares cannot overlap, so their cells simply
  // add up.
  const VecI2 extra(1000, 0);
  w().setExtraFocus(&extra, 1);
  ovtest::LogCapture log;
  w().setViewRange(1e9f);  // updates at once
  w().setFocus({5, 5}).update();
  EXPECT_EQ(w().range, WorldManager::MaxViewRange);
  // With a limit of 64 the sides are 133 and 135, so the cell count must lie between 35378 and
  // 36450.
  const int side = 2 * (WorldManager::MaxViewRange + 2) + 1;  // what the state change walks
  const int ring = 2 * (WorldManager::MaxViewRange + 3) + 1;  // the preload ring's square
  EXPECT_GE(cellCount(), 2 * side * side);
  EXPECT_LE(cellCount(), 2 * ring * ring);
  // 64 areas out is 4096 squared, within the full radius of 64 * 65 = 4160.
  EXPECT_EQ(stateAt({5 + WorldManager::MaxViewRange, 5}), Game::AREA_FULL);
  EXPECT_EQ(stateAt({1000, WorldManager::MaxViewRange}), Game::AREA_FULL);
  const std::string text = log.text();
  EXPECT_NE(text.find("clamped to 64 areas"), std::string::npos) << text;
  EXPECT_EQ(text.find("[World]", 1), std::string::npos) << "logged once: " << text;
}

TEST_F(WorldStreaming, ARectanglePastTheCoverageLimitIsClamped) {
  w().setMode(Game::WORLD_RECTANGLE).setRectangle(RectI(-10, 0, 20000, 0));
  RectI bounds;
  ASSERT_TRUE(w().grid.bounds(bounds));
  // The lower corner is kept and the upper one pulled in, to a span of 16383: -10 + 16383 = 16373.
  EXPECT_EQ(bounds, RectI(-10, 0, 16373, 0));
  w().updateCoverage();
  EXPECT_EQ(w().rect_loaded, bounds);
}

TEST_F(WorldStreaming, ACoverageOf16384AreasEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // earlier tests leave worker pools running
  w().setMode(Game::WORLD_RECTANGLE);
  w().grid.get({0, 0});
  // Two cells are enough for a huge coverage, since it is the rectangle spanning the corners and
  // not the number of cells that counts.
  w().grid.get({16383, 2});
  w().updateCoverage();  // 16,383 is accepted
  EXPECT_EQ(w().rect_loaded, RectI(0, 0, 16383, 2));
  w().grid.get({16384, 0});
  // The four checks each match one part of the same message. Each runs in its own child process,
  // so the program ending there leaves this one free to go on.
  EXPECT_EXIT(w().updateCoverage(), ::testing::ExitedWithCode(255),
              "Loaded 'Game.Area' coverage exceeds allowed memory limits!");
  EXPECT_EXIT(w().updateCoverage(), ::testing::ExitedWithCode(255),
              "Min: 0, 0, Max: 16384, 2");
  EXPECT_EXIT(w().updateCoverage(), ::testing::ExitedWithCode(255), "Width: 16384, Height: 2");
  // Width and height are maximum less minimum, so the total is 16384 * 2 = 32768.
  EXPECT_EXIT(w().updateCoverage(), ::testing::ExitedWithCode(255), "Total Areas: 32768");
}

}  // namespace
