// The validation the GPU tests run under sees synchronisation hazards, not
// only layout mistakes: a missing barrier fails a test.
#include <cstring>
#include <functional>
#include <vector>

#include "engine/gpu/metal_buffer.h"
#include "engine/gpu/metal_format.h"
#include "engine/gpu/metal_image_texture.h"
#include "engine/gpu/metal_texture.h"
#include "engine/image/image.h"
#include "gpu_fixture.h"

using namespace OV;

namespace {

using SyncValidation = ov_test::GpuTest;

}  // namespace

TEST_F(SyncValidation, TwoWritesWithoutABarrierAreAHazard) {
  MetalBuffer* buffer = MetalNewBuffer(256);
  ASSERT_TRUE(buffer);
  MetalFrameBegin();
  VkCommandBuffer cmd = MetalCommandBuffer();
  const uint32_t before = MetalValidationErrors.load();
  vkCmdFillBuffer(cmd, buffer->buffer, 0, 256, 1);
  vkCmdFillBuffer(cmd, buffer->buffer, 0, 256, 2);  // write after write, nothing between
  EXPECT_GT(MetalValidationErrors.load(), before);

  // With the barrier the same pair is clean.
  const uint32_t hazards = MetalValidationErrors.load();
  VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER, nullptr, VK_ACCESS_TRANSFER_WRITE_BIT,
                          VK_ACCESS_TRANSFER_WRITE_BIT};
  vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 1, &barrier, 0,
                       nullptr, 0, nullptr);
  vkCmdFillBuffer(cmd, buffer->buffer, 0, 256, 3);
  EXPECT_EQ(MetalValidationErrors.load(), hazards);
  errors_ = hazards;  // the hazard above was the point
  MetalFlush();
  MetalReleaseBuffer(buffer);
}

// The CPU reads a read-back's buffer only after a dependency from the copy to
// host reads; the fence alone does not make the copy's writes visible.
TEST_F(SyncValidation, ReadBacksMakeTheirCopiesVisibleToTheHost) {
  MetalCaps();
  MetalTexture* target = MetalNewRenderTarget(IMAGE_R8G8B8A8, 4, 4);
  ASSERT_TRUE(target);
  std::vector<uint8_t> texels(4 * 4 * 4, 0x5a);
  const void* data[1] = {texels.data()};
  Image image;
  ASSERT_TRUE(image.createEx(4, 4, 1, IMAGE_R8G8B8A8, IMAGE_2D, 1, 1, data));

  struct Case {
    const char* name;
    std::function<bool()> read;
  } cases[] = {
      {"render target", [&] {
         std::vector<uint8_t> bytes;
         return MetalReadTexture(*target, bytes);
       }},
      {"image lock", [&] {
         if (!image.lockRead(0, 0)) return false;
         const bool same = std::memcmp(image.lockData, texels.data(), texels.size()) == 0;
         image.unlock();
         return same;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t before = MetalHostReadBarriers.count;
    MetalHostReadBarriers.last = {};
    EXPECT_TRUE(c.read());
    EXPECT_EQ(MetalHostReadBarriers.count, before + 1);
    // From the copy's transfer writes to the host's reads.
    const MetalHostReadBarrierLog::Masks& m = MetalHostReadBarriers.last;
    EXPECT_EQ(m.src_stages, VK_PIPELINE_STAGE_2_COPY_BIT);
    EXPECT_EQ(m.src_access, VK_ACCESS_2_TRANSFER_WRITE_BIT);
    EXPECT_EQ(m.dst_stages, VK_PIPELINE_STAGE_2_HOST_BIT);
    EXPECT_EQ(m.dst_access, VK_ACCESS_2_HOST_READ_BIT);
  }
  MetalFlush();
  MetalDeleteTexture(target);
}
