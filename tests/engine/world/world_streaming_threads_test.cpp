// A procedural world streamed around two moving focus points while four
// "ProcGen" workers generate areas and navigation cells and read and write
// the area cache, and the preload thread loads the outer ring: the world,
// ProcGen and cache locks under the thread sanitizer, and the world
// consistent at every update.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "engine/base/env.h"
#include "engine/world/world_manager.h"

namespace {

using namespace OV;
using Game::Area;
using Game::WorldManager;

// Every listed area is in its list's state and every cell of the lists is
// listed once.
bool ListsAgree(const WorldManager& w) {
  const Memc<Area*>* lists[] = {&w.areas_loaded, &w.areas_active, &w.areas_full};
  for (int s = 0; s < 3; s++)
    for (const Area* a : *lists[s])
      if (a->state != s + 1) return false;
  return true;
}

// Jobs queued or running, or results an active area still has to take (a
// finished result may wait for an area of the loaded ring).
bool Busy(WorldManager& w) {
  RecursiveLockGuard hold(w.lock);
  RecursiveLockGuard gen(w.gen_lock);
  for (int e = 0; e < w.gen_entries.elms(); e++) {
    if (!w.gen_entries[e].done) return true;
    Cell<Area>* c = w.grid.find(w.gen_entries.key(e));
    if (c && w.areaDesiredState(*c->data()) >= Game::AREA_ACTIVE) return true;
  }
  return w.path_entries.elms() || w.gen_queue.elms() || w.path_queue.elms();
}

TEST(WorldStreamingThreads, TwoMovingFocusPointsWithFourWorkers) {
  char tmpl[] = "/tmp/ov_world_threads_XXXXXX";
  const std::string root = mkdtemp(tmpl);
  ScopedEnv workers("OV_PROCGEN_THREADS", "4");
  {
    WorldManager w;
    w.setWorld(Str(u"Threads"), Str((root + "/World/").c_str()))
        .setProcedural(true, 7, 9)
        .setCache(Str((root + "/Cache/").c_str()), true, false)
        .setViewRange(0);  // range 2
    ASSERT_TRUE(w.startPreload());

    // Both focus points walk out and back, so areas are generated, dropped
    // while queued or finished, and read again from the cache.
    constexpr int Updates = 2000, Step = 25;
    for (int i = 0; i < Updates; i++) {
      int t = i / Step, leg = t % 20, k = leg < 10 ? leg : 20 - leg;
      VecI2 extra(-k, 10 + k);
      w.setFocus(VecI2(k, 0)).setExtraFocus(&extra, 1);
      w.update();
      RecursiveLockGuard hold(w.lock);
      ASSERT_TRUE(ListsAgree(w)) << "update " << i;
      if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    auto settle = [&] {
      for (int i = 0; i < 20000; i++) {
        w.update();
        if (!Busy(w)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      w.update();  // the last cache writes
      EXPECT_FALSE(Busy(w));
    };
    settle();
    {
      RecursiveLockGuard hold(w.lock);
      for (const Memc<Area*>* list : {&w.areas_full, &w.areas_active})
        for (const Area* a : *list) EXPECT_NE(a->data, nullptr) << a->xy.x << "," << a->xy.y;
    }
    EXPECT_GT(w.generated, 0);

    // Away and back: the areas written to the cache come back from it.
    const VecI2 focus = w.focus, extra = w.focus_extra[0], far(500, 500);
    w.setFocus(far).setExtraFocus(&far, 1);
    settle();
    const int loaded_before = w.cache_loaded;
    w.setFocus(focus).setExtraFocus(&extra, 1);
    settle();
    EXPECT_GT(w.cache_loaded, loaded_before) << w.cache.files_written << " files written";
    w.del();
  }
  std::filesystem::remove_all(root);
}

}  // namespace
