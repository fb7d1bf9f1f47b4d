// The procedural clouds' upload on a device: the five buffers become GPU
// images with their whole mip chains, read back where the format allows.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/image/image.h"
#include "engine/misc/thread_pool.h"
#include "engine/scene/cloud_v2.h"
#include "tests/engine/gpu/gpu_fixture.h"

namespace ovtest {
namespace {
using namespace OV;

using CloudsUploadGpu = ov_test::GpuTest;

TEST_F(CloudsUploadGpu, TheFiveBuffersBecomeImagesWithTheirChains) {
  Threads pool;
  pool.create(false, 4, 0, "OV.CloudGpu");
  CloudV2 clouds;
  CloudV2Overrides o;
  o.base = 0.25f;
  o.detail = 0.5f;
  o.coverage = 0.2f;
  o.type = 0.6f;
  clouds.generate(2, o, &pool);
  for (int i = 0; i < 60000 && !clouds.generator->finished(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(clouds.upload());
  struct Case {
    VecI size;
    int mode, mips;
  } cases[5] = {{{128, 128, 128}, IMAGE_3D, 8}, {{32, 32, 32}, IMAGE_3D, 6}, {{32, 32, 32}, IMAGE_3D, 6},
                {{256, 256, 1}, IMAGE_2D, 9},    {{128, 128, 1}, IMAGE_2D, 8}};
  for (int i = 0; i < 5; i++) {
    const Image& img = clouds.images[i];
    EXPECT_TRUE(img.is()) << i;
    EXPECT_EQ(img.size, cases[i].size) << i;
    EXPECT_EQ(img.mode, cases[i].mode) << i;
    EXPECT_EQ(img.mips, cases[i].mips) << i;
  }
  // The weather map's last level: (round(0.2 x 255), round(0.6 x 255)) = (51, 153).
  Image& weather = clouds.images[3];
  ASSERT_TRUE(weather.lockRead(8));
  EXPECT_EQ(weather.lockData[0], 51);
  EXPECT_EQ(weather.lockData[1], 153);
  weather.unlock();
  clouds.del();
  for (const Image& i : clouds.images) EXPECT_FALSE(i.is());
  pool.del();
}

}  // namespace
}  // namespace ovtest
