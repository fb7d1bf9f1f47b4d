// Static vertex data in device-local memory (the path a device with such
// memory takes; here forced by OV_METAL_STAGED_BUFFERS=1 on lavapipe's one
// kind): the buffer is never mapped, draws read what the staging copy put
// there, a writing lock uploads into a fresh buffer and the old draws keep
// theirs, and synchronisation validation finds nothing to say.
#include <optional>

#include "engine/base/env.h"
#include "engine/gpu/metal_static_buffer.h"
#include "engine/render/vtx_buf.h"
#include "tests/engine/render/draw_fixture.h"

namespace {

using namespace OV;
using ovtest::Size;

class StaticBuffer : public ovtest::DrawTest {
 protected:
  void SetUp() override {
    staged_.emplace("OV_METAL_STAGED_BUFFERS", "1");
    DrawTest::SetUp();
    setColor(1, 1, 1, 1);
    context_.blend = BLEND_NONE;
  }
  void TearDown() override {
    vb_.del();
    DrawTest::TearDown();
    staged_.reset();
  }
  // A quad over columns x0..x1 of the target, as two triangles of positions.
  static std::vector<float> Quad(float x0, float x1) {
    const float s = float(Size);
    return {x0, 0, x1, 0, x0, s, x1, 0, x1, s, x0, s};
  }
  void draw() {
    context_.immediateFormat = &pos_;
    MetalDrawImmediate(vb_.buffer, 0, 6, 8, 0, technique("Draw2D"));
  }
  int whiteIn(int x0, int x1) {
    const std::vector<uint8_t> px = pixels();
    int n = 0;
    for (int y = 0; y < Size; y++)
      for (int x = x0; x < x1; x++) n += px[size_t(y * Size + x) * 4] == 255;
    return n;
  }
  std::optional<ScopedEnv> staged_;
  VtxBuf vb_;
};

}  // namespace

TEST_F(StaticBuffer, DrawsReadWhatTheStagingCopyPutThere) {
  ASSERT_TRUE(MetalStaticBuffersStaged());
  const std::vector<float> left = Quad(0, 32);
  ASSERT_TRUE(vb_.createRaw(8, 6, false, left.data()));
  ASSERT_TRUE(vb_.buffer);
  EXPECT_TRUE(vb_.buffer->staged);
  EXPECT_EQ(MetalBufferContents(vb_.buffer), nullptr) << "the CPU never maps it";
  clear(0, 0, 0, 1);
  draw();
  EXPECT_EQ(whiteIn(0, 32), 32 * Size);
  EXPECT_EQ(whiteIn(32, 64), 0);

  // A read lock sees the CPU copy and changes nothing on the GPU side.
  MetalBuffer* first = vb_.buffer;
  const auto* read = static_cast<const float*>(vb_.lock(LOCK_READ));
  ASSERT_TRUE(read);
  EXPECT_EQ(read[2], 32.0f);
  vb_.unlock();
  EXPECT_EQ(vb_.buffer, first);

  // A writing lock's unlock uploads into a fresh buffer; the next draw reads it.
  auto* write = static_cast<float*>(vb_.lock(LOCK_WRITE));
  ASSERT_TRUE(write);
  const std::vector<float> right = Quad(32, 64);
  std::copy(right.begin(), right.end(), write);
  vb_.unlock();
  EXPECT_NE(vb_.buffer, first);
  clear(0, 0, 0, 1);
  draw();
  EXPECT_EQ(whiteIn(0, 32), 0);
  EXPECT_EQ(whiteIn(32, 64), 32 * Size);
}

TEST_F(StaticBuffer, DynamicBuffersStayMapped) {
  ASSERT_TRUE(vb_.createRaw(8, 6, true));
  EXPECT_FALSE(vb_.buffer->staged);
  EXPECT_NE(MetalBufferContents(vb_.buffer), nullptr);
}

TEST_F(StaticBuffer, ABufferReleasedBeforeItsCopyWentOutLeavesNothingBehind) {
  const std::vector<float> left = Quad(0, 32);
  ASSERT_TRUE(vb_.createRaw(8, 6, false, left.data()));
  EXPECT_TRUE(MetalStaticUploadPending());
  vb_.del();
  EXPECT_FALSE(MetalStaticUploadPending());
  MetalFlush();
}
