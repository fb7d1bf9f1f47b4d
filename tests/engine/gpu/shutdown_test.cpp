// The backend's shutdown report on the real device: its lines in their
// order, the leaks it lists, and what other threads left queued.
#include <string>
#include <thread>

#include "engine/file/log.h"
#include "engine/gpu/metal_buffer.h"
#include "engine/gpu/metal_device.h"
#include "engine/gpu/metal_drawable.h"
#include "engine/gpu/metal_frame.h"
#include "engine/gpu/metal_memory.h"
#include "engine/gpu/metal_pass.h"
#include "engine/gpu/metal_shutdown_report.h"
#include "captured_log.h"
#include "gpu_fixture.h"

using namespace OV;

namespace {

using ov_test::Capture;
using ov_test::Logged;

class ShutdownReport : public ::testing::Test {
 protected:
  void SetUp() override {
    // Read before the device is created and compared after shutdown, so errors from creation and
    // teardown count too.
    errors_ = MetalValidationErrors.load();
    MetalCreateOptions o;
    o.width = 32;
    o.height = 32;
    o.validation = true;
    MetalCreate(o);
    ASSERT_TRUE(MetalAvailable());
    // Emptied after creation, so the startup lines are not part of what the tests search.
    Logged.clear();
    LogCallback = &Capture;
  }
  void TearDown() override {
    // Two tests have already shut down by now, so a second call must do no harm. For the worker
    // test this is the actual shutdown.
    MetalShutdown();
    LogCallback = nullptr;
    EXPECT_EQ(MetalValidationErrors.load(), errors_);
  }
  // Each round makes one pass that does nothing but clear the colour, so five rounds give the
  // passes=5, clear_only=5 and color_clears=5 expected in the report.
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      MetalBindDrawable(nullptr);
      Vec4 c(0, 0, 0, 1);
      MetalClearColor(MetalDrawableTexture(), &c);
      MetalPresent();
    }
  }
  size_t At(const std::string& line) const { return Logged.find(line); }
  uint32_t errors_ = 0;
};

TEST_F(ShutdownReport, LinesComeInTheirOrderWithTheRunsCounts) {
  Frames(5);
  MetalShutdown();
  LogCallback = nullptr;
  // Entries that end in the middle of a line stop before figures that may vary between runs;
  // complete lines have to match to the last digit.
  const std::string lines[] = {
      "METAL_ENV_READBACK records=0 reads=0 busy=0\n",
      "Metal shutdown: submitted 5 frames, displayed 0\n",
      "METAL_FRAMES slots=3 max_pending=",
      "METAL_RESOURCE_QUEUE initial_uploads=",
      "METAL_TESSELLATION draws=0 patches=0 kernels=0\n",
      "METAL_PREPARATION libraries=",
      "METAL_COMPUTE pipelines=0 reused_pipelines=0 dispatches=0 last_pipeline_frame=0\n",
      "METAL_MOTION_DILATE ring=0 raster=0 short_range=0 small_range=0 partial_view=0 format=0\n",
      "METAL_PASSES passes=5 clear_only=5 clears_merged=0 color_loads=0 color_clears=5 depth_loads=0 continued=0 "
      "frames=5\n",
      "METAL_MEMORY_BREAKDOWN why=peak ",
      "Metal resources: live=0 allocations=",
  };
  size_t last = 0;
  for (const std::string& l : lines) {
    // The search starts at the front each time, so a line printed before its predecessor shows up
    // as a smaller position.
    size_t at = At(l);
    ASSERT_NE(at, std::string::npos) << l << "\n" << Logged;
    EXPECT_GE(at, last) << l << " out of order";
    last = at;
  }
  // These are middle and end pieces of lines whose beginnings are in the table, checked apart
  // because varying figures lie between.
  EXPECT_NE(At(" submissions=5 slot_waits="), std::string::npos) << Logged;
  EXPECT_NE(At(" pending_uploads=0 pending_releases=0\n"), std::string::npos) << Logged;
  EXPECT_NE(At(" last_pipeline_frame=0 runtime_source_compiles=0\n"), std::string::npos) << Logged;
  EXPECT_EQ(At("METAL_RESOURCE_LIVE"), std::string::npos) << "no leak, no list";
}

TEST_F(ShutdownReport, LeaksAreListedUpToThirtyTwo) {
  MetalBuffer leaked[40];
  for (int i = 0; i < 40; ++i) {
    // Plain objects on the stack with no GPU memory behind them: accounting for them is enough to
    // make them look live. The lengths run from 100 to 139.
    leaked[i].length = 100 + i;
    MetalAccount(&leaked[i], METAL_BUFFERS, false, 4096, leaked[i].length);
  }
  MetalShutdown();
  LogCallback = nullptr;
  // The accounting knows these buffers by address, so they have to be forgotten before the array
  // goes out of scope.
  for (MetalBuffer& b : leaked) MetalForgetResource(&b);
  // Earlier tests of this program may have left resources of their own.
  const size_t summary = At("Metal resources: live=");
  ASSERT_NE(summary, std::string::npos) << Logged;
  // "Metal resources: live=" is 22 characters long, and stoi stops at the first character after
  // the number.
  const int live = std::stoi(Logged.substr(summary + 22));
  EXPECT_GE(live, 40);
  int described = 0;
  // The searched text is 21 characters long, so at + 21 is what follows it. Lines continuing with
  // "..." (the remainder) or a further space are not counted as described resources. With 40 live,
  // 32 are described and the remainder line says 8 more.
  for (size_t at = Logged.find("\nMETAL_RESOURCE_LIVE ", summary); at != std::string::npos;
       at = Logged.find("\nMETAL_RESOURCE_LIVE ", at + 1))
    if (Logged.compare(at + 21, 3, "...") && Logged.compare(at + 21, 1, " ")) ++described;
  EXPECT_EQ(described, 32);
  EXPECT_NE(Logged.find("METAL_RESOURCE_LIVE ... " + std::to_string(live - 32) + " more\n", summary), std::string::npos)
      << Logged.substr(summary);
}

// A worker that queues after the frames have gone (an abandoned loader, say)
// no longer ends the program: its release runs and the counts say so.
TEST_F(ShutdownReport, WhatWorkersLeftQueuedIsReleasedAndCounted) {
  // Static so that the lambda can use it without a capture, which it needs to be passed as a plain
  // function. It keeps its value if the test runs again, hence the reset.
  static int released = 0;
  released = 0;
  // The counter covers the whole process, so the line is expected to show one more than this.
  const uint64_t before = MetalWorkerReleases.load();
  std::thread worker([] { MetalRetire([](void*) { ++released; }, &released); });
  // Joining first guarantees that the release is queued before the queues are emptied.
  worker.join();
  // The line reports what the call found waiting, so it says pending_releases=1 although the
  // release has run by the time it returns. The second call finds nothing.
  std::string line = Str8(MetalReleaseResourceQueues()).text();
  EXPECT_EQ(released, 1);
  EXPECT_NE(line.find(" worker_releases=" + std::to_string(before + 1) + " pending_uploads=0 pending_releases=1"),
            std::string::npos)
      << line;
  line = Str8(MetalReleaseResourceQueues()).text();
  EXPECT_NE(line.find("pending_releases=0"), std::string::npos) << "released once";
  EXPECT_EQ(released, 1);
}

}  // namespace
