// The frame's per-frame services from the layers below: the caches' delayed
// removals and the main-thread queue the transport's IP checker runs in.
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "engine/file/cache.h"
#include "engine/net/global_ip_checker.h"

namespace {

struct FrameRes {
  int value = 0;
};

bool Refuse = true;

}  // namespace

template <> bool OV::ClassFunc<FrameRes>::LoadName(void*, const OV::Str&) { return true; }

namespace {

// A removal the cache could not do when released is done by a later frame.
TEST(AppFrame, RetriesHeldRemovalsOnALaterFrame) {
  OV::Cache<FrameRes> materials("Material");
  materials.lock();
  materials.setRemovalCheck([](void*) { return !Refuse; });
  materials.unlock();
  Refuse = true;
  FrameRes* r = materials.get(u"stone");
  ASSERT_NE(r, nullptr);
  materials.release(r);
  apptest::Frame();
  EXPECT_TRUE(materials.contains(r)) << "still refused";
  Refuse = false;
  apptest::Frame();
  EXPECT_FALSE(materials.contains(r));
  EXPECT_EQ(materials.queued(), 0);
}

// The IP checker queues its update in the main thread's calls, and a stop takes it out again.
TEST(AppFrame, IPCheckerRunsInTheMainThreadQueue) {
  int before = OV::App.user_calls.queued();
  ASSERT_TRUE(OV::IPChecker.start(u"http://127.0.0.1:9/", u"http://127.0.0.1:9/", u"http://127.0.0.1:9/"));
  EXPECT_EQ(OV::App.user_calls.queued(), before + 1);
  OV::IPChecker.stop();
  EXPECT_EQ(OV::App.user_calls.queued(), before);
  EXPECT_EQ(OV::IPChecker.state(), OV::GlobalIPChecker::IDLE);
}

}  // namespace
