// ProcGen scheduling on a world manager whose fields the tests set: the
// switches (each in a fresh process, as they are read once), the pool size and
// its workers, nearest-first dispatch as far as workers are free, dropping
// what the focus has left, the update budget, navigation requests, waits,
// retries and finished builds, stopping, the pending cache writes, the log
// lines on the frame clock, the height hook's veto of the cache write, a
// cache body that went bad, and the streamed world written and read back.
//
// Workers are held by cache files with a "Hold" chunk, which the test data
// class waits in while its job reads it; a "Tick" chunk moves the frame
// clock, which the tests drive.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/env.h"
#include "engine/file/chunk.h"
#include "engine/file/file.h"
#include "engine/file/log.h"
#include "engine/image/image_type.h"
#include "engine/mesh/mesh_base.h"
#include "engine/mesh/mesh_flags.h"
#include "engine/misc/cpu.h"
#include "engine/misc/thread_event.h"
#include "engine/misc/time.h"
#include "engine/physics/phys_body.h"
#include "engine/physics/physics.h"
#include "engine/world/area_path.h"
#include "engine/world/heightmap.h"
#include "engine/world/path_mesh.h"
#include "engine/world/world_manager.h"
#include "tests/engine/world/pcac_bad_tail.h"

namespace {

using namespace OV;
using Game::Area;
using Game::WorldManager;
using Data = Area::Data;
using Bytes = std::vector<uint8_t>;

// --- The frame clock, driven by the tests ---
std::atomic<uint64_t> Ticks{1};
// One tick stands for a nanosecond, as the fixture's tick source says, so AdvanceMs adds a million
// ticks for each millisecond. The counter is atomic because jobs move it from worker threads when
// they read a "Tick" chunk.
uint64_t FakeTicks() { return Ticks.load(); }
void AdvanceMs(double ms) { Ticks += uint64_t(ms * 1e6); }

// --- Captured log lines ---
std::mutex LinesLock;
std::vector<std::string> Lines;
// Log lines can come from the workers as well as from the test, so the list is touched only under
// the lock. Line ends are cut off so that tests can compare whole lines.
void Capture(const Str& line) {
  std::string text = Str8(line).text();
  while (!text.empty() && text.back() == '\n') text.pop_back();
  std::lock_guard<std::mutex> hold(LinesLock);
  Lines.push_back(text);
}
// Returns a copy made under the lock, so a test can walk it while workers go on logging. Lines of
// other parts of the engine are left out by their prefix.
std::vector<std::string> ProcGenLines() {
  std::lock_guard<std::mutex> hold(LinesLock);
  std::vector<std::string> out;
  for (const std::string& l : Lines)
    if (l.rfind("[ProcGen]", 0) == 0) out.push_back(l);
  return out;
}

// --- The test data class ---
std::atomic<int> DataAlive{0};
ThreadEvent HoldGate(false);  // opened by the tests; jobs reading "Hold" wait for it
ThreadEvent BusyGate(false);  // holds the workers given BusyWorker calls

float DefaultTickMs = 0;  // what new test data writes as its "Tick"

// Puts a job under the test's control through the cache file. saveCustom writes the wishes as
// extra chunks, and they take effect when a job reads the file and meets them in unknownChunk. The
// constructor and destructor keep DataAlive, by which the fixture finds objects that were leaked.
class TestData : public Data {
 public:
  explicit TestData(Area* a = nullptr) : Data(a), tick_ms(DefaultTickMs) { DataAlive++; }
  ~TestData() override { DataAlive--; }
  float tick_ms;      // written as "Tick": reading it moves the clock
  bool hold = false;  // written as "Hold": reading it waits for HoldGate

  bool saveCustom(ChunkWriter& w) override {
    // "Tick" goes before "Hold", so a job that reads both has moved the clock before it starts to
    // wait. A tick of zero writes no chunk and leaves the clock alone.
    if (tick_ms > 0) w.beginChunk(u"Tick", 0)->put(tick_ms);
    if (hold) w.beginChunk(u"Hold", 0);
    return true;
  }
  void unknownChunk(File& f, const Str& name, uint32_t) override {
    std::string n = Str8(name).text();
    if (n == "Tick") {
      float ms = 0;
      f.get(ms);
      tick_ms = ms;
      AdvanceMs(ms);
    }
    if (n == "Hold") HoldGate.wait(10000);
  }
};

// A pool call that keeps a worker until BusyGate opens.
void BusyWorker(void*, void*, int) { BusyGate.wait(10000); }
// Each call occupies one worker until BusyGate opens. The calls go straight into the generation
// pool, so they count in its queued() number along with the real jobs.
void KeepWorkersBusy(WorldManager& w, int n) {
  for (int i = 0; i < n; i++) w.gen_pool.enqueue(nullptr, &BusyWorker);
}

Bytes ReadGenBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string GenUtf8(const Str& s) { return std::string(Str8(s).text()); }

// Runs a manager without its usual update loop: the tests fill its queues and entry tables or call
// single steps, and wait for the pool where they need results. Clock, log callback, gates and
// hooks are global, so SetUp and TearDown have to put them back for the next test.
class ProcGenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ov_procgen_XXXXXX";
    root_ = mkdtemp(tmpl);
    Time.setTickSource(&FakeTicks, 1e-9);
    // The TearDown of the test before left both gates open. Without the resets, jobs that should
    // be held would run straight through.
    HoldGate.reset();
    BusyGate.reset();
    {
      std::lock_guard<std::mutex> hold(LinesLock);
      Lines.clear();
    }
    LogCallback = &Capture;
    Physics.create(false);  // generation cooks collision parts
    w_ = std::make_unique<WorldManager>();
    // The manager makes its area data through this pointer, so every object a job fills is a
    // TestData, which is counted and understands the extra chunks.
    w_->new_area_data = &WorldManager::NewAreaData<TestData>;
    w_->cache.enabled = true;
    w_->cache.folder = Str((root_ + "/cache/").c_str());
    for (int i = 0; i < 16; i++) w_->cache.key[i] = uint8_t(i * 7);
  }
  void TearDown() override {
    // The gates open first, because stopProcGen waits for running jobs and a held one would keep
    // it waiting. The manager then goes before Physics, as its areas can own cooked collision
    // parts, and the count of live data is checked only when all owners are gone.
    HoldGate.signal();
    BusyGate.signal();
    w_->stopProcGen();
    w_.reset();
    Physics.del();
    DefaultTickMs = 0;
    Game::ProcHooks() = Game::ProcGenHooks();
    LogCallback = nullptr;
    std::filesystem::remove_all(root_);
    EXPECT_EQ(DataAlive.load(), 0) << "every data object is deleted once";
  }

  // get makes the grid cell when there is none, so naming an area is enough to create it, still
  // without data.
  Area& area(VecI2 xy) { return *w_->grid.get(xy)->data(); }

  // A cache file for the area: empty content, or one that holds its job.
  void cacheFile(VecI2 xy, bool hold = false, float tick_ms = 0) {
    // The file is written with the world's own layers and key, so a job for this area accepts it.
    // The explicit tick_ms replaces the default the constructor took. The write also counts in
    // files_written.
    TestData d;
    d.tile_relative = true;
    d.hold = hold;
    d.tick_ms = tick_ms;
    ASSERT_TRUE(Game::writeCache(w_->cache, xy, w_->layers, d));
  }

  // An area with data of its own (as a taken, generated area has).
  Area& areaWithData(VecI2 xy) {
    Area& a = area(xy);
    // The area owns this object: it outlives stopProcGen and is deleted along with the manager.
    if (!a.data) a.data = new TestData(&a);
    return a;
  }

  // Null when the area has no entry. No lock is taken here, so call it only when no job can be
  // changing the table, such as after waitIdle.
  Game::WorldManager::GenEntry* entry(VecI2 xy) { return w_->gen_entries.find(xy); }

  std::string root_;
  std::unique_ptr<WorldManager> w_;
};

// --- Switches, each read once per process: checked in fresh processes ---
class ProcGenSwitches : public ::testing::Test {
 protected:
  // In this style the test program is started anew for each statement. A plain fork would inherit
  // the switches the parent had already read, and the settings made in the statement would have no
  // effect.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ProcGenSwitches, LayersFollowTheCollisionOnlyPathAndWaterSwitches) {
  struct Case {
    const char* collision_only;
    const char* path;
    const char* water;
    int layers;
  };
  // Layers are bits: 15 is all of them, path off takes away 4 and water off takes away 8.
  // Collision only leaves 6, so together with path off it leaves 2. The value "0" leaves collision
  // only off, while "7" turns it on just as "1" does.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, 15}, {"1", nullptr, "0", 6}, {nullptr, "0", nullptr, 11},
      {"0", nullptr, nullptr, 15},     {"1", nullptr, nullptr, 6}, {nullptr, nullptr, "0", 7},
      {nullptr, "1", "1", 15},         {"7", "0", nullptr, 2},
  };
  for (const Case& c : cases) {
    // The child hands its layers back as the exit code. 100, which no case expects, reports that
    // the manager and ProcGenLayers disagree.
    EXPECT_EXIT(
        {
          ScopedEnv a("OV_PROCGEN_COLLISION_ONLY", c.collision_only);
          ScopedEnv b("OV_PROCGEN_PATH", c.path);
          ScopedEnv d("OV_PROCGEN_WATER", c.water);
          WorldManager w;
          _exit(w.layers == Game::ProcGenLayers() ? w.layers : 100);
        },
        ::testing::ExitedWithCode(c.layers), "")
        << (c.collision_only ? c.collision_only : "-") << " " << (c.path ? c.path : "-") << " "
        << (c.water ? c.water : "-");
  }
}

TEST_F(ProcGenSwitches, LoggingIsOnWhenTheSettingIsPresentWhateverItsValue) {
  struct Case {
    const char* value;
    double ms;
    bool logs;
  };
  // Without the setting the limit is strict and taken before rounding: 500 ms is silent and 500.4
  // ms is logged, though it would be printed as 500. With the setting, even as "0" or empty, a job
  // of 0 ms is logged.
  const Case cases[] = {
      {nullptr, 499, false}, {nullptr, 500, false}, {nullptr, 500.4, true}, {nullptr, 501, true},
      {"0", 1, true},        {"1", 0, true},        {"", 0, true},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          ScopedEnv log("OV_PROCGEN_LOG", c.value);
          _exit(Game::ProcGenLogs(c.ms) ? 1 : 0);
        },
        ::testing::ExitedWithCode(c.logs ? 1 : 0), "")
        << (c.value ? c.value : "(unset)") << " " << c.ms;
  }
}

TEST_F(ProcGenSwitches, ScatterSolidsAreCollectedUnlessScatterPhysicsIsZero) {
  struct Case {
    const char* value;
    int solids;
  };
  // "00" switches the solids off as well, so the value is read as a number and not compared with
  // the text "0".
  const Case cases[] = {{nullptr, 1}, {"0", 0}, {"1", 1}, {"00", 0}};
  // The data holds one instance of kind 0, whose body has one part, so the number of solids is 1
  // or 0 and can serve as the exit code.
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          ScopedEnv sp("OV_PROCGEN_SCATTER_PHYS", c.value);
          WorldManager w;
          PhysBody body;
          body.parts.setNum(1);
          w.scatter_phys[0] = &body;
          Data d;
          d.scatter.New().kind = 0;
          Memc<Game::ScatterSnap> solids;
          w.collectScatterSolids(d, solids);
          _exit(solids.elms());
        },
        ::testing::ExitedWithCode(c.solids), "")
        << (c.value ? c.value : "(unset)");
  }
}

// --- Pool size ---
TEST(ProcGenPool, SizeFromTheSettingOrTheHardwareThreads) {
  struct Case {
    int hardware;
    const char* setting;
    int workers;
  };
  // Without a setting the pool gets two workers fewer than there are hardware threads, but at
  // least one: 8 gives 6 and 3 gives 1. A setting is read as a number and also raised to at least
  // one, so "-4" and "x" give 1. The hardware does not cap it: "5" on 2 threads gives 5.
  const Case cases[] = {
      {8, nullptr, 6}, {2, nullptr, 1}, {3, nullptr, 1}, {4, nullptr, 2}, {1, nullptr, 1}, {16, nullptr, 14},
      {8, "0", 1},     {8, "-4", 1},    {8, "3", 3},     {2, "5", 5},     {8, "x", 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Game::ProcGenPoolSize(c.hardware, c.setting), c.workers)
        << c.hardware << " " << (c.setting ? c.setting : "(unset)");
}

// Linux lists the threads of a process as folders here, each with its name in the file comm. The
// set is empty when the folder cannot be opened, and it holds other threads' names too, so callers
// look for single names.
std::set<std::string> ThreadNames() {
  std::set<std::string> names;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return names;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string n;
    std::getline(comm, n);
    names.insert(n);
  }
  closedir(dir);
  return names;
}

TEST_F(ProcGenTest, ThePoolStartsAtTheFirstQueuedJobWithWorkersNamedProcGenAndAnIndex) {
  if (CPU.threads < 3) GTEST_SKIP() << "fewer than 3 hardware threads";
  ScopedEnv threads("OV_PROCGEN_THREADS", "3");
  EXPECT_FALSE(w_->gen_pool.created());
  w_->queueGeneration(area(VecI2(0, 0)), false);
  ASSERT_TRUE(w_->gen_pool.created());
  EXPECT_EQ(w_->gen_pool.workers(), 3);
  EXPECT_FALSE(w_->gen_pool.ordered());
  // Each worker names itself as it starts, in whatever order the system runs them.
  std::set<std::string> names;
  auto all_named = [&] { return names.count("ProcGen0") && names.count("ProcGen1") && names.count("ProcGen2"); };
  for (int i = 0; i < 400 && !all_named(); i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    names = ThreadNames();
  }
  for (const char* n : {"ProcGen0", "ProcGen1", "ProcGen2"}) EXPECT_EQ(names.count(n), 1u) << n;
  EXPECT_EQ(names.count("ProcGen3"), 0u);
  // Queued once: a second request for the area adds nothing.
  w_->queueGeneration(area(VecI2(0, 0)), false);
  EXPECT_EQ(w_->gen_queue.elms(), 1);
  EXPECT_EQ(w_->gen_entries.elms(), 1);
}

// --- Dispatch ---
TEST_F(ProcGenTest, FreeWorkersTakeTheNearestAreaJobsFirstAndNothingElse) {
  if (CPU.threads < 5) GTEST_SKIP() << "fewer than 5 hardware threads";
  // Creating the pool by hand fixes the number of workers, whatever the machine or the setting
  // would give.
  w_->gen_pool.create(false, 5, 0, "ProcGen");
  KeepWorkersBusy(*w_, 2);  // 3 workers left free
  // The squared distances from the focus at (0, 0) are 16, 1, 9, 8 and 0 in this order. The three
  // free workers must therefore get (0, 0), (1, 0) and (2, 2), while (0, 3) and (4, 0) stay
  // queued.
  const VecI2 jobs[] = {VecI2(4, 0), VecI2(1, 0), VecI2(0, 3), VecI2(2, 2), VecI2(0, 0)};
  for (VecI2 xy : jobs) {
    // The files hold their jobs, so no worker becomes free again before the counts below are
    // checked.
    cacheFile(xy, true);
    w_->queueGeneration(area(xy), false);
  }
  // Navigation jobs nearer than some area jobs still wait for them.
  for (VecI2 xy : {VecI2(0, 1), VecI2(1, 1)}) {
    areaWithData(xy);
    w_->requestNavMesh(xy, false);
  }
  ASSERT_EQ(w_->path_queue.elms(), 2);

  w_->dispatchJobs(true);
  EXPECT_EQ(w_->gen_queue.elms(), 2);
  EXPECT_EQ(w_->path_queue.elms(), 2);
  // The two busy calls and the three area jobs handed out.
  EXPECT_EQ(w_->gen_pool.queued(), 5);

  // Both gates have to open before waitIdle, which would otherwise wait for jobs that cannot end.
  HoldGate.signal();
  BusyGate.signal();
  w_->gen_pool.waitIdle();
  for (VecI2 xy : {VecI2(0, 0), VecI2(1, 0), VecI2(2, 2)}) {
    ASSERT_NE(entry(xy), nullptr);
    EXPECT_TRUE(entry(xy)->done) << xy.x << "," << xy.y;
    EXPECT_TRUE(entry(xy)->from_cache);
  }
  // The workers are free again by now, yet these two have not run: jobs move from the queue to the
  // pool only in dispatchJobs, not when a worker finishes.
  for (VecI2 xy : {VecI2(0, 3), VecI2(4, 0)}) {
    ASSERT_NE(entry(xy), nullptr);
    EXPECT_FALSE(entry(xy)->done) << xy.x << "," << xy.y;
  }
}

TEST_F(ProcGenTest, NoFreeWorkerHandsNothingOut) {
  w_->gen_pool.create(false, 1, 0, "ProcGen");
  KeepWorkersBusy(*w_, 1);
  w_->queueGeneration(area(VecI2(0, 0)), false);
  w_->dispatchJobs(true);
  EXPECT_EQ(w_->gen_queue.elms(), 1);
  // The one call counted is the busy one; the area job never reached the pool.
  EXPECT_EQ(w_->gen_pool.queued(), 1);
}

TEST_F(ProcGenTest, QueuedJobsTheFocusHasLeftAreDroppedWithTheirData) {
  struct Case {
    Game::WorldMode mode;
    bool prune;
    int left;  // of a near and a far job
  };
  // The manual mode wants no area by itself, so both jobs go. The rectangle mode wants every area
  // here, so both stay. Without pruning the distance makes no difference.
  const Case cases[] = {
      {Game::WORLD_RADIUS, true, 1},
      {Game::WORLD_RADIUS, false, 2},
      {Game::WORLD_MANUAL, true, 0},
      {Game::WORLD_RECTANGLE, true, 2},
  };
  w_->gen_pool.create(false, 0, 0, "ProcGen");  // no workers: nothing is handed out
  // The cases below rest on this squared range: 7 * 7 + 3 * 3 = 58 lies inside it and 8 * 8 = 64
  // is just outside.
  ASSERT_EQ(w_->range_loaded2, 63);
  for (const Case& c : cases) {
    w_->mode = c.mode;
    w_->queueGeneration(area(VecI2(7, 3)), false);  // d = 58: within the loaded range
    w_->queueGeneration(area(VecI2(8, 0)), false);  // d = 64: beyond it
    // Taken after both requests, as each queued entry already owns a data object.
    int alive = DataAlive.load();
    w_->dispatchJobs(c.prune);
    EXPECT_EQ(w_->gen_queue.elms(), c.left) << c.mode << " " << c.prune;
    EXPECT_EQ(w_->gen_entries.elms(), c.left) << c.mode << " " << c.prune;
    EXPECT_EQ(DataAlive.load(), alive - (2 - c.left)) << "dropped entries' data deleted";
    if (c.left == 1) {
      EXPECT_NE(entry(VecI2(7, 3)), nullptr);
    }
    // Clears what is left, so that the next case starts with empty tables and its requests are not
    // taken for repeats.
    w_->stopProcGen();
  }
}

TEST_F(ProcGenTest, AnotherFocusKeepsItsAreasWanted) {
  w_->focus = VecI2(0, 0);
  w_->focus_extra.add(VecI2(100, 0));
  // Near the second focus only: 5 * 5 + 3 * 3 = 34 from (100, 0). One focus in range is enough,
  // whatever the distance to the others.
  EXPECT_TRUE(w_->wanted(VecI2(105, 3)));
  EXPECT_TRUE(w_->wanted(VecI2(7, 3)));
  EXPECT_FALSE(w_->wanted(VecI2(50, 0)));
  // 46341 squared is 2147488281, just past the largest 32-bit signed value, 2147483647. Wrapped,
  // it would be negative and pass as less than 63.
  EXPECT_FALSE(w_->wanted(VecI2(46341, 0))) << "a squared distance past 2^31 must not wrap into range";
  w_->mode = Game::WORLD_RECTANGLE;
  EXPECT_TRUE(w_->wanted(VecI2(50, 0)));
  w_->mode = Game::WORLD_MANUAL;
  EXPECT_FALSE(w_->wanted(VecI2(0, 0)));
}

// --- Results ---
TEST_F(ProcGenTest, AnUpdateTakesAtMostItsBudgetAndTheRestWait) {
  for (int i = 0; i < 12; i++) {
    // The entries are filled in by hand as finished results, with every third marked as read from
    // the cache, so no pool is needed and the order of taking is fixed.
    Game::WorldManager::GenEntry& e = *w_->gen_entries.get(VecI2(i % 4, i / 4));
    e = Game::WorldManager::GenEntry{new TestData, true, i % 3 == 0};
  }
  auto take_all = [&] {
    int taken = 0;
    for (int i = 0; i < 12; i++) {
      bool from_cache = false;
      // Null also means that the budget is used up, so in the first round the last four of the
      // twelve calls get nothing although their results are ready.
      Data* d = w_->takeGenerated(VecI2(i % 4, i / 4), from_cache);
      if (!d) continue;
      EXPECT_EQ(from_cache, i % 3 == 0) << i;
      taken++;
      // A taken result belongs to the caller and its entry is gone, so nobody else would delete
      // it.
      delete d;
    }
    return taken;
  };
  // Each result taken costs one from the budget. It starts at 8, so the first round takes 8 of the
  // 12 and the second the other 4.
  w_->gen_budget = WorldManager::GenBudget;
  EXPECT_EQ(take_all(), 8);
  EXPECT_EQ(w_->gen_budget, 0);
  EXPECT_EQ(w_->gen_entries.elms(), 4);
  w_->gen_budget = WorldManager::GenBudget;  // the next update
  EXPECT_EQ(take_all(), 4);
  EXPECT_EQ(w_->gen_entries.elms(), 0);
}

TEST_F(ProcGenTest, AResultNotReadyIsLeftForALaterUpdate) {
  *w_->gen_entries.get(VecI2(2, 2)) = Game::WorldManager::GenEntry{new TestData, false, false};
  w_->gen_budget = 8;
  // Starts as true, so the check further down shows that a successful take writes the flag itself.
  bool from_cache = true;
  EXPECT_EQ(w_->takeGenerated(VecI2(2, 2), from_cache), nullptr);
  EXPECT_EQ(w_->takeGenerated(VecI2(3, 3), from_cache), nullptr) << "never requested";
  // Neither an unfinished nor an unknown area uses up budget, so waiting areas cannot starve those
  // that are ready.
  EXPECT_EQ(w_->gen_budget, 8);
  ASSERT_NE(entry(VecI2(2, 2)), nullptr);
  entry(VecI2(2, 2))->done = true;
  Data* d = w_->takeGenerated(VecI2(2, 2), from_cache);
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(from_cache);
  EXPECT_EQ(w_->gen_budget, 7);
  delete d;
}

TEST_F(ProcGenTest, FinishedResultsNoLongerWantedAreDropped) {
  struct Case {
    Game::WorldMode mode;
    bool near_done_kept, far_done_kept;
  };
  // The squared distances are 2 for (1, 1) and 400 for (20, 0), against a loaded range of 63. The
  // radius mode therefore keeps only the near one, the manual mode neither and the rectangle mode
  // both.
  const Case cases[] = {
      {Game::WORLD_RADIUS, true, false},
      {Game::WORLD_MANUAL, false, false},
      {Game::WORLD_RECTANGLE, true, true},
  };
  for (const Case& c : cases) {
    w_->mode = c.mode;
    *w_->gen_entries.get(VecI2(1, 1)) = Game::WorldManager::GenEntry{new TestData, true, false};
    *w_->gen_entries.get(VecI2(20, 0)) = Game::WorldManager::GenEntry{new TestData, true, false};
    *w_->gen_entries.get(VecI2(21, 0)) = Game::WorldManager::GenEntry{new TestData, false, false};  // running
    // Only finished entries may go. The entry of a running job stays even when its area is no
    // longer wanted, because the job has yet to deliver into it; once it is done, a later prune
    // can drop it.
    w_->pruneGenerated();
    EXPECT_EQ(entry(VecI2(1, 1)) != nullptr, c.near_done_kept) << c.mode;
    EXPECT_EQ(entry(VecI2(20, 0)) != nullptr, c.far_done_kept) << c.mode;
    EXPECT_NE(entry(VecI2(21, 0)), nullptr) << "still being generated";
    // Each entry owns exactly one data object, so equal counts mean that dropped results were
    // deleted and kept ones were not.
    EXPECT_EQ(DataAlive.load(), w_->gen_entries.elms());
    w_->stopProcGen();
  }
}

// --- Log lines ---
TEST(ProcGenLog, LinesAreBuiltExactly) {
  struct Case {
    std::string line, expected;
  };
  const Case cases[] = {
      {GenUtf8(Game::ProcGenAreaLine(VecI2(3, -2), false, 501, 0)), "[ProcGen] area 3,-2 built in 501 ms (thread 0)"},
      {GenUtf8(Game::ProcGenAreaLine(VecI2(-1, 70), true, 12.5, 4)),
       "[ProcGen] area -1,70 cache-loaded in 13 ms (thread 4)"},
      {GenUtf8(Game::ProcGenAreaLine(VecI2(0, 0), false, 0.49, 1)), "[ProcGen] area 0,0 built in 0 ms (thread 1)"},
      {GenUtf8(Game::ProcGenAreaLine(VecI2(0, 0), false, 2.5, 1)), "[ProcGen] area 0,0 built in 3 ms (thread 1)"},
      {GenUtf8(Game::ProcGenNavLine(VecI2(1, 2), 7.2, 3, 0, 0.75f, 0, 0)), "[ProcGen] navmesh 1,2 built in 7 ms (thread 3)"},
      {GenUtf8(Game::ProcGenNavLine(VecI2(1, 2), 600, 0, 12, 0.75f, 0, 0)),
       "[ProcGen] navmesh 1,2 built in 600 ms (thread 0, app geometry 12 faces, cell 0.750 m)"},
      {GenUtf8(Game::ProcGenNavLine(VecI2(-4, 0), 9, 2, 0, 0.75f, 4, 48)),
       "[ProcGen] navmesh -4,0 built in 9 ms (thread 2, scatter 4 solids/48 faces)"},
      {GenUtf8(Game::ProcGenNavLine(VecI2(5, 5), 1, 1, 3, 0.3333f, 2, 0)),
       "[ProcGen] navmesh 5,5 built in 1 ms (thread 1, app geometry 3 faces, cell 0.333 m, scatter 2 solids/0 faces)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.line, c.expected);
}

TEST_F(ProcGenTest, AJobsLineIsWrittenOnlyWhenItTookOver500Ms) {
  // With the setting present the 499 ms job would write a line too, and the count would be wrong.
  if (Game::ProcGenLogAlways()) GTEST_SKIP() << "OV_PROCGEN_LOG is set";
  w_->gen_pool.create(false, 1, 0, "ProcGen");
  // The clock moves only when these files are read, so each job takes exactly the time its file
  // names.
  cacheFile(VecI2(3, -2), false, 499);
  cacheFile(VecI2(4, -2), false, 501);
  w_->queueGeneration(area(VecI2(3, -2)), false);
  w_->queueGeneration(area(VecI2(4, -2)), false);
  w_->dispatchJobs(true);
  w_->gen_pool.waitIdle();
  // With one worker each dispatch hands out one job, so the second job needs a second call after
  // the first is done. The two never overlap, and neither sees the other's clock step.
  w_->dispatchJobs(true);
  w_->gen_pool.waitIdle();
  std::vector<std::string> lines = ProcGenLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "[ProcGen] area 4,-2 cache-loaded in 501 ms (thread 0)");
}

// A height hook that changes nothing, but the first call moves the clock.
float SlowIdentity(float, float, float h) {
  // The flag is shared by all calls and never cleared, so the clock moves once in the whole
  // process however many samples pass through. It is atomic because the hook is called from a
  // worker thread.
  static std::atomic<bool> moved{false};
  if (!moved.exchange(true)) AdvanceMs(501);
  return h;
}

TEST_F(ProcGenTest, ASlowGenerationWritesItsBuiltLine) {
  if (Game::ProcGenLogAlways()) GTEST_SKIP() << "OV_PROCGEN_LOG is set";
  w_->gen_pool.create(false, 1, 0, "ProcGen");
  w_->gen_resolution = 9;
  // Without the path layer no navigation build follows, which leaves the area's own line as the
  // only one to check.
  w_->layers = Game::PROC_LAYER_MESH | Game::PROC_LAYER_PHYSICS;
  Game::ProcHooks().height = &SlowIdentity;
  w_->queueGeneration(area(VecI2(3, -2)), false);
  w_->dispatchJobs(true);
  w_->gen_pool.waitIdle();
  std::vector<std::string> lines = ProcGenLines();
  ASSERT_EQ(lines.size(), 1u);
  // The time is the single step made by the hook, since nothing else moves the clock while the job
  // runs.
  EXPECT_EQ(lines[0], "[ProcGen] area 3,-2 built in 501 ms (thread 0)");
  ASSERT_NE(entry(VecI2(3, -2)), nullptr);
  EXPECT_TRUE(entry(VecI2(3, -2))->done);
  EXPECT_FALSE(entry(VecI2(3, -2))->from_cache);
}

// --- Generation and the cache ---
float Identity(float, float, float h) { return h; }
float OneMetreUp(float, float, float h) { return h + 1; }
// Hooks get world coordinates. Areas are 32 wide, so 64 and 32 name the first corner of area (2,
// 1), the one the test generates, and a single sample of its 9 x 9 is raised.
float OneCornerUp(float x, float z, float h) { return x == 32 * 2 && z == 32 * 1 ? h + 1 : h; }

TEST_F(ProcGenTest, AHeightHookThatChangesAnySampleKeepsTheAreaOutOfTheCache) {
  struct Case {
    const char* what;
    Game::ProcHeightFunc hook;
    bool written;
  };
  const Case cases[] = {
      {"no hook", nullptr, true},
      {"unchanged", &Identity, true},
      {"+1 m everywhere", &OneMetreUp, false},
      {"+1 m at the first corner", &OneCornerUp, false},
  };
  w_->gen_pool.create(false, 2, 0, "ProcGen");
  w_->gen_resolution = 9;
  w_->layers = Game::PROC_LAYER_MESH | Game::PROC_LAYER_PHYSICS;
  for (const Case& c : cases) {
    Game::ProcHooks().height = c.hook;
    VecI2 xy(2, 1);
    std::filesystem::remove_all(root_ + "/cache");
    int before = w_->cache.files_written;
    w_->queueGeneration(area(xy), false);
    w_->dispatchJobs(true);
    w_->gen_pool.waitIdle();
    ASSERT_NE(entry(xy), nullptr) << c.what;
    EXPECT_TRUE(entry(xy)->done) << c.what;
    EXPECT_EQ(std::filesystem::exists(GenUtf8(Game::cacheFileName(w_->cache, xy))), c.written) << c.what;
    EXPECT_EQ(w_->cache.files_written - before, c.written ? 1 : 0) << c.what;
    w_->stopProcGen();
  }
}

TEST_F(ProcGenTest, WithThePathLayerTheJobLeavesTheFileForLater) {
  w_->gen_pool.create(false, 1, 0, "ProcGen");
  w_->gen_resolution = 9;
  // 7 includes the path bit, 4. The cell is built by a later job, and a file written now would
  // lack it, so the write is left to the pending list and flushCacheWrites.
  w_->layers = 7;
  w_->queueGeneration(area(VecI2(0, 0)), false);
  w_->dispatchJobs(true);
  w_->gen_pool.waitIdle();
  ASSERT_TRUE(entry(VecI2(0, 0)) && entry(VecI2(0, 0))->done);
  EXPECT_EQ(w_->cache.files_written, 0);
}

// A file whose last chunk goes bad after 3 objects were read into the data.
Bytes GenBadTailFile(const Game::ProcCache& cache, int32_t layers) {
  TestData d;
  d.tile_relative = true;
  for (uint32_t i = 0; i < 3; i++) d.objects.New().id = UID(1, i, 0, 0);
  return pcac::WithBadTail(cache, layers, d);
}

TEST_F(ProcGenTest, AfterACacheBodyThatWentBadTheAreaIsGeneratedIntoAFreshObject) {
  w_->gen_pool.create(false, 1, 0, "ProcGen");
  w_->gen_resolution = 9;
  w_->layers = Game::PROC_LAYER_MESH | Game::PROC_LAYER_PHYSICS;
  VecI2 xy(1, 2);
  Bytes bad = GenBadTailFile(w_->cache, w_->layers);
  std::string path = GenUtf8(Game::cacheFileName(w_->cache, xy));
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bad.data()), std::streamsize(bad.size()));

  // The same area generated from nothing, for comparison.
  TestData fresh;
  HeightmapScratch scratch;
  ASSERT_TRUE(Game::generateArea(w_->area_size, fresh, w_->seed, xy, 9, w_->gen_materials, w_->layers, scratch,
                                 nullptr));

  w_->queueGeneration(area(xy), false);
  w_->dispatchJobs(true);
  w_->gen_pool.waitIdle();
  ASSERT_NE(entry(xy), nullptr);
  ASSERT_TRUE(entry(xy)->done);
  EXPECT_FALSE(entry(xy)->from_cache);
  Data& got = *entry(xy)->data;
  EXPECT_EQ(got.objects.elms(), 0) << "nothing of the bad file is left";
  EXPECT_EQ(got.phys.parts.elms(), fresh.phys.parts.elms());
  EXPECT_EQ(got.meshes.meshes.elms(), fresh.meshes.meshes.elms());
  EXPECT_EQ(got.materials.elms(), fresh.materials.elms());
  EXPECT_EQ(got.scatter.elms(), fresh.scatter.elms());
  EXPECT_EQ(got.area, &area(xy));
  // The generated area replaced the bad file.
  Data back;
  EXPECT_TRUE(Game::readCache(w_->cache, xy, w_->layers, back));
}

TEST_F(ProcGenTest, AStaleOrLackingFileIsGeneratedAgainAndReplaced) {
  struct Case {
    const char* what;
    int at;         // byte changed in a good file, -1 none
    uint8_t value;
    int32_t stored;  // the file's layers
  };
  const Case cases[] = {
      {"version 9", 4, 9, 3},
      {"another key", 8, 0xEE, 3},
      {"without the physics layer", -1, 0, 1},
  };
  w_->gen_pool.create(false, 1, 0, "ProcGen");
  w_->gen_resolution = 9;
  w_->layers = Game::PROC_LAYER_MESH | Game::PROC_LAYER_PHYSICS;
  const VecI2 xy(-1, 70);
  w_->focus = xy;
  const std::string path = GenUtf8(Game::cacheFileName(w_->cache, xy));
  for (const Case& c : cases) {
    TestData old;
    old.tile_relative = true;
    ASSERT_TRUE(Game::writeCache(w_->cache, xy, c.stored, old));
    Bytes b = ReadGenBytes(path);
    if (c.at >= 0) b[size_t(c.at)] = c.value;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    w_->queueGeneration(area(xy), false);
    w_->dispatchJobs(true);
    w_->gen_pool.waitIdle();
    ASSERT_TRUE(entry(xy) && entry(xy)->done) << c.what;
    EXPECT_FALSE(entry(xy)->from_cache) << c.what;
    Bytes now = ReadGenBytes(path);
    ASSERT_GT(now.size(), 28u) << c.what;
    EXPECT_EQ(now[4], 10) << c.what;
    EXPECT_EQ(now[24], 3) << c.what;
    EXPECT_EQ(std::memcmp(now.data() + 8, w_->cache.key, 16), 0) << c.what;
    TestData back;
    EXPECT_TRUE(Game::readCache(w_->cache, xy, w_->layers, back)) << c.what;
    EXPECT_EQ(back.height.w(), 9) << c.what << ": the generated heights";
    w_->stopProcGen();
  }
}

TEST_F(ProcGenTest, AGeneratedAreasFileCutAtAnyOffsetIsRefused) {
  TestData d;
  HeightmapScratch scratch;
  const VecI2 xy(2, -3);
  // Generated with layers 3 and given its cell by hand below, so that writing it with layers 7
  // makes a file with real meshes, collision parts and navigation.
  ASSERT_TRUE(Game::generateArea(32, d, 7, xy, 9, w_->gen_materials, 3, scratch, nullptr));
  // Empty inputs: neither application geometry nor scatter solids take part, so the cell comes
  // from the area's ground alone.
  MeshBase none;
  Memc<Game::ScatterSnap> solids;
  PathSettings settings;
  settings.setCellSize(0.75f);
  int32_t faces = 0;
  d.nav_cell = Game::buildNavCell(7, xy, 9, none, solids, settings, faces, 32);
  ASSERT_NE(d.nav_cell, nullptr);
  File f;
  f.openWriteMemBlocks(65536);
  ASSERT_TRUE(Game::writeCacheFile(w_->cache, 7, d, f));
  Bytes b(size_t(f.size()));
  // The file stands at its end after writing and has to go back to the start before the bytes are
  // copied out.
  f.pos(0);
  f.get(b.data(), int(b.size()));
  for (size_t cut = 0; cut < b.size(); cut++) {
    // Each cut is a view of the first bytes of one buffer, so trying every length needs no disk
    // writes. A refusal must come before the body is read, as for files in the folder.
    File in(b.data(), int(cut));
    TestData back;
    bool body_read = true;
    ASSERT_FALSE(Game::readCacheFile(w_->cache, in, 7, back, &body_read)) << cut << " of " << b.size();
    ASSERT_FALSE(body_read) << cut;
  }
  File whole(b.data(), int(b.size()));
  TestData back;
  ASSERT_TRUE(Game::readCacheFile(w_->cache, whole, 7, back));
  EXPECT_EQ(back.phys.parts.elms(), d.phys.parts.elms());
  EXPECT_NE(back.nav_cell, nullptr);
}

TEST_F(ProcGenTest, SkipCacheGeneratesEvenWithAGoodFile) {
  w_->gen_pool.create(false, 1, 0, "ProcGen");
  w_->gen_resolution = 9;
  w_->layers = Game::PROC_LAYER_PHYSICS;
  // The cached file is valid but holds no collision parts, so the parts counted at the end prove
  // that the area was generated and the file passed over.
  cacheFile(VecI2(0, 0));
  w_->queueGeneration(area(VecI2(0, 0)), true);
  w_->dispatchJobs(true);
  w_->gen_pool.waitIdle();
  ASSERT_TRUE(entry(VecI2(0, 0)) && entry(VecI2(0, 0))->done);
  EXPECT_FALSE(entry(VecI2(0, 0))->from_cache);
  EXPECT_GT(entry(VecI2(0, 0))->data->phys.parts.elms(), 0);
}

// --- Navigation ---
TEST_F(ProcGenTest, ANavigationRequestQueuesAJobOnlyWhenTheAreaNeedsOne) {
  // No area or no data: only a wait is forgotten.
  *w_->path_waits.get(VecI2(9, 9)) = Game::WorldManager::PathWait{1, 0};
  w_->requestNavMesh(VecI2(9, 9), true);
  EXPECT_EQ(w_->path_waits.elms(), 0);
  EXPECT_EQ(w_->path_queue.elms(), 0);
  // Creates the area without data, the second way in which there is nothing to build for.
  area(VecI2(8, 8));
  w_->requestNavMesh(VecI2(8, 8), true);
  EXPECT_EQ(w_->path_queue.elms(), 0);

  // An area that brought its cell along needs none unless forced.
  Area& a = areaWithData(VecI2(1, 0));
  // An empty mesh will do, as the request looks only at whether a cell is there.
  NewPathMesh(a.data->nav_cell);
  w_->requestNavMesh(a.xy, false);
  EXPECT_EQ(w_->path_queue.elms(), 0);
  w_->requestNavMesh(a.xy, true);
  ASSERT_EQ(w_->path_queue.elms(), 1);
  ASSERT_NE(w_->path_entries.find(a.xy), nullptr);
  EXPECT_FALSE(w_->path_entries.find(a.xy)->again);

  // A build already under way: force asks for one more, nothing is queued.
  w_->requestNavMesh(a.xy, false);
  // An unforced request is already met by the running build, so it leaves no mark. Only force sets
  // again, since the caller may have changed something the build has not seen.
  EXPECT_FALSE(w_->path_entries.find(a.xy)->again);
  w_->requestNavMesh(a.xy, true);
  EXPECT_TRUE(w_->path_entries.find(a.xy)->again);
  EXPECT_EQ(w_->path_queue.elms(), 1);

  // No cell yet: a job.
  w_->requestNavMesh(areaWithData(VecI2(2, 0)).xy, false);
  EXPECT_EQ(w_->path_queue.elms(), 2);
}

// The hook is a plain function and cannot capture the test's variables, so it reports its calls
// and takes its answer through this global. The -1 tells a hook that was never called from one
// called with a wait of 0.
struct GeometryCalls {
  int calls = 0;
  double waited = -1;
  bool ready = false;
};
GeometryCalls Geometry;
// Returning false means the application is not ready, and the area goes on waiting. Returning true
// adds whatever was put in the mesh to the build, here three vertices and one triangle. The
// settings arrive with their defaults filled in, which the hook checks.
bool NavGeometry(VecI2, MeshBase& m, PathSettings& s, float area_size, double waited) {
  Geometry.calls++;
  Geometry.waited = waited;
  EXPECT_EQ(area_size, 32.0f);
  EXPECT_FLOAT_EQ(s.cell_size, 0.75f);
  EXPECT_FLOAT_EQ(s.cell_height, 0.25f);
  if (!Geometry.ready) return false;
  m.create(3, 0, 1, 0, MESH_VTX_POSITION | MESH_TRI_INDEX);
  return true;
}

TEST_F(ProcGenTest, AnAreaWaitsForTheApplicationsGeometryAndThenBuildsWithIt) {
  Geometry = GeometryCalls();
  Game::ProcHooks().nav_geometry = &NavGeometry;
  Area& a = areaWithData(VecI2(0, 1));
  w_->requestNavMesh(a.xy, false);
  ASSERT_NE(w_->path_waits.find(a.xy), nullptr);
  // The time of the first request. Asking again must not move it, or the hook would never see the
  // wait grow.
  double since = w_->path_waits.find(a.xy)->since;
  EXPECT_EQ(Geometry.waited, 0);
  EXPECT_EQ(w_->path_queue.elms(), 0);

  AdvanceMs(2000);
  w_->requestNavMesh(a.xy, true);
  EXPECT_NEAR(Geometry.waited, 2.0, 1e-9);
  EXPECT_EQ(w_->path_waits.find(a.xy)->since, since);
  // A forced request that has to wait leaves its force in the wait, so it is still forced when the
  // manager asks again by itself.
  EXPECT_EQ(w_->path_waits.find(a.xy)->force & 1, 1);

  Geometry.ready = true;
  AdvanceMs(1000);
  w_->updateNavMeshes();  // the waits are asked again, with their force
  // Seconds since the first request: 2 and then 1 more.
  EXPECT_NEAR(Geometry.waited, 3.0, 1e-9);
  EXPECT_EQ(w_->path_waits.elms(), 0);
  ASSERT_EQ(w_->path_queue.elms(), 1);
  ASSERT_NE(w_->path_entries.find(a.xy), nullptr);
  EXPECT_TRUE(w_->path_entries.find(a.xy)->app_geometry);
}

TEST_F(ProcGenTest, FinishedCellsReplaceTheAreasCellAndAnotherBuildFollowsWhenAsked) {
  Area& a = areaWithData(VecI2(3, 0));
  NewPathMesh(a.data->nav_cell);
  // Both areas wait to be written. Only (3, 0) gets a cell made with the application's geometry,
  // so only it must leave the list.
  w_->cache_pending.add(VecI2(3, 0));
  w_->cache_pending.add(VecI2(4, 0));
  PathMesh* built = nullptr;
  NewPathMesh(built);
  *w_->path_entries.get(VecI2(3, 0)) = Game::WorldManager::PathEntry{built, true, true, true};
  PathMesh* orphan = nullptr;
  NewPathMesh(orphan);
  *w_->path_entries.get(VecI2(5, 5)) = Game::WorldManager::PathEntry{orphan, true, false, false};  // no area
  *w_->path_entries.get(VecI2(6, 6)) = Game::WorldManager::PathEntry{nullptr, false, false, false};  // building

  w_->updateNavMeshes();
  // The same pointer: the area takes over the built mesh rather than a copy of it, and the empty
  // cell it had is replaced.
  EXPECT_EQ(a.data->nav_cell, built);
  ASSERT_EQ(w_->cache_pending.elms(), 1) << "a cell with the application's geometry is not cached";
  EXPECT_EQ(w_->cache_pending[0], VecI2(4, 0));
  // Its area does not exist, so the finished result has nowhere to go and the entry is dropped.
  EXPECT_EQ(w_->path_entries.find(VecI2(5, 5)), nullptr);
  EXPECT_NE(w_->path_entries.find(VecI2(6, 6)), nullptr);
  // again: a forced request, so a new build although the area has its cell.
  ASSERT_NE(w_->path_entries.find(VecI2(3, 0)), nullptr);
  // The old entry was done, so this is a new one, put there by the follow-up request, with its job
  // in the queue.
  EXPECT_FALSE(w_->path_entries.find(VecI2(3, 0))->done);
  EXPECT_EQ(w_->path_queue.elms(), 1);
}

TEST_F(ProcGenTest, RetriesAreRequestedHalfASecondAfterTheirTime) {
  Area& a = areaWithData(VecI2(0, 2));
  NewPathMesh(a.data->nav_cell);  // only a forced request queues a job
  *w_->path_retry.get(a.xy) = Time.currentTime();
  // The limit is inclusive: after 499 ms nothing happens, and one more millisecond makes 500 and
  // releases the retry.
  AdvanceMs(499);
  w_->updateNavMeshes();
  EXPECT_EQ(w_->path_retry.elms(), 1);
  EXPECT_EQ(w_->path_queue.elms(), 0);
  AdvanceMs(1);
  w_->updateNavMeshes();
  // The retry leaves the list when it is asked for, so it is requested once and not again at each
  // update.
  EXPECT_EQ(w_->path_retry.elms(), 0);
  EXPECT_EQ(w_->path_queue.elms(), 1);
}

TEST_F(ProcGenTest, ScatterSolidsAreTheInstancesWhoseKindHasABodyWithParts) {
  if (!Game::ProcGenScatterPhys()) GTEST_SKIP() << "OV_PROCGEN_SCATTER_PHYS is 0";
  PhysBody rock, empty;
  rock.parts.setNum(1);
  w_->scatter_phys[0] = &rock;
  w_->scatter_phys[1] = &empty;
  Data d;
  // Kinds alternate 0, 1, 0, 1. Kind 1 has a body without parts, so only instances 0 and 2 count,
  // and solids[1] is instance 2 with x 2, scale 0.5 + 2 = 2.5 and angle 2 * 0.25 = 0.5.
  for (int i = 0; i < 4; i++) {
    Data::ScatterInst& s = d.scatter.New();
    s.kind = uint8_t(i % 2);
    s.pos = Vec(float(i), 2, 3);
    s.scale = 0.5f + float(i);
    s.angle = float(i) * 0.25f;
  }
  Memc<Game::ScatterSnap> solids;
  solids.New();  // emptied first
  w_->collectScatterSolids(d, solids);
  ASSERT_EQ(solids.elms(), 2);
  EXPECT_EQ(solids[1].pos.x, 2.0f);
  EXPECT_EQ(solids[1].scale, 2.5f);
  EXPECT_EQ(solids[1].angle, 0.5f);
  // The snapshot points at the shared body and does not copy it, so the body must outlive the
  // snapshot.
  EXPECT_EQ(solids[1].body, &rock);
  w_->scatter_phys[1] = nullptr;
}

// --- Stop ---
TEST_F(ProcGenTest, StoppingFreesQueuedJobsWaitsForRunningOnesAndDeletesEveryResult) {
  w_->gen_pool.create(false, 1, 0, "ProcGen");
  // The held file keeps the only worker inside this job, so (1, 0) is sure to be still queued when
  // the stop begins.
  cacheFile(VecI2(0, 0), true);
  w_->queueGeneration(area(VecI2(0, 0)), false);
  w_->queueGeneration(area(VecI2(1, 0)), false);
  w_->dispatchJobs(true);  // (0, 0) runs and holds the worker
  ASSERT_EQ(w_->gen_queue.elms(), 1);
  areaWithData(VecI2(0, 1));
  w_->requestNavMesh(VecI2(0, 1), false);
  *w_->path_waits.get(VecI2(7, 7)) = Game::WorldManager::PathWait{0, 1};
  *w_->path_retry.get(VecI2(7, 7)) = 0;
  // One entry in each table the stop has to empty, so that the zero counts below are not true from
  // the start.
  w_->gen_focus.New();
  // stopProcGen blocks this thread until the running job ends, so the gate has to be opened from
  // another one. The delay lets the stop begin while the job is still held.
  std::thread opener([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    HoldGate.signal();
  });
  w_->stopProcGen();
  opener.join();
  EXPECT_EQ(w_->gen_pool.queued(), 0);
  // The stop flag is down again afterwards, so the manager can take new requests; other tests stop
  // it between their cases and go on.
  EXPECT_FALSE(w_->gen_stop.load());
  EXPECT_EQ(w_->gen_queue.elms(), 0);
  EXPECT_EQ(w_->path_queue.elms(), 0);
  EXPECT_EQ(w_->gen_entries.elms(), 0);
  EXPECT_EQ(w_->path_entries.elms(), 0);
  EXPECT_EQ(w_->path_waits.elms(), 0);
  EXPECT_EQ(w_->path_retry.elms(), 0);
  EXPECT_EQ(w_->gen_focus.elms(), 0);
  // That is the data of (0, 1). The running and the queued job had objects that no area had taken
  // yet, and both are gone.
  EXPECT_EQ(DataAlive.load(), 1) << "only the area's own data is left";
}

// --- Pending cache writes ---
// A generated area as its job leaves it: content, and the file's start kept.
TEST_F(ProcGenTest, PendingAreasAreWrittenAsGeneratedOnceTheirCellIsInAndLeaveTheList) {
  w_->layers = 15;
  auto generated = [&](VecI2 xy) -> Area& {
    Area& a = areaWithData(xy);
    a.data->tile_relative = true;
    a.data->materials.setNum(1);
    EXPECT_TRUE(Game::keepCacheHead(w_->cache, w_->layers, *a.data));
    return a;
  };
  Area& done = generated(VecI2(0, 0));
  generated(VecI2(1, 0));
  area(VecI2(2, 0));                            // no data: dropped unwritten
  Area& no_cell = generated(VecI2(4, 0));       // its build was dropped: never given a cell
  for (int x = 0; x < 5; x++) w_->cache_pending.add(VecI2(x, 0));  // (3, 0): no area
  *w_->path_entries.get(VecI2(1, 0)) = Game::WorldManager::PathEntry{};  // its cell still being built
  NewPathMesh(done.data->nav_cell);
  // What the application adds once the area is in the world stays out.
  done.data->area_path = new AreaPath;
  ASSERT_TRUE(done.data->height.createSoft(2, 2, 1, IMAGE_F32));
  w_->flushCacheWrites();

  ASSERT_EQ(w_->cache_pending.elms(), 1);
  EXPECT_EQ(w_->cache_pending[0], VecI2(1, 0));
  EXPECT_EQ(w_->cache.files_written, 1);
  EXPECT_FALSE(std::filesystem::exists(GenUtf8(Game::cacheFileName(w_->cache, VecI2(4, 0)))));
  EXPECT_EQ(no_cell.data->cache_head.elms(), 0) << "the head is let go with the area's turn";
  EXPECT_EQ(done.data->cache_head.elms(), 0);
  Bytes b = ReadGenBytes(GenUtf8(Game::cacheFileName(w_->cache, VecI2(0, 0))));
  ASSERT_GT(b.size(), 28u);
  EXPECT_EQ(b[24], 15) << "written with the world's layers";
  const std::string text(b.begin(), b.end());
  EXPECT_NE(text.find("PathMesh"), std::string::npos);
  EXPECT_EQ(text.find("AreaPath"), std::string::npos);
  TestData back;
  ASSERT_TRUE(Game::readCache(w_->cache, VecI2(0, 0), 15, back));
  EXPECT_TRUE(back.tile_relative);
  EXPECT_EQ(back.materials.elms(), 1);
  EXPECT_FALSE(back.height.is()) << "heights set after generation are not in the file";
  EXPECT_NE(back.nav_cell, nullptr);
  EXPECT_EQ(back.area_path, nullptr);

  w_->path_entries.removeKey(VecI2(1, 0));
  NewPathMesh(area(VecI2(1, 0)).data->nav_cell);
  w_->cache.read_only = true;
  w_->flushCacheWrites();
  EXPECT_EQ(w_->cache_pending.elms(), 0) << "a read-only cache drops the area unwritten";
  EXPECT_EQ(w_->cache.files_written, 1);

  w_->cache.read_only = false;
  w_->cache.enabled = false;
  w_->cache_pending.add(VecI2(1, 0));
  w_->flushCacheWrites();
  EXPECT_EQ(w_->cache_pending.elms(), 1) << "a disabled cache leaves the list alone";
  w_->cache_pending.clear();
}

// --- A streamed world ---
// Streams a procedural world around (0, 0) until every area in the active
// range has its data and cell and nothing is pending; calls `each` after
// every update.
template <typename EACH> int StreamUntilSettled(WorldManager& w, EACH&& each) {
  // Counts the grid positions whose squared distance is within the active range; the loop runs two
  // further on each side than the range. An empty world would look settled at once, so the wait
  // needs this number to reach.
  int want = 0;
  for (int y = -w.range - 2; y <= w.range + 2; y++)
    for (int x = -w.range - 2; x <= w.range + 2; x++)
      if (Dist2(VecI2(x, y), VecI2(0, 0)) <= w.range_active2) want++;
  // Bounds the wait: a world that never settles ends in a failure and not in a hang. The count is
  // returned even then, so the caller's other checks still run.
  for (int i = 0; i < 5000; i++) {
    w.update();
    each();
    int ready = 0;
    // Areas of both lists count, but only with data and a navigation cell, as data can be in place
    // several updates before its cell.
    for (Memc<Area*>* list : {&w.areas_full, &w.areas_active})
      for (Area* a : *list) ready += a->data && a->data->nav_cell ? 1 : 0;
    // Workers change the entry tables, so they are read under the manager's lock. All three have
    // to be empty, as areas can be ready while a result or a cache write is still outstanding.
    RecursiveLockGuard hold(w.gen_lock);
    if (ready == want && !w.gen_entries.elms() && !w.path_entries.elms() && !w.cache_pending.elms()) return want;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ADD_FAILURE() << "the world did not settle";
  return want;
}

TEST_F(ProcGenTest, AStreamedWorldIsCachedWithItsCellsAndASecondRunReadsEveryAreaBack) {
  if (!(w_->layers & Game::PROC_LAYER_PATH)) GTEST_SKIP() << "OV_PROCGEN_PATH is 0";
  if (Game::ProcGenLogAlways()) GTEST_SKIP() << "OV_PROCGEN_LOG is set";
  ScopedEnv threads("OV_PROCGEN_THREADS", "4");
  const Str cache_folder((root_ + "/cache/").c_str());
  auto set_up = [&](WorldManager& w) {
    w.new_area_data = &WorldManager::NewAreaData<TestData>;
    w.setViewRange(1);  // range 2: 45 areas active
    w.setWorld(Str(u"test"), Str((root_ + "/world/").c_str()));
    w.setProcedural(true, 7, 9);
    w.setCache(cache_folder, true, false);
    w.setFocus(VecI2(0, 0));
  };
  const std::string origin_file = root_ + "/cache/0, 0/0, 0";
  int areas = 0;
  {
    WorldManager first;
    set_up(first);
    DefaultTickMs = 600;  // the second run's reads take 600 ms each
    bool seen = false;
    areas = StreamUntilSettled(first, [&] {
      Cell<Area>* c = first.grid.find(VecI2(0, 0));
      Area* a = c ? c->data() : nullptr;
      if (seen || !a || !a->data) return;
      seen = true;
      // Taken this update: its cell is still to be built, so no file yet.
      EXPECT_EQ(a->data->nav_cell, nullptr);
      EXPECT_FALSE(std::filesystem::exists(origin_file));
    });
    EXPECT_TRUE(seen);
    EXPECT_EQ(areas, 45);
    EXPECT_EQ(first.generated, areas);
    EXPECT_EQ(first.cache_loaded, 0);
    EXPECT_EQ(first.cache.files_written, areas);
    Bytes b = ReadGenBytes(origin_file);
    std::string text(b.begin(), b.end());
    EXPECT_NE(text.find("PathMesh"), std::string::npos);
    TestData back;
    ASSERT_TRUE(Game::readCache(first.cache, VecI2(0, 0), 15, back));
    EXPECT_NE(back.nav_cell, nullptr);
    EXPECT_EQ(back.water.elms(), 0);
  }
  DefaultTickMs = 0;
  {
    std::lock_guard<std::mutex> hold(LinesLock);
    Lines.clear();
  }
  WorldManager second;
  set_up(second);
  EXPECT_EQ(StreamUntilSettled(second, [] {}), areas);
  EXPECT_EQ(second.cache_loaded, areas);
  EXPECT_EQ(second.generated, 0);
  EXPECT_EQ(second.cache.files_written, 0);
  std::set<std::pair<int, int>> loaded;
  for (const std::string& l : ProcGenLines()) {
    int x = 0, y = 0, ms = 0, thread = -1;
    ASSERT_EQ(std::sscanf(l.c_str(), "[ProcGen] area %d,%d cache-loaded in %d ms (thread %d)", &x, &y, &ms, &thread),
              4)
        << l;
    EXPECT_EQ(l, "[ProcGen] area " + std::to_string(x) + "," + std::to_string(y) + " cache-loaded in " +
                     std::to_string(ms) + " ms (thread " + std::to_string(thread) + ")");
    EXPECT_GE(ms, 600) << l;
    EXPECT_TRUE(thread >= 0 && thread < 4) << l;
    loaded.insert({x, y});
  }
  EXPECT_EQ(int(loaded.size()), areas);
  EXPECT_EQ(ProcGenLines().size(), size_t(areas)) << "one line an area, no navigation builds";
  second.del();
}

}  // namespace

