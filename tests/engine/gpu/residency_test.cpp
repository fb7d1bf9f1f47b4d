/*
 * Checks the registry that notes which images a frame uses and hands them over in batches,
 * together with the texture budget it reports to. The tests note uses under a frame number they
 * set by hand, then collect and compare images, frames and needs. Collecting empties the queue but
 * leaves the images counted as tracked. A last test, outside the fixture, asks the memory queries
 * for their answers before and after a device exists.
 */
#include "engine/gpu/metal_residency.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/base/env.h"
#include "engine/gpu/metal_device.h"
#include "engine/gpu/metal_memory.h"
#include "engine/image/image.h"
#include "engine/image/tex_budget.h"
#include "engine/misc/time.h"

using namespace OV;

namespace {

class Residency : public ::testing::Test {
 protected:
  void SetUp() override {
    ScopedEnv budget("OV_TEX_BUDGET", "100");
    // Has to run while the variable above is still set. TearDown rereads after it has gone, so the
    // test budget does not reach later tests.
    TexBudgetRereadSwitches();
    TexBudgetReset();  // the budget tracks what the registry reports
    MetalResidencyReset(1);
    Time.frame = 100;
  }
  void TearDown() override {
    MetalResidencyReset(0);
    TexBudgetShut();
    TexBudgetRereadSwitches();
    Time.frame = 0;
  }
  // Parallel arrays: index i of all three describes the same queued image.
  struct Batch {
    Memc<Image*> images;
    Memc<uint32_t> frames;
    Memc<float> needs;
  };
  static bool Tracked(Image* image) {
    TexBudgetEntryInfo e;
    return TexBudgetEntryOf(image, e);
  }
  // Returns the one shared batch, refilled by each call. A reference kept from an earlier call
  // therefore shows the newest collection.
  const Batch& Collect() {
    MetalResidencyCollect(batch_.images, batch_.frames, batch_.needs);
    return batch_;
  }
  Batch batch_;
  // Never given any pixels; the tests pass just their addresses, which serve as identities.
  Image a_, b_;
};

TEST_F(Residency, UsesInOneFrameKeepTheLargestNeedAndOneQueueEntry) {
  MetalNoteTextureUse(&a_, 5);
  MetalNoteTextureUse(&a_, 3);
  MetalNoteTextureUse(&b_, 2);
  MetalNoteTextureUse(&b_, 7);  // a higher need in the same frame raises it
  const Batch& batch = Collect();
  // Four uses make two entries, in the order of first use: 5 then 3 keeps 5, and 2 then 7 rises to
  // 7.
  ASSERT_EQ(batch.images.elms(), 2);
  EXPECT_EQ(batch.images[0], &a_);
  EXPECT_EQ(batch.needs[0], 5);
  EXPECT_EQ(batch.images[1], &b_);
  EXPECT_EQ(batch.needs[1], 7);
  EXPECT_EQ(batch.frames[1], 100u);
  TexBudgetEntryInfo e;
  ASSERT_TRUE(TexBudgetEntryOf(&a_, e));  // the first use made the budget's entry
  EXPECT_EQ(e.lastUse, 100u);
  EXPECT_TRUE(Tracked(&b_));
  // The count is of tracked images, so it stays at 2 although the queue was just emptied.
  EXPECT_EQ(MetalResidencyCount(), 2u);
  EXPECT_EQ(Collect().images.elms(), 0);
}

TEST_F(Residency, AfterACollectionOnlyAPositiveNeedRequeuesInTheSameFrame) {
  MetalNoteTextureUse(&a_, 4);
  Collect();
  MetalNoteTextureUse(&a_, 0);
  EXPECT_EQ(Collect().images.elms(), 0);
  // The new entry carries 1, not the 4 noted before the collection: the earlier need went out with
  // its batch.
  MetalNoteTextureUse(&a_, 1);
  const Batch& batch = Collect();
  ASSERT_EQ(batch.images.elms(), 1);
  EXPECT_EQ(batch.needs[0], 1);
  Time.frame = 101;  // a later frame is a new use whatever the need
  MetalNoteTextureUse(&a_, 0);
  // The result is not taken, yet batch below sees it, as it refers to the same object.
  Collect();
  ASSERT_EQ(batch.images.elms(), 1);
  EXPECT_EQ(batch.frames[0], 101u);
}

TEST_F(Residency, UntrackingDropsTheImageFromTheNextCollectionAndTellsTheBudget) {
  MetalNoteTextureUse(&a_, 1);
  MetalNoteTextureUse(&b_, 1);
  MetalUntrackImage(&a_);
  const Batch& batch = Collect();
  ASSERT_EQ(batch.images.elms(), 1);
  EXPECT_EQ(batch.images[0], &b_);
  EXPECT_FALSE(Tracked(&a_));  // the budget forgot it too
  EXPECT_TRUE(Tracked(&b_));
  EXPECT_EQ(MetalResidencyCount(), 1u);
}

TEST_F(Residency, OffRecordsNothingAndNeverReachesTheBudget) {
  MetalNoteTextureUse(&a_, 1);
  // Switching off clears the registry but not the budget, so an entry made earlier survives there.
  MetalResidencyReset(0);
  MetalNoteTextureUse(&b_, 1);
  MetalUntrackImage(&a_);
  EXPECT_EQ(MetalResidencyCount(), 0u);
  EXPECT_EQ(Collect().images.elms(), 0);
  EXPECT_TRUE(Tracked(&a_));  // made while on; the untrack while off never reached the budget
  EXPECT_FALSE(Tracked(&b_));
  MetalResidencyReset(1);  // a reset forgets what was recorded before
  EXPECT_EQ(MetalResidencyCount(), 0u);
}

TEST(ResidencyBudget, QueriesReportTheDeviceOrNothing) {
  // Started at 1 so that the zeros checked below prove the failing queries wrote their outputs.
  // This part needs to run while no device exists.
  uint64_t allocated = 1, working = 1, held = 1, total = 1, ceiling = 1;
  EXPECT_FALSE(MetalBudgetQuery(allocated, working));
  EXPECT_EQ(allocated, 0u);
  EXPECT_EQ(working, 0u);
  EXPECT_FALSE(MetalCurrentUsage(allocated));
  EXPECT_FALSE(MetalCurrentUsageFallback(allocated));
  EXPECT_FALSE(MetalBudgetCeiling(ceiling));
  EXPECT_EQ(ceiling, 0u);
  EXPECT_FALSE(MetalSystemReserve(held, total));
  EXPECT_EQ(held + total, 0u);

  MetalCreate();
  EXPECT_TRUE(MetalBudgetQuery(allocated, working));
  EXPECT_GT(working, 0u);
  EXPECT_EQ(allocated, MetalCurrentAllocatedSize());
  EXPECT_TRUE(MetalCurrentUsage(allocated));  // the drawables at least
  EXPECT_GT(allocated, 0u);
  // There is no ceiling to report even with a device, unlike the other budget figures.
  EXPECT_FALSE(MetalBudgetCeiling(ceiling));
  MetalShutdown();
}

}  // namespace
