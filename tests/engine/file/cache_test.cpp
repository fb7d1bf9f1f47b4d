// The resource cache with a small resource type of its own: names, paths,
// references, holds and the removal queue, failed loads, the two load modes
// and the lock order with the display lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "engine/file/cache.h"
#include "engine/file/display_lock.h"
#include "engine/file/file_system.h"

namespace {

// A resource whose loader succeeds for the names in Available.
struct TestRes {
  int value = 0;
  std::u16string loaded;
  ~TestRes();
};

std::mutex Mutex;
std::set<std::u16string> Available;
std::atomic<int> Loads{0};
std::atomic<int> Destroyed{0};
std::function<void(TestRes&, const OV::Str&)> DuringLoad;  // runs inside every load

TestRes::~TestRes() {
  if (!loaded.empty()) Destroyed++;
}

std::u16string Lower(const OV::Str& s) {
  std::u16string out;
  for (int i = 0; i < s.length(); i++) {
    char16_t c = s[i] == '\\' ? u'/' : s[i];
    out += (c >= 'A' && c <= 'Z') ? char16_t(c + 32) : c;
  }
  return out;
}

}  // namespace

template <> bool OV::ClassFunc<TestRes>::LoadName(void* data, const OV::Str& name) {
  TestRes& r = *static_cast<TestRes*>(data);
  Loads++;
  if (DuringLoad) DuringLoad(r, name);
  std::lock_guard<std::mutex> guard(Mutex);
  if (!Available.count(Lower(name))) return false;
  r.loaded = Lower(name);
  r.value = 1;
  return true;
}

namespace {

class CacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OV::SetCacheUnlockedLoads(0);
    Available = {u"a.img", u"dir/b.img", u"gui/c.img", u"x.img"};
    Loads = 0;
    Destroyed = 0;
    DuringLoad = nullptr;
  }
  void TearDown() override {
    cache.del();
    DuringLoad = nullptr;
    OV::SetDataPath(OV::Str());
    OV::SetCacheUnlockedLoads(-1);
  }
  OV::Cache<TestRes> cache{"Test"};
};

TEST_F(CacheTest, SameNameGivesOneElementCountedTwice) {
  TestRes* a = cache.get(u"a.img");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(cache.get(u"A.IMG"), a);  // case-blind
  EXPECT_EQ(Loads, 1);
  cache.release(a);
  EXPECT_TRUE(cache.contains(a));
  cache.release(a);
  EXPECT_FALSE(cache.contains(a));
  EXPECT_EQ(Destroyed, 1);
  // Not an element any more: these do nothing.
  cache.release(a);
  cache.addRef(a);
  EXPECT_EQ(cache.name(a).length(), 0);
}

TEST_F(CacheTest, SeparatorsAndCaseNameOneElement) {
  TestRes* b = cache.get(u"dir/b.img");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(cache.get(u"DIR\\B.img"), b);
  EXPECT_EQ(Loads, 1);
  EXPECT_EQ(cache.elms(), 1);
}

TEST_F(CacheTest, PathJoinedNameWinsThenPlainName) {
  // "c.img" with path "Gui" loads as "Gui/c.img"; "a.img" with path "Gui" only as "a.img".
  TestRes* c = cache.get(u"c.img", u"Gui");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->loaded, u"gui/c.img");
  EXPECT_EQ(std::u16string(cache.name(c).text()), u"Gui/c.img");
  TestRes* a = cache.get(u"a.img", u"Gui");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(std::u16string(cache.name(a).text()), u"a.img");
  int loads = Loads;
  EXPECT_EQ(cache.get(u"c.img", u"Gui"), c);
  EXPECT_EQ(cache.get(u"a.img", u"Gui"), a);
  EXPECT_EQ(Loads, loads);
  EXPECT_EQ(std::u16string(cache.name(c, u"Gui")), u"c.img");
}

TEST_F(CacheTest, FullPathUnderDataPathFindsRelativeName) {
  OV::SetDataPath(OV::Str("/data/game"));
  TestRes* b = cache.get(u"dir/b.img");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(cache.get(u"/data/game/dir/b.img"), b);
  EXPECT_EQ(Loads, 1);
}

TEST_F(CacheTest, UncountedElementIsPermanent) {
  TestRes* a = cache.get(u"a.img", nullptr, false);
  ASSERT_NE(a, nullptr);
  cache.addRef(a);
  cache.release(a);
  cache.release(a);
  cache.release(a);
  EXPECT_TRUE(cache.contains(a));
  cache.del();
  EXPECT_EQ(Destroyed, 1);
}

TEST_F(CacheTest, ReassignOntoItselfKeepsElement) {
  TestRes* a = cache.get(u"a.img");
  cache.reassign(a, a);
  EXPECT_TRUE(cache.contains(a));
  cache.release(a);
  EXPECT_FALSE(cache.contains(a));
}

TEST_F(CacheTest, HeldRemovalsQueueUntilResumed) {
  TestRes* a = cache.get(u"a.img");
  TestRes* x = cache.get(u"x.img");
  cache.pauseRemovals();
  cache.release(a);
  cache.release(x);
  EXPECT_EQ(cache.queued(), 2);
  EXPECT_TRUE(cache.contains(a));
  EXPECT_EQ(cache.get(u"a.img"), a);  // taken again while held
  cache.resumeRemovals();
  EXPECT_EQ(cache.queued(), 0);
  EXPECT_TRUE(cache.contains(a));
  EXPECT_FALSE(cache.contains(x));
  cache.release(a);
  EXPECT_FALSE(cache.contains(a));
}

bool Refuse = true;
bool RemovalCheck(void*) { return !Refuse; }

TEST_F(CacheTest, RefusingRemovalCheckIsRetriedEveryFrame) {
  OV::Cache<TestRes> materials("Material");
  materials.lock();
  materials.setRemovalCheck(RemovalCheck);
  materials.unlock();
  Refuse = true;
  TestRes* a = materials.get(u"a.img");
  materials.release(a);
  EXPECT_EQ(materials.queued(), 1);
  OV::UpdateCaches();
  EXPECT_TRUE(materials.contains(a));
  Refuse = false;
  OV::UpdateCaches();
  EXPECT_FALSE(materials.contains(a));
  EXPECT_EQ(materials.queued(), 0);
}

TEST_F(CacheTest, FailedLoadGivesNullAndLeavesNothing) {
  EXPECT_EQ(cache.get(u"missing.img"), nullptr);
  EXPECT_EQ(cache.elms(), 0);
  EXPECT_EQ(cache.get(u"missing.img"), nullptr);
  EXPECT_EQ(Loads, 2);  // tried again
  EXPECT_EQ(cache.get(static_cast<const char16_t*>(nullptr)), nullptr);
  EXPECT_EQ(cache.get(u""), nullptr);
  EXPECT_EQ(cache.get(OV::UIDZero), nullptr);
  EXPECT_EQ(cache.require(OV::UIDZero), nullptr);
  EXPECT_EQ(Loads, 2);
}

TEST_F(CacheTest, UIDNameIsItsText) {
  OV::UID id(1, 2, 3, 4);
  Available.insert(Lower(id.asText()));
  TestRes* r = cache.get(id);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(cache.id(r), id);
}

TEST_F(CacheTest, ResourceAskingForItselfGetsNull) {
  TestRes* inner = reinterpret_cast<TestRes*>(1);
  DuringLoad = [&](TestRes&, const OV::Str& name) {
    if (inner == reinterpret_cast<TestRes*>(1)) inner = cache.get(name.text());
  };
  EXPECT_NE(cache.get(u"a.img"), nullptr);
  EXPECT_EQ(inner, nullptr);
}

using CacheDeathTest = CacheTest;

TEST_F(CacheDeathTest, RequireEndsProgramOnFailedLoad) {
  EXPECT_EXIT(cache.require(u"missing.img"), ::testing::ExitedWithCode(255), "Can't load Test \"missing.img\"");
  EXPECT_EXIT(cache.require(u"missing.img", u"Gui"), ::testing::ExitedWithCode(255), "Additional path \"Gui\"");
}

// --- Lock order with the display lock ---

class CacheDisplayTest : public CacheTest {
 protected:
  void SetUp() override {
    CacheTest::SetUp();
    OV::DisplayLock = &display;
  }
  void TearDown() override {
    OV::DisplayLock = nullptr;
    CacheTest::TearDown();
  }
  OV::RecursiveLock display;
};

TEST_F(CacheDisplayTest, LoaderRunsWithoutDisplayLockWhichComesBack) {
  // The levels are taken back once, by the operation itself: a loaded and a
  // failed load both leave the caller's two holds as they were.
  struct Case {
    const char16_t* name;
    bool loads;
  } cases[] = {{u"a.img", true}, {u"missing.img", false}};
  for (const Case& c : cases) {
    bool held_in_loader = true;
    DuringLoad = [&](TestRes&, const OV::Str&) { held_in_loader = display.heldByCaller(); };
    display.lock();
    display.lock();
    EXPECT_EQ(cache.get(c.name) != nullptr, c.loads);
    EXPECT_FALSE(held_in_loader);
    EXPECT_EQ(display.count(), 2) << c.loads;
    EXPECT_TRUE(display.heldByCaller());
    display.unlock();
    display.unlock();
    EXPECT_EQ(display.count(), 0) << c.loads;
  }
}

TEST_F(CacheDisplayTest, ThreadHoldingDisplayLockDoesNotBlockALoadThatNeedsIt) {
  // Thread B loads a.img; its loader takes the display lock (to make GPU
  // resources) while thread A, holding the display lock, asks the same cache.
  std::promise<void> b_in_loader;
  std::atomic<bool> a_has_display{false};
  DuringLoad = [&](TestRes&, const OV::Str& name) {
    if (Lower(name) != u"a.img") return;
    b_in_loader.set_value();
    while (!a_has_display) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // A is now waiting for the cache
    display.lock();
    display.unlock();
  };
  auto b = std::async(std::launch::async, [&] { return cache.get(u"a.img") != nullptr; });
  b_in_loader.get_future().wait();
  auto a = std::async(std::launch::async, [&] {
    display.lock();
    a_has_display = true;
    bool got = cache.get(u"x.img") != nullptr;
    bool still_held = display.heldByCaller();
    display.unlock();
    return got && still_held;
  });
  ASSERT_EQ(a.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "lock order deadlock";
  ASSERT_EQ(b.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(a.get());
  EXPECT_TRUE(b.get());
}

TEST_F(CacheDisplayTest, HolderWaitingForTheLoadLockLeavesNoDisplayLevelsBehind) {
  // Thread A holds the display lock twice and the cache lock, then has to let
  // the cache lock go to wait for the load lock a loading thread holds. A third
  // thread taking the free cache lock must not be handed A's display levels.
  struct Case {
    const char* what;
    std::function<void(OV::Cache<TestRes>&)> hold;
  };
  const Case cases[] = {
      {"lock", [](OV::Cache<TestRes>& c) { c.lock(); c.unlock(); }},
      {"get inside lockList", [](OV::Cache<TestRes>& c) { c.lockList(); c.get(u"x.img"); c.unlockList(); }},
  };
  OV::SetCacheUnlockedLoads(1);
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.what);
    std::promise<void> in_loader, release_loader;
    std::shared_future<void> go = release_loader.get_future().share();
    DuringLoad = [&](TestRes&, const OV::Str& name) {
      if (Lower(name) != u"a.img") return;
      in_loader.set_value();
      go.wait();
    };
    auto loading = std::async(std::launch::async, [&] { return cache.get(u"a.img") != nullptr; });
    in_loader.get_future().wait();

    std::atomic<bool> a_started{false};
    auto a = std::async(std::launch::async, [&] {
      display.lock();
      display.lock();
      a_started = true;
      tc.hold(cache);
      bool back = display.heldByCaller() && display.count() == 2;
      while (display.heldByCaller()) display.unlock();
      return back;
    });
    while (!a_started || display.count() != 0) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // A now waits for the load lock

    cache.lockList();
    cache.unlockList();
    bool stray = display.heldByCaller();
    while (display.heldByCaller()) display.unlock();
    EXPECT_FALSE(stray) << "a thread that held no display lock came out of the cache holding it";

    release_loader.set_value();
    ASSERT_EQ(loading.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ASSERT_EQ(a.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(loading.get());
    EXPECT_TRUE(a.get());
    DuringLoad = nullptr;
    cache.del();
  }
}

// --- Unlocked loads ---

TEST_F(CacheTest, UnlockedLoadsOfOneMissingNameLoadOnce) {
  OV::SetCacheUnlockedLoads(1);
  DuringLoad = [](TestRes&, const OV::Str&) { std::this_thread::sleep_for(std::chrono::milliseconds(30)); };
  std::atomic<TestRes*> results[4] = {};
  std::thread threads[4];
  for (int i = 0; i < 4; i++) threads[i] = std::thread([&, i] { results[i] = cache.get(u"a.img"); });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(Loads, 1);
  for (auto& r : results) EXPECT_EQ(r.load(), results[0].load());
  EXPECT_NE(results[0].load(), nullptr);
}

TEST_F(CacheTest, UnlockedLoadsLetOtherLookupsThroughDuringALoad) {
  OV::SetCacheUnlockedLoads(1);
  TestRes* x = cache.get(u"x.img");
  std::promise<void> in_loader, release_loader;
  std::shared_future<void> go = release_loader.get_future().share();
  DuringLoad = [&](TestRes&, const OV::Str& name) {
    if (Lower(name) != u"a.img") return;
    in_loader.set_value();
    go.wait();
  };
  auto loading = std::async(std::launch::async, [&] { return cache.get(u"a.img"); });
  in_loader.get_future().wait();
  EXPECT_EQ(cache.get(u"x.img"), x);  // the cache lock is free while a.img loads
  release_loader.set_value();
  EXPECT_NE(loading.get(), nullptr);
}

// A loads X in the first cache and asks the second for Y while B loads Y in
// the second and asks the first for Z: neither may wait on the other's load
// lock for good (the test's timeout bounds a hang).
TEST_F(CacheTest, UnlockedLoadsAcrossTwoCachesBothEnd) {
  OV::SetCacheUnlockedLoads(1);
  OV::Cache<TestRes> other("Other");
  std::promise<void> a_in, b_in;
  std::shared_future<void> a_loading = a_in.get_future().share(), b_loading = b_in.get_future().share();
  std::atomic<TestRes*> nested_a{nullptr}, nested_b{nullptr};
  DuringLoad = [&](TestRes&, const OV::Str& name) {
    std::u16string n = Lower(name);
    if (n == u"a.img") {  // A, in the first cache
      a_in.set_value();
      b_loading.wait();
      nested_a = other.get(u"x.img");
    } else if (n == u"dir/b.img") {  // B, in the second
      b_in.set_value();
      a_loading.wait();
      nested_b = cache.get(u"gui/c.img");
    }
  };
  auto a = std::async(std::launch::async, [&] { return cache.get(u"a.img"); });
  auto b = std::async(std::launch::async, [&] { return other.get(u"dir/b.img"); });
  EXPECT_NE(a.get(), nullptr);
  EXPECT_NE(b.get(), nullptr);
  EXPECT_NE(nested_a.load(), nullptr);
  EXPECT_NE(nested_b.load(), nullptr);
  DuringLoad = nullptr;
  other.del();
}

// lock() on one thread waits until another thread's load has finished, so
// the holder never sees an element half loaded; then it goes on.
TEST_F(CacheTest, LockWaitsForOtherThreadsLoads) {
  OV::SetCacheUnlockedLoads(1);
  std::promise<void> in_loader, release_loader;
  std::shared_future<void> go = release_loader.get_future().share();
  std::atomic<bool> load_done{false};
  DuringLoad = [&](TestRes&, const OV::Str& name) {
    if (Lower(name) != u"a.img") return;
    in_loader.set_value();
    go.wait();
    load_done = true;
  };
  auto loading = std::async(std::launch::async, [&] { return cache.get(u"a.img"); });
  in_loader.get_future().wait();
  auto locking = std::async(std::launch::async, [&] {
    cache.lock();
    bool done = load_done;
    cache.unlock();
    return done;
  });
  // Gives the locking thread time to reach its wait; the check holds either way.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  release_loader.set_value();
  EXPECT_TRUE(locking.get()) << "the lock was taken while the load ran";
  EXPECT_NE(loading.get(), nullptr);
}

TEST_F(CacheDeathTest, UnlockedLoadsNestedTooDeepEndProgram) {
  EXPECT_EXIT(
      {
        OV::SetCacheUnlockedLoads(1);
        auto name = [](int i) { return OV::Str("n") + int32_t(i); };
        for (int i = 0; i <= 70; i++) Available.insert(Lower(name(i)));
        int depth = 0;
        DuringLoad = [&](TestRes&, const OV::Str&) {
          if (depth++ < 70) cache.get(name(depth).text());
        };
        cache.get(u"n0");
      },
      ::testing::ExitedWithCode(255), "Cache \"Test\": loads nested too deep, at \"n");
}

}  // namespace
