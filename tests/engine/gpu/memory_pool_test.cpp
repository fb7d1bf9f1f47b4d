// Device memory in pooled chunks: thousands of buffers and textures take a
// handful of device allocations, their pieces never overlap and keep their
// own contents, a large request gets an allocation of its own, and freeing
// everything gives every chunk back.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/gpu/metal_buffer.h"
#include "engine/gpu/metal_format.h"
#include "engine/gpu/metal_memory_pool.h"
#include "engine/gpu/metal_pass.h"
#include "engine/gpu/metal_texture.h"
#include "gpu_fixture.h"

using namespace OV;

namespace {

using MemoryPool = ov_test::GpuTest;

// The range one resource occupies inside a device allocation.
struct Piece {
  VkDeviceMemory memory;
  uint64_t offset, size;
};

// Sorts by allocation and offset, then compares neighbours, which is enough: a piece reaching into
// a later one also reaches into the one right after it. Ranges that touch are fine: 0 + 512
// against offset 512 passes, against offset 256 it overlaps. Taken by value because it is sorted.
bool Overlap(std::vector<Piece> pieces) {
  std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) {
    return a.memory != b.memory ? a.memory < b.memory : a.offset < b.offset;
  });
  for (size_t i = 1; i < pieces.size(); i++)
    if (pieces[i].memory == pieces[i - 1].memory && pieces[i - 1].offset + pieces[i - 1].size > pieces[i].offset)
      return true;
  return false;
}

}  // namespace

TEST_F(MemoryPool, ThousandsOfResourcesShareAFewDeviceAllocations) {
  // Called ahead of the count, so anything it allocates falls into before and not into used.
  MetalCaps();
  const uint32_t before = MetalDeviceAllocationCount();
  std::vector<MetalBuffer*> buffers;
  std::vector<MetalTexture*> textures;
  std::vector<Piece> pieces;
  for (int i = 0; i < 3000; i++) {
    // Sizes run from 256 to 856 bytes, so the 256-byte fill below fits the smallest.
    MetalBuffer* b = MetalNewBuffer(256 + uint64_t(i % 7) * 100);
    ASSERT_TRUE(b);
    std::memset(MetalBufferContents(b), i & 0xff, 256);
    buffers.push_back(b);
    // Records the allocated size rather than the requested one, so padding counts as part of the
    // piece.
    pieces.push_back({b->block.memory, b->block.offset, b->block.allocated});
  }
  for (int i = 0; i < 1500; i++) {
    MetalTexture* t = MetalNewRenderTarget(IMAGE_R8G8B8A8, 4, 4);
    ASSERT_TRUE(t);
    textures.push_back(t);
    pieces.push_back({t->block.memory, t->block.offset, t->block.allocated});
  }
  const uint32_t used = MetalDeviceAllocationCount() - before;
  EXPECT_LE(used, 8u) << "4,500 resources";
  EXPECT_LT(used, MetalGpu.properties.limits.maxMemoryAllocationCount);
  EXPECT_FALSE(Overlap(pieces));
  for (int i = 0; i < 3000; i++) {
    const uint8_t* bytes = static_cast<const uint8_t*>(MetalBufferContents(buffers[size_t(i)]));
    ASSERT_TRUE(bytes[0] == (i & 0xff) && bytes[255] == (i & 0xff)) << "buffer " << i << " was overwritten";
  }
  // A texture in a pooled piece is drawn into and read back like any other.
  const Vec4 colour(1, 0, 0, 1);
  MetalTexture* c[4] = {textures[700], nullptr, nullptr, nullptr};
  MetalBindTargets(c, nullptr);
  // No draw follows, so the readback has to carry out the pending clear before red can be seen.
  MetalClearColor(textures[700], &colour);
  std::vector<uint8_t> texels;
  ASSERT_TRUE(MetalReadTexture(*textures[700], texels));
  EXPECT_EQ(texels[0], 255);
  EXPECT_EQ(texels[1], 0);
  // The GPU work is finished and the target unbound before textures[700] is deleted with the rest.
  MetalFlush();
  MetalBindTargets(nullptr, nullptr);

  for (MetalBuffer* b : buffers) MetalReleaseBuffer(b);
  for (MetalTexture* t : textures) MetalDeleteTexture(t);
  EXPECT_EQ(MetalDeviceAllocationCount(), before) << "every emptied chunk went back";
}

TEST_F(MemoryPool, ALargeRequestTakesAnAllocationOfItsOwn) {
  const uint32_t before = MetalDeviceAllocationCount();
  MetalBuffer* small = MetalNewBuffer(4096);
  // Half a chunk is already too large for the pool. The count rises by 2: one chunk opened for the
  // small buffer and one allocation for this, which therefore starts at offset 0.
  MetalBuffer* large = MetalNewBuffer(MetalChunkSize / 2);
  ASSERT_TRUE(small && large);
  EXPECT_TRUE(small->block.pooled);
  EXPECT_FALSE(large->block.pooled);
  EXPECT_EQ(large->block.offset, 0u);
  EXPECT_EQ(MetalDeviceAllocationCount(), before + 2);
  MetalReleaseBuffer(large);
  MetalReleaseBuffer(small);
  EXPECT_EQ(MetalDeviceAllocationCount(), before);
}
