// Textures loaded by name on the device: types it lacks fall back through the
// CPU decoders (with the "[TexLoad]" line), and a large file streams in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/env.h"
#include "engine/file/log.h"
#include "engine/gpu/metal_format.h"
#include "engine/gpu/metal_frame.h"
#include "engine/image/image.h"
#include "engine/image/image_stream.h"
#include "captured_log.h"
#include "gpu_fixture.h"
#include "stream_fixture.h"

using namespace OV;

namespace {

using ov_test::Lines;

class TextureLoad : public ov_test::GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    MetalCaps();
    Lines.clear();
    saved_ = LogCallback;
    LogCallback = &ov_test::CaptureLine;
  }
  void TearDown() override {
    LogCallback = saved_;
    TexLoadLogRestart();
    MetalFlush();
    GpuTest::TearDown();
    ResetImageUsage();
  }
  void (*saved_)(const Str&) = nullptr;
  ov_test::TempFolder dir_;
};

struct FallbackCase {
  int type;
  const char* line;  // how the log line starts
};
const FallbackCase FallbackCases[] = {
    {IMAGE_ETC2_RGB, "[TexLoad] DECOMPRESS ETC2_RGB -> "},
    {IMAGE_ASTC_4X4, "[TexLoad] DECOMPRESS ASTC_4x4 -> "},
};

TEST_F(TextureLoad, TypesTheDeviceLacksAreDecodedOnTheCpuAndSaySo) {
  for (const FallbackCase& c : FallbackCases) {
    SCOPED_TRACE(c.line);
    {
      ScopedEnv log("OV_TEX_LOAD_LOG", "1");
      TexLoadLogRestart();
    }
    Lines.clear();
    std::string file = dir_ / "blocks.img";
    Image src = ov_test::WriteTexture(file, 16, 12, c.type, 1);
    Image tex;
    ASSERT_TRUE(tex.load(Str(file.c_str())));
    EXPECT_TRUE(IsHW(tex.mode));
    EXPECT_FALSE(tex.compressed());
    EXPECT_EQ(tex.type, c.type);  // still says what the file holds
    ASSERT_FALSE(Lines.empty());
    EXPECT_EQ(Lines[0].rfind(c.line, 0), 0u) << Lines[0];
    EXPECT_NE(Lines[0].find(" 16x12 mips=1 \"" + file + "\""), std::string::npos) << Lines[0];
    Image cpu;  // the same blocks decoded here
    ASSERT_TRUE(src.copy(cpu, -1, -1, -1, tex.hwType, IMAGE_SOFT, 1, FILTER_BEST, IC_EXACT_TYPE | IC_CONVERT_GAMMA));
    EXPECT_TRUE(ov_test::SameMips(tex, cpu));
  }
}

TEST_F(TextureLoad, SoftImagesBecomeTexturesInOneCreation) {
  // Random texels or blocks of each type; one the device lacks is decoded on the way.
  for (int type : {int(IMAGE_R8G8B8A8), int(IMAGE_BC1), int(IMAGE_ETC2_RGB)}) {
    SCOPED_TRACE(ImageTI(type).name);
    Image soft = ov_test::WriteTexture(dir_ / "soft.img", 12, 8, type, 4);
    Image tex;
    ASSERT_TRUE(tex.createHWfromSoft(soft, type, IMAGE_2D));
    EXPECT_EQ(tex.type, type);
    EXPECT_EQ(tex.mips, 4);
    EXPECT_EQ(tex.hwType == type, type != IMAGE_ETC2_RGB);
    Image want;  // what the device holds, made on the CPU
    ASSERT_TRUE(soft.copy(want, -1, -1, -1, tex.hwType, IMAGE_SOFT, -1, FILTER_BEST, IC_EXACT_TYPE | IC_CONVERT_GAMMA));
    EXPECT_TRUE(ov_test::SameMips(tex, want));
  }
}

TEST_F(TextureLoad, ALargeTextureOfTheCacheStreamsInOnTheDevice) {
  std::string file = dir_ / "big.img";
  Image src = ov_test::WriteTexture(file, 512, 512, IMAGE_R8G8B8A8, 10);
  Image* img = ov_test::Cached(file);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->flags, IMAGE_STREAM_QUEUED | IMAGE_STREAM_MISSING);
  ASSERT_TRUE(img->waitStream());
  EXPECT_EQ(img->flags, 0);
  EXPECT_TRUE(ov_test::SameMips(*img, src));  // every mip read back from the device
  ImageCache().release(img);
}

}  // namespace
