/*
 * Follows the frame cycle on a headless device: the first encoding opens a frame slot, a flush
 * submits the work so far and keeps the slot open, and MetalPresent submits the rest and closes
 * it. The tests read shared state between those calls (slots, serials, counters of passes, frames
 * and live resources), so the order of the calls is what they pin down. The exact counts rely on
 * counters that start at zero with the fixture's device. Retiring a buffer from a worker, encoding
 * on the wrong thread and resizing are covered as well.
 */
#include <thread>

#include "engine/base/env.h"
#include "engine/file/log.h"
#include "engine/math/srgb.h"

#include "engine/gpu/metal_buffer.h"
#include "engine/gpu/metal_memory.h"
#include "engine/gpu/metal_pass.h"
#include "engine/gpu/metal_drawable.h"
#include "gpu_fixture.h"

using namespace OV;
using ov_test::GpuTest;

namespace {

// The drawable is bound before its texture is asked for. The colour is linear; the sRGB target
// does the encoding.
void ClearDrawable(float r, float g, float b, float a) {
  MetalBindDrawable(nullptr);
  Vec4 c(r, g, b, a);
  MetalClearColor(MetalDrawableTexture(), &c);
}

}  // namespace

TEST_F(GpuTest, HeadlessClearReadsBackAsBgra) {
  EXPECT_EQ(MetalDrawableType(), IMAGE_B8G8R8A8_SRGB);
  MetalTexture* d = MetalDrawableTexture();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->format, VK_FORMAT_B8G8R8A8_SRGB);
  // An sRGB target stores the encoded value of the linear clear colour.
  ClearDrawable(SRGBToLinear(11 / 255.0f), SRGBToLinear(13 / 255.0f), SRGBToLinear(18 / 255.0f), 1.0f);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(MetalReadTexture(*d, bytes));
  ASSERT_EQ(bytes.size(), 64u * 48u * 4u);
  // The first and the last pixel. The bytes lie in BGRA order, so the red input of 11 / 255 is
  // found at index 2.
  for (size_t i : {size_t(0), bytes.size() - 4}) {
    EXPECT_EQ(bytes[i + 0], 18);
    EXPECT_EQ(bytes[i + 1], 13);
    EXPECT_EQ(bytes[i + 2], 11);
    EXPECT_EQ(bytes[i + 3], 255);
  }
  EXPECT_EQ(MetalPassCount.clear_only, 1u);  // nothing drew: the clear ran on its own
}

TEST_F(GpuTest, SlotsCycleAndTheFourthFrameWaitsForTheFirst) {
  int slots[4];
  uint64_t serials[4];
  // Three slots serve four frames, so the slots run 0, 1, 2, 0 while the serials go on as 1, 2, 3,
  // 4. The slot has to be read before MetalPresent, after which none is current.
  for (int f = 0; f < 4; f++) {
    ClearDrawable(0, 0, 0, 1);
    MetalFrameSlot* s = MetalCurrentSlotOrNull();
    ASSERT_NE(s, nullptr);
    slots[f] = MetalSlotIndex(*s);
    serials[f] = s->serial;
    if (f == 3) {
      EXPECT_EQ(s->submissions.elms(), 0) << "frame 1's work was recycled before reuse";
    }
    MetalPresent();
    EXPECT_EQ(MetalCurrentSlotOrNull(), nullptr);
  }
  EXPECT_EQ(slots[0], 0);
  EXPECT_EQ(slots[1], 1);
  EXPECT_EQ(slots[2], 2);
  EXPECT_EQ(slots[3], 0);
  for (int f = 0; f < 4; f++) EXPECT_EQ(serials[f], uint64_t(f + 1));
  EXPECT_EQ(MetalFrameCount.presented, 4u);
  EXPECT_EQ(MetalFrameCount.displayed, 0u);  // headless frames reach no screen
}

TEST_F(GpuTest, FlushMidFrameKeepsTheSlotOpen) {
  ClearDrawable(0, 0, 0, 1);
  MetalFrameSlot* s = MetalCurrentSlotOrNull();
  MetalFlush();
  EXPECT_EQ(MetalCurrentSlotOrNull(), s);
  // The flush sees its work through, so the list is empty while the slot stays open. The present
  // leaves its one submission in the list for the slot's next use to collect, which makes two
  // submissions in all.
  EXPECT_EQ(s->submissions.elms(), 0);
  EXPECT_EQ(s->open, 1);
  ClearDrawable(1, 0, 0, 1);
  MetalPresent();
  EXPECT_EQ(s->open, 0);
  EXPECT_EQ(s->submissions.elms(), 1);
  EXPECT_EQ(MetalFrameCount.submissions, 2u);
}

// No drawable is bound in this frame: its work still goes to the GPU and its slot closes, but it
// does not count as presented.
TEST_F(GpuTest, FrameWithoutDrawableSubmitsButIsNotPresented) {
  MetalFrameBegin();
  MetalPresent();
  EXPECT_EQ(MetalFrameCount.presented, 0u);
  EXPECT_EQ(MetalSlots[0].submissions.elms(), 1);
  EXPECT_EQ(MetalSlots[0].open, 0);
}

TEST_F(GpuTest, WorkerRetireIsReleasedAfterItsFrame) {
  MetalBuffer* b = MetalNewBuffer(1000);
  ASSERT_NE(b, nullptr);
  MetalFrameBegin();
  // The worker only queues the release. The count of live resources taken after this stays the
  // same until the rendering thread moves the buffer into its slot and the frame's work is done.
  std::thread([b] { MetalRetireBuffer(b); }).join();
  uint64_t serial;
  uint32_t second;
  MetalBufferSerial(b, serial, second);
  EXPECT_EQ(serial, 0u);
  uint32_t live = MetalLiveResources;
  MetalFrameBegin();  // takes the queued release into the open slot
  EXPECT_EQ(MetalSlots[0].retired.elms(), 1);
  EXPECT_EQ(MetalLiveResources.load(), live);
  MetalPresent();
  // The slot lets go of what it retired only when its work has finished, and the flush brings that
  // about; b must not be used from here on.
  MetalFlush();
  EXPECT_EQ(MetalLiveResources.load(), live - 1);
}

TEST_F(GpuTest, EncodingFromAnotherThreadIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(std::thread([] { MetalFrameBegin(); }).join(),
               "Metal command encoding requires the application rendering thread.");
}

TEST_F(GpuTest, HeadlessResizeRebuildsTheDrawablesAtTheNewSize) {
  ClearDrawable(1, 0, 0, 1);
  MetalPresent();
  std::string logged;
  {
    ScopedEnv sequence("OV_TEST_RESIZE_SEQUENCE", "");  // set to anything, even empty
    // A lambda without captures can't reach the local string, so it goes through a static pointer;
    // the callback is taken off before the string dies.
    static std::string* sink;
    sink = &logged;
    LogCallback = [](const Str& line) { *sink += Str8(line).text(); };
    MetalResize(40, 30);
    LogCallback = nullptr;
  }
  EXPECT_EQ(logged, "Metal resize applied: 40x30\n");
  for (int i = 0; i < 3; i++) {
    ASSERT_TRUE(MetalDrawable(i));
    EXPECT_EQ(MetalDrawable(i)->width, 40);
    EXPECT_EQ(MetalDrawable(i)->height, 30);
  }
  ClearDrawable(0, 0, 1, 1);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(MetalReadTexture(*MetalHeldDrawable(), bytes));
  EXPECT_EQ(bytes.size(), 40u * 30u * 4u);
  EXPECT_EQ(bytes[0], 255);  // blue first
  MetalPresent();
  EXPECT_EQ(MetalViewSize().x, 40);
  EXPECT_EQ(MetalBackingScale(), 1.0f);
}
