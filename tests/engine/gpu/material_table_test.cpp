#include "engine/gpu/metal_material_table.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/file/log.h"
#include "engine/gpu/metal_format.h"
#include "engine/gpu/metal_memory.h"
#include "engine/gpu/metal_residency.h"
#include "engine/image/image.h"
#include "engine/image/tex_budget.h"
#include "engine/misc/time.h"
#include "captured_log.h"
#include "gpu_fixture.h"

using namespace OV;
using ov_test::GpuTest;

namespace {

using ov_test::Capture;
using ov_test::Logged;

// Owns the images, so test bodies can work with raw pointers and let teardown free whatever is
// left.
class MaterialTable : public GpuTest {
 protected:
  void TearDown() override {
    // Pending frames finish first, then the images go while the device still exists, and the base
    // teardown comes last. The cache switch is a global that the first test leaves at 0, so it is
    // put back for later tests.
    MetalFlush();
    images_.clear();
    MetalSwitch.texture_index_cache = 1;
    GpuTest::TearDown();
  }
  Image* New() {
    images_.push_back(std::make_unique<Image>());
    EXPECT_TRUE(images_.back()->create(1, 1, 1, IMAGE_R8G8B8A8, IMAGE_2D, 1));
    return images_.back().get();
  }
  // Resets the owning pointer but keeps its element, so a null stays in the vector until teardown.
  void Delete(Image* image) {
    for (auto& p : images_)
      if (p.get() == image) p.reset();
  }
  // Held by pointer so that growth of the vector does not move an Image whose address a test still
  // holds.
  std::vector<std::unique_ptr<Image>> images_;
};

TEST_F(MaterialTable, SlotsFillFromOneAndAreFoundAgain) {
  // The order matters: images of the cached round stay alive, so the scanning round finds slots 1
  // and 2 taken and gets 3 and 4.
  for (uint8_t cache : {1, 0}) {
    MetalSwitch.texture_index_cache = cache;
    Image *a = New(), *b = New();
    uint32_t first = MetalMaterialTextureIndexFull(a), second = MetalMaterialTextureIndexFull(b);
    uint64_t inserts = MetalMaterialTableStats().inserts;
    EXPECT_EQ(MetalMaterialTextureIndexFull(a), first) << int(cache);
    EXPECT_EQ(MetalMaterialTableStats().inserts, inserts) << int(cache);
    if (cache) {
      EXPECT_EQ(first, 1u);
      EXPECT_EQ(second, 2u);
      EXPECT_EQ(MetalMaterialTableStats().hits, 1u);
    } else {  // the scan finds the same slots and counts its comparisons
      EXPECT_EQ(first, 3u);
      EXPECT_EQ(second, 4u);
      // Slot 0 is compared too, so a hit at slot 3 costs 4 comparisons, giving 11 in all.
      EXPECT_EQ(MetalMaterialTableStats().comparisons, 3u + 4u + 4u);  // two misses over 3 and 4 slots, a hit at 3
    }
  }
  // An image without a texture gets index 0, the same answer as null, which is why real slots
  // start at 1.
  Image none;
  EXPECT_EQ(MetalMaterialTextureIndexFull(&none), 0u);
  EXPECT_EQ(MetalMaterialTextureIndexFull(nullptr), 0u);
}

TEST_F(MaterialTable, ASlotComesBackOnlyAfterItsFrameCompleted) {
  Image* a = New();
  ASSERT_EQ(MetalMaterialTextureIndexFull(a), 1u);
  MetalFrameBegin();  // a frame that may sample it is open
  Delete(a);
  EXPECT_EQ(MetalMaterialTableStats().retiring, 1u);
  Image* b = New();
  EXPECT_EQ(MetalMaterialTextureIndexFull(b), 2u);  // slot 1 still holds the old texture
  MetalFlush();
  EXPECT_EQ(MetalMaterialTableStats().retiring, 0u);
  Image* c = New();
  EXPECT_EQ(MetalMaterialTextureIndexFull(c), 1u);
  EXPECT_TRUE(MetalMaterialSlotHolds(1, c));
  EXPECT_FALSE(MetalMaterialSlotHolds(1, b));
  EXPECT_FALSE(MetalMaterialSlotHolds(9999, c));
  EXPECT_FALSE(MetalMaterialSlotHolds(0, nullptr));
}

TEST_F(MaterialTable, RetiredFromAnotherThreadTheSlotEmptiesOnItsRelease) {
  Image* a = New();
  ASSERT_EQ(MetalMaterialTextureIndexFull(a), 1u);
  MetalFrameBegin();
  std::thread([&] { Delete(a); }).join();
  MetalFlush();  // drained into the open frame, released when it completes
  MetalFlush();
  MetalMaterialStats s = MetalMaterialTableStats();
  EXPECT_EQ(s.entries, 0u);
  EXPECT_EQ(s.erases, 1u);
  EXPECT_EQ(MetalMaterialTextureIndexFull(New()), 1u);
}

TEST_F(MaterialTable, TheLastSlotFillsTheTable) {
  // Slot 0 is not handed out, so the table takes MetalMaterialSlots - 1 textures before the next
  // one is fatal.
  for (uint32_t i = 1; i < MetalMaterialSlots; i++) ASSERT_EQ(MetalMaterialTextureIndexFull(New()), i);
  Image* extra = New();
  EXPECT_DEATH(MetalMaterialTextureIndexFull(extra), "Metal material texture table is full.");
}

TEST_F(MaterialTable, OtherThreadsAreRefused) {
  Image* a = New();
  // The thread starts inside the death statement, so the abort happens in the child process and
  // the test itself goes on.
  EXPECT_DEATH(std::thread([&] { MetalMaterialTextureIndexFull(a); }).join(),
               "Metal command encoding requires the application rendering thread.");
}

TEST_F(MaterialTable, DrawsReachTheBudgetTheDeviceTurnedOn) {
  // MetalCreate reset the budget: automatic, from the device's working set.
  Image* a = New();
  MetalMaterialTextureIndex(a, 64);
  EXPECT_EQ(MetalResidencyCount(), 1u);
  TexBudgetEntryInfo e;
  ASSERT_TRUE(TexBudgetEntryOf(a, e));  // made by its first draw
  EXPECT_EQ(e.lastUse, Time.frame);
  // Time is global, so the clock is moved forward for this one update and then restored.
  double saved_time = Time.frame_time;
  Time.frame_time += 1;
  TexBudgetUpdate();  // collects the draw and measures the device
  Time.frame_time = saved_time;
  ASSERT_TRUE(TexBudgetEntryOf(a, e));
  EXPECT_EQ(e.need, 64);
  TexBudgetStatus s = TexBudgetStatistics();
  EXPECT_EQ(s.tracked, 1u);
  EXPECT_EQ(s.bindless, 1u);
  EXPECT_EQ(s.recommended, MetalRecommendedMaxWorkingSetSize());
  // Multiplying before dividing keeps the integer percentage: 1000 * 85 / 100 is 850, while 85 /
  // 100 taken first would be 0.
  uint64_t limit = MetalRecommendedMaxWorkingSetSize() * 85 / 100;
  ASSERT_GT(s.allocated, s.g);  // the drawables and pages are not the budget's
  EXPECT_EQ(s.b, limit - (s.allocated - s.g));
  // No flush follows, so the residency entry and the budget entry must both go with the delete
  // itself.
  Delete(a);
  EXPECT_EQ(MetalResidencyCount(), 0u);
  EXPECT_FALSE(TexBudgetEntryOf(a, e));
}

TEST_F(MaterialTable, EachFrameGetsACopyAtTheCurrentGeneration) {
  MetalMaterialTableCreateGpu();
  ASSERT_NE(MetalMaterialTableLayout(), VK_NULL_HANDLE);
  Image* a = New();
  MetalMaterialTextureIndexFull(a);
  MetalFrameBegin();
  VkDescriptorSet first = MetalMaterialTableSet();
  ASSERT_NE(first, VK_NULL_HANDLE);
  EXPECT_EQ(MetalMaterialTableSet(), first);  // nothing changed
  MetalMaterialTextureIndexFull(New());
  EXPECT_NE(MetalMaterialTableSet(), first);  // never rewritten under a recorded frame
  for (int i = 0; i < 40; i++) {           // past one pool's sets
    MetalMaterialTextureIndexFull(New());
    EXPECT_NE(MetalMaterialTableSet(), VK_NULL_HANDLE);
  }
  MetalMaterialStats s = MetalMaterialTableStats();
  // One texture before the frame, one after the first set and 40 in the loop make 42. The count
  // grows by one per change, not by the number of textures in the table, and the repeated fetch
  // added nothing.
  EXPECT_EQ(s.writes, 42u);
  MetalFlush();
}

// Uses no fixture because it must capture the log of its own shutdown.
TEST(MaterialTableShutdown, ReportsItsStatisticsAndChecksItsInvariants) {
  MetalCreate();
  Time.frame = 7;
  {
    // The inner scope destroys both images before shutdown, which gives erases=2 and entries=0;
    // the third lookup below is the single hit.
    Image a, b;
    ASSERT_TRUE(a.create(1, 1, 1, IMAGE_R8G8B8A8, IMAGE_2D, 1));
    ASSERT_TRUE(b.create(1, 1, 1, IMAGE_R8G8B8A8, IMAGE_2D, 1));
    MetalMaterialTextureIndexFull(&a);
    MetalMaterialTextureIndexFull(&b);
    MetalMaterialTextureIndexFull(&a);
  }
  // Reset before the report, so the expected last_insert_frame=7 must have been stored at
  // insertion.
  Time.frame = 0;
  Logged.clear();
  LogCallback = &Capture;
  MetalShutdown();
  LogCallback = nullptr;
  EXPECT_NE(Logged.find("METAL_TEXTURE_INDEX cache=1 hits=1 inserts=2 erases=2 comparisons=0 last_insert_frame=7 entries=0\n"
                        "METAL_MATERIAL_TABLE shared=1 slot_writes=0 bytes=0\n"),
            std::string::npos)
      << Logged;

  MetalCreate();
  Image c;
  ASSERT_TRUE(c.create(1, 1, 1, IMAGE_R8G8B8A8, IMAGE_2D, 1));
  MetalMaterialTextureIndexFull(&c);
  MetalMaterialRetireNow(c.texture);  // retired, but its release never came: its slot is out of the index
  EXPECT_DEATH(MetalShutdown(), "Metal material texture registry is inconsistent at shutdown.");
  // The death test ran in a child, so here the texture is still retired. It has to be released and
  // the image deleted before this shutdown can pass its check.
  MetalMaterialReleaseRetired(c.texture);
  c.del();
  MetalShutdown();
}

}  // namespace
