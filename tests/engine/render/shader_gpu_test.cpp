// Constant buffers on a real device: each declared buffer gets its GPU side,
// which goes back through retirement when the buffer does.
#include <gtest/gtest.h>

#include "engine/file/file.h"
#include "engine/gpu/metal_buffer.h"
#include "engine/render/shader.h"
#include "tests/engine/gpu/gpu_fixture.h"
#include "tests/support/shdr_writer.h"

using namespace OV;

namespace {

// Reads generated shader files with a device up and checks the GPU side of the constant buffers
// that reading registers in the global maps. The maps are cleared before the device comes up, so
// that no lookup by name finds a buffer of an earlier test, and cleared again at the end.
class ShaderGpuTest : public ov_test::GpuTest {
 protected:
  void SetUp() override {
    ShaderMapsDel();
    GpuTest::SetUp();
  }
  void TearDown() override {
    ShaderMapsDel();  // before the device goes
    GpuTest::TearDown();
  }
};

TEST_F(ShaderGpuTest, BuffersHoldTheirGpuSideUntilRetired) {
  shdr::Bytes bytes = shdr::Write(shdr::MainLike(2));
  File f(bytes.data(), int(bytes.size()));
  ShaderFile file;
  Str fatal;
  ASSERT_TRUE(file.read(f, "Main", fatal));
  ShaderBuffer* color = FindShaderBuffer("Color");
  ASSERT_NE(color->gpu, nullptr);
  EXPECT_EQ(MetalBufferLength(color->gpu), 256u);
  // Kept apart because the next ShaderMapsDel takes the ShaderBuffer away, while the serial is
  // still asked for through this pointer afterwards.
  MetalBuffer* gpu = color->gpu;
  uint64_t serial;
  uint32_t second;
  MetalBufferSerial(gpu, serial, second);
  EXPECT_NE(serial, 0u);
  EXPECT_NE(FindShaderBuffer("Frame")->gpu, gpu);

  ShaderMapsDel();
  MetalBufferSerial(gpu, serial, second);
  EXPECT_EQ(serial, 0u) << "retired with the buffer";
}

TEST_F(ShaderGpuTest, WithoutADeviceOnlyTheCpuCopyExists) {
  MetalShutdown();
  shdr::Bytes bytes = shdr::Write(shdr::MainLike(1));
  File f(bytes.data(), int(bytes.size()));
  ShaderFile file;
  Str fatal;
  ASSERT_TRUE(file.read(f, "Main", fatal));
  EXPECT_EQ(FindShaderBuffer("Color")->gpu, nullptr);
  EXPECT_NE(FindShaderBuffer("Color")->cpu, nullptr);
  // Buffers made without a device are dropped before a new one exists; the device is then created
  // again so that the fixture's TearDown runs with one.
  ShaderMapsDel();
  OV::MetalCreateOptions o;
  o.width = 64;
  o.height = 48;
  o.validation = true;
  MetalCreate(o);
}

}  // namespace
