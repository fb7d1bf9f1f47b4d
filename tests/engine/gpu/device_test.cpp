#include "engine/gpu/metal_device.h"

#include <cstdlib>
#include <optional>

#include "engine/base/env.h"
#include "engine/file/log.h"
#include "engine/gpu/metal_format.h"
#include "captured_log.h"
#include "gpu_fixture.h"

using namespace OV;

namespace {

using ov_test::Capture;
using ov_test::Logged;

class DeviceLog : public ::testing::Test {
 protected:
  void SetUp() override {
    Logged.clear();
    LogCallback = &Capture;
  }
  // The device goes down first, while the callback and the overrides still stand; resetting the
  // optionals then ends the overrides before the next test.
  void TearDown() override {
    MetalShutdown();
    LogCallback = nullptr;
    reuse.reset();
    compressed.reset();
  }
  // Optional, so that a test can start an override half way through with emplace and leave the
  // ending to TearDown.
  std::optional<ScopedEnv> reuse, compressed;
  void Create() {
    MetalCreateOptions o;
    o.width = 32;
    o.height = 32;
    o.validation = true;
    MetalCreate(o);
  }
};

}  // namespace

TEST_F(DeviceLog, StartUpLines) {
  reuse.emplace("OV_METAL_STATE_REUSE", "0");
  Create();
  EXPECT_NE(Logged.find("Metal device: " + std::string(MetalGpu.properties.deviceName) + "\n"), std::string::npos);
  EXPECT_NE(Logged.find("METAL_PRESENT vsync=1 drawables=3\n"), std::string::npos);
  EXPECT_NE(Logged.find("METAL_CAPS stencil=1 mesh_stencil=1 depth_stencil=D32S8X24\n"), std::string::npos);
  EXPECT_NE(Logged.find("METAL_REUSE uniforms=1 buffers=1 states=0\n"), std::string::npos);
  EXPECT_EQ(Logged.find("METAL_TRACE_FRAME_LABELS"), std::string::npos);
  EXPECT_STREQ(Str8(MetalApiName()).text(), "Vulkan");
}

TEST_F(DeviceLog, CapsMapFormatsAndFillUsage) {
  Create();
  MetalCaps();
  // A type the device has no format for must read 0 in both columns, the mapped format and the
  // usage.
  struct Case { int type; int32_t format; uint8_t usage; } cases[] = {
      {IMAGE_B8G8R8A8_SRGB, VK_FORMAT_B8G8R8A8_SRGB, 30}, {IMAGE_D32S8X24, VK_FORMAT_D32_SFLOAT_S8_UINT, 34},
      {IMAGE_D32, VK_FORMAT_D32_SFLOAT, 34},               {IMAGE_R8G8B8A8, VK_FORMAT_R8G8B8A8_UNORM, 30},
      {IMAGE_BC1, VK_FORMAT_BC1_RGBA_UNORM_BLOCK, 10},     {IMAGE_BC6, VK_FORMAT_BC6H_UFLOAT_BLOCK, 10},
      {IMAGE_R8G8B8, 0, 0},                                {IMAGE_PVRTC1_2, 0, 0},
      {IMAGE_ETC2_RGB, 0, 0},  // no ETC2 or ASTC on this device
      {IMAGE_D24S8, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MetalPixelFormat(c.type), c.format) << c.type;
    EXPECT_EQ(ImageTypes[c.type].usage, c.usage) << c.type;
  }
  EXPECT_NE(Logged.find("METAL_CAPS bc=1 astc_etc2=0\n"), std::string::npos);
  EXPECT_NE(Logged.find("METAL_CAPS families apple=0"), std::string::npos);
  EXPECT_NE(Logged.find("METAL_MEMORY allocated_mb="), std::string::npos);
  // Cleared so that the searches below see only what the second MetalCaps call logs.
  Logged.clear();
  compressed.emplace("OV_METAL_COMPRESSED_TEXTURES", "0");
  MetalCaps();  // again: no families line, compressed types gone
  EXPECT_EQ(Logged.find("families"), std::string::npos);
  EXPECT_NE(Logged.find("METAL_CAPS bc=0 astc_etc2=0\n"), std::string::npos);
  EXPECT_EQ(MetalPixelFormat(IMAGE_BC1), 0);
  EXPECT_EQ(ImageTypes[IMAGE_BC1].usage, 0);
  // ImageTypes is shared by the whole process, and the second MetalCaps left the usage of BC1 at
  // 0; the reset keeps that from later tests.
  ResetImageUsage();
}

TEST_F(DeviceLog, EmptyProfilePathIsFatal) {
  // The threadsafe style runs the test binary anew for the child instead of only forking, which
  // matters once a driver may have started threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        ScopedEnv profile("OV_METAL_PROFILE", "");
        Create();
      },
      "OV_METAL_PROFILE requires an output path.");
}

// Uses no fixture, so no device exists: BC1 then has no format while the plain sRGB type still
// maps, and a number past the 8-bit types gives 0 instead of reading outside a table.
TEST(MetalDevice, NothingBeforeCreate) {
  EXPECT_FALSE(MetalAvailable());
  MetalSetVsync(true);  // no device: nothing
  EXPECT_EQ(MetalPixelFormat(IMAGE_BC1), 0);
  EXPECT_EQ(MetalPixelFormat(IMAGE_B8G8R8A8_SRGB), VK_FORMAT_B8G8R8A8_SRGB);
  EXPECT_EQ(MetalPixelFormat(300), 0);
}

TEST(MetalDevice, FailedGpuCommandsEndWithTheResultName) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // VK_TIMEOUT is a positive status in Vulkan, not an error code, yet MetalCheck must end on it
  // too; only VK_SUCCESS is shown to return.
  struct Case { VkResult result; const char* text; } cases[] = {
      {VK_ERROR_DEVICE_LOST, "Metal GPU command failed: VK_ERROR_DEVICE_LOST"},
      {VK_ERROR_OUT_OF_DEVICE_MEMORY, "Metal GPU command failed: VK_ERROR_OUT_OF_DEVICE_MEMORY"},
      {VK_TIMEOUT, "Metal GPU command failed: VK_TIMEOUT"},
  };
  for (const Case& c : cases) EXPECT_DEATH(MetalCheck(c.result), c.text);
  MetalCheck(VK_SUCCESS);
}
