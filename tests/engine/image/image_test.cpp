// The image object: creation rules and fallbacks, the partial flags, locking
// with nesting, read-back and upload through a CPU stand-in for the GPU,
// content stamps, soft to GPU in one step, the fatal message and the cache.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/base/exit.h"
#include "engine/base/str.h"
#include "engine/file/cache.h"
#include "engine/image/image.h"
#include "engine/misc/language.h"
#include "gpu_double.h"
#include "temp_folder.h"

using namespace OV;

TEST(ImageCreate, SizeRules) {
  Image img;
  ASSERT_TRUE(img.create(4, 4, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1));
  // Three zero sides ask for an empty image, which succeeds and frees the old one. A single zero
  // side, below, is an error, yet the old image is gone as well.
  EXPECT_TRUE(img.createEx(0, 0, 0, IMAGE_R8G8B8A8, IMAGE_SOFT, 1, 1, nullptr));
  EXPECT_FALSE(img.is());
  ASSERT_TRUE(img.create(4, 4, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1));
  EXPECT_FALSE(img.createEx(0, 5, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1, 1, nullptr));
  EXPECT_FALSE(img.is());

  struct Case { int x, y, z, type, mode, samples; };
  const Case refused[] = {
      {4, 4, 2, IMAGE_R8G8B8A8, IMAGE_SOFT_CUBE, 1},  // depth outside 3D and soft 2D
      {1024, 4, 1, IMAGE_R8G8B8A8, IMAGE_SOFT_CUBE, 1},  // cube faces are square
      {4, 8, 1, IMAGE_F32_4, IMAGE_SOFT_CUBE, 1},
      {4, 4, 1, 89, IMAGE_SOFT, 1},
      {4, 4, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 2},
      {65536, 65536, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1},  // 16 GiB
      {32768, 32768, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1},  // exactly 4 GiB
      {1 << 30, 1 << 30, 1 << 30, IMAGE_F32_4, IMAGE_SOFT, 1},
  };
  for (const Case& c : refused) {
    // Each case starts from a live image, so the checks show that a refusal frees it instead of
    // leaving the old picture in place.
    ASSERT_TRUE(img.create(2, 2, 1, IMAGE_R8, IMAGE_SOFT, 1));
    // The last case would need 2 to the power of 94 bytes, which overflows 64 bits, so the size
    // test cannot rest on a plain product.
    EXPECT_FALSE(img.createEx(c.x, c.y, c.z, c.type, c.mode, 1, c.samples, nullptr)) << c.x << " " << c.type;
    EXPECT_FALSE(img.is());
    EXPECT_EQ(img.data, nullptr);
  }
  EXPECT_TRUE(img.create(4, 4, 8, IMAGE_R8, IMAGE_SOFT, 0));  // soft 3D
  // The chain follows the largest side, here the depth: 8, 4, 2, 1.
  EXPECT_EQ(img.mips, 4);
}

TEST(ImageCreate, PaddedAndPartialSizes) {
  ov_test::GpuDouble gpu;
  gpu.start();
  // partialUV is the part of the stored size that the picture covers. For PVRTC1 the 100 x 60
  // image is padded to 128 x 128, giving 100 / 128 = 0.78125 and 60 / 128 = 0.46875.
  struct Case { int x, y, type, mode, mips; int hw_x, hw_y; bool partial; Vec uv; };
  const Case cases[] = {
      {300, 200, IMAGE_BC1, IMAGE_SOFT, 9, 300, 200, false, {1, 1, 1}},
      {301, 201, IMAGE_BC1, IMAGE_SOFT, 9, 304, 204, true, {301 / 304.0f, 201 / 204.0f, 1}},
      {301, 201, IMAGE_BC1, IMAGE_2D, 9, 304, 204, false, {1, 1, 1}},  // texture has the image's own size
      {100, 60, IMAGE_PVRTC1_4, IMAGE_SOFT, 7, 128, 128, true, {0.78125f, 0.46875f, 1}},
      {100, 60, IMAGE_PVRTC1_4, IMAGE_2D, 7, 128, 128, true, {0.78125f, 0.46875f, 1}},
  };
  for (const Case& c : cases) {
    Image img;
    ASSERT_TRUE(img.create(c.x, c.y, 1, c.type, c.mode, 0)) << c.x << " " << c.mode;
    // Mips are counted from the image's own size: 100 gives 7, where the padded 128 would give 8.
    EXPECT_EQ(img.mips, c.mips);
    EXPECT_EQ(img.hwSize.x, c.hw_x);
    EXPECT_EQ(img.hwSize.y, c.hw_y);
    EXPECT_EQ(img.partial, c.partial);
    EXPECT_FLOAT_EQ(img.partialUV.x, c.uv.x);
    EXPECT_FLOAT_EQ(img.partialUV.y, c.uv.y);
    EXPECT_FLOAT_EQ(img.partialUV.z, c.uv.z);
  }
}

TEST(ImageCreate, GpuModesWaitForTheDevice) {
  // Made but not yet started, so there is no device for the first creation below; soft images need
  // none.
  ov_test::GpuDouble gpu;
  Image img;
  EXPECT_FALSE(img.create(8, 8, 1, IMAGE_R8G8B8A8, IMAGE_2D, 1));
  EXPECT_TRUE(img.create(8, 8, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1));
  gpu.start();
  EXPECT_TRUE(img.create(8, 8, 1, IMAGE_R8G8B8A8, IMAGE_2D, 1));
  EXPECT_NE(img.texture, nullptr);
  EXPECT_EQ(img.data, nullptr);  // no CPU copy between locks
  EXPECT_FALSE(img.create(8, 8, 1, IMAGE_R8G8B8A8, IMAGE_NO_GPU, 1, false));
}

TEST(ImageCreate, FallbackKeepsTheLogicalType) {
  ov_test::GpuDouble gpu;
  gpu.start();
  Image img;
  // Block types have no 3D textures. With false the creation fails; with true it falls back to
  // R8G8B8A8 while type still says what was asked for.
  EXPECT_FALSE(img.create(8, 8, 4, IMAGE_BC7, IMAGE_3D, 1, false));
  ASSERT_TRUE(img.create(8, 8, 4, IMAGE_BC7, IMAGE_3D, 1, true));
  EXPECT_EQ(img.type, IMAGE_BC7);
  EXPECT_EQ(img.hwType, IMAGE_R8G8B8A8);
}

TEST(ImageCreate, UncreatableFamiliesWalkTheChain) {
  ov_test::GpuDouble gpu;
  // F16_3 is missing along with BC6, so the fallback has to go on to F16_4. R11G11B10F is not in
  // the list and keeps its own format.
  gpu.start({IMAGE_BC1, IMAGE_BC6, IMAGE_R8G8B8, IMAGE_F16_3});
  struct Case { int type, hw; };
  const Case cases[] = {{IMAGE_BC1, IMAGE_R8G8B8A8}, {IMAGE_BC6, IMAGE_F16_4}, {IMAGE_R11G11B10F, IMAGE_R11G11B10F}};
  for (const Case& c : cases) {
    Image img;
    ASSERT_TRUE(img.create(16, 16, 1, c.type, IMAGE_2D, 1)) << c.type;
    EXPECT_EQ(img.type, c.type);
    EXPECT_EQ(img.hwType, c.hw);
  }
}

TEST(ImageCreate, SameParametersReuseTheObject) {
  Image img;
  ASSERT_TRUE(img.create(16, 16, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 0));
  // Kept to prove that the second creation hands back the same memory and does not allocate again.
  uint8_t* data = img.data;
  ASSERT_TRUE(img.lock(LOCK_WRITE));
  img.setColor(1, 1, Color(9, 8, 7, 6));
  ASSERT_TRUE(img.createEx(16, 16, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 0, 1, nullptr));
  EXPECT_EQ(img.data, data);
  EXPECT_EQ(img.lockCount, 0);  // the open lock lost its level
  // The pixel survives, so the reuse does not clear the image. It can be read without a lock
  // because a soft image rests on mip 0.
  EXPECT_EQ(img.getColor(1, 1), Color(9, 8, 7, 6));
}

TEST(ImageCreate, MipsNotGivenReadAsZero) {
  // 8 x 8 RGBA with 4 mips; the given mips are copied, any other reads zero
  // however dirty the memory handed out was.
  struct Case {
    const char* name;
    bool given[4];
  } cases[] = {{"every mip given", {true, true, true, true}},
               {"mip 1 missing", {true, false, true, true}},
               {"only the smallest given", {false, false, false, true}}};
  for (const Case& c : cases) {
    std::vector<std::vector<uint8_t>> mips;
    const void* data[4] = {};
    for (int m = 0; m < 4; m++) {
      const int side = 8 >> m;
      // A byte of its own for each mip, 0x40 to 0x43, makes a mix-up visible. The pointers kept in
      // data stay valid while the outer vector grows, because moving a vector keeps its buffer.
      mips.emplace_back(size_t(side) * side * 4, uint8_t(0x40 + m));
      if (c.given[m]) data[m] = mips.back().data();
    }
    for (int dirty = 0; dirty < 8; dirty++) {  // blocks of the image's size, filled and freed
      // 256 + 64 + 16 + 4 = 340 bytes, the size of the whole chain, so the allocator is likely to
      // hand one of these dirty blocks to the image.
      std::vector<uint8_t> junk(8 * 8 * 4 + 4 * 4 * 4 + 2 * 2 * 4 + 4, 0xEE);
      // Tells the optimiser that the bytes are used; otherwise it could drop the fill and leave
      // the memory as it was.
      asm volatile("" : : "r"(junk.data()) : "memory");
    }
    Image img;
    ASSERT_TRUE(img.createEx(8, 8, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 4, 1, data)) << c.name;
    for (int m = 0; m < 4; m++) {
      const uint8_t* got = img.mipData(m);
      const size_t bytes = mips[size_t(m)].size();
      const std::vector<uint8_t> want = c.given[m] ? mips[size_t(m)] : std::vector<uint8_t>(bytes, 0);
      EXPECT_EQ(std::vector<uint8_t>(got, got + bytes), want) << c.name << ", mip " << m;
    }
  }
}

TEST(ImageLock, NestingRules) {
  Image img;
  ASSERT_TRUE(img.create(8, 8, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 0));
  // An 8 x 8 image has mips 0 to 3.
  EXPECT_FALSE(img.lock(LOCK_READ, 4));  // mip beyond the chain
  EXPECT_FALSE(img.lock(LOCK_READ, 0, 1));  // no such face
  EXPECT_FALSE(img.lock(LOCK_NONE));
  ASSERT_TRUE(img.lock(LOCK_WRITE, 0));
  // A write lock refuses another mip and also a read of its own mip. An append lock on the same
  // mip may join it: the count rises to 2 and the mode stays LOCK_WRITE.
  EXPECT_FALSE(img.lock(LOCK_WRITE, 1));
  EXPECT_FALSE(img.lock(LOCK_READ, 0));
  EXPECT_TRUE(img.lock(LOCK_APPEND, 0));
  EXPECT_EQ(img.lockCount, 2);
  EXPECT_EQ(img.lockMode, LOCK_WRITE);
  img.unlock();
  EXPECT_EQ(img.lockCount, 1);
  img.unlock();
  img.unlock();  // not locked: nothing
  EXPECT_EQ(img.lockCount, 0);
  ASSERT_TRUE(img.lock(LOCK_READ, 2));
  EXPECT_EQ(img.lockSize, VecI(2, 2, 1));
  // Mip 2 is 2 pixels wide, at 4 bytes each.
  EXPECT_EQ(img.pitch, 8u);
  img.unlock();
  EXPECT_EQ(img.lockData, img.mipData(0, 0));  // a soft image rests on mip 0
}

TEST(ImageLock, GpuImagesReadBackAndUpload) {
  ov_test::GpuDouble gpu;
  gpu.start();
  Image img;
  ASSERT_TRUE(img.create(4, 4, 1, IMAGE_R8G8B8A8, IMAGE_2D, 0));
  ASSERT_TRUE(img.lock(LOCK_WRITE, 1));
  EXPECT_EQ(gpu.readBacks, 0);  // writes skip the read-back
  img.setColor(1, 0, Color(1, 2, 3, 4));
  // A nested lock puts off the upload: it happens at the last unlock, which also frees the CPU
  // copy.
  EXPECT_TRUE(img.lock(LOCK_APPEND, 1));
  img.unlock();
  EXPECT_EQ(gpu.uploads, 0);  // still locked once
  img.unlock();
  EXPECT_EQ(gpu.uploads, 1);
  EXPECT_EQ(img.data, nullptr);
  ASSERT_TRUE(img.lockRead(1));
  // The read lock fetches the pixels from the texture, so the colour below made the full trip to
  // the device and back.
  EXPECT_EQ(gpu.readBacks, 1);
  EXPECT_EQ(img.getColor(1, 0), Color(1, 2, 3, 4));
  img.unlock();
  EXPECT_EQ(gpu.uploads, 1);  // reading uploads nothing

  gpu.failReads = true;
  // When the read-back fails, the lock must leave no trace: no level counted and no buffer kept.
  EXPECT_FALSE(img.lockRead(0));
  EXPECT_EQ(img.lockCount, 0);
  EXPECT_EQ(img.data, nullptr);
}

TEST(ImageStamps, NewOnChange) {
  Image img;
  ASSERT_TRUE(img.create(4, 4, 1, IMAGE_R8, IMAGE_SOFT, 1));
  uint64_t s = img.stamp();
  EXPECT_GE(s, 2u);
  // Asking twice gives the same number, so a stamp can be kept and compared later to see whether
  // the content changed.
  EXPECT_EQ(img.stamp(), s);
  img.lockRead();
  img.unlock();
  EXPECT_EQ(img.stamp(), s);  // reading changes nothing
  // A write lock counts as a change even if no pixel is set.
  img.lock(LOCK_WRITE);
  img.unlock();
  uint64_t t = img.stamp();
  EXPECT_GT(t, s);
  img.del();
  EXPECT_GT(img.stamp(), t);
}

TEST(ImageCreate, HardwareFromSoftInOneStep) {
  ov_test::GpuDouble gpu;
  gpu.start({IMAGE_R8G8B8});
  Image soft;
  ASSERT_TRUE(soft.create(4, 4, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 0));
  // The pixel goes into mip 1, so the check below shows that the upload carries more than the base
  // level.
  soft.lock(LOCK_WRITE, 1);
  soft.setColor(0, 1, Color(10, 20, 30, 40));
  soft.unlock();
  Image hw;
  ASSERT_TRUE(hw.createHWfromSoft(soft, IMAGE_R8G8B8A8, IMAGE_2D));
  ASSERT_TRUE(hw.lockRead(1));
  EXPECT_EQ(hw.getColor(0, 1), Color(10, 20, 30, 40));
  hw.unlock();

  // Into itself, through the fallback chain: R8G8B8 has no device format.
  Image rgb;
  ASSERT_TRUE(rgb.create(2, 2, 1, IMAGE_R8G8B8, IMAGE_SOFT, 1));
  rgb.lock(LOCK_WRITE);
  rgb.setColor(1, 1, Color(5, 6, 7));
  rgb.unlock();
  // Source and target are the same object, so the soft pixels have to outlive the creation of the
  // texture that replaces them.
  ASSERT_TRUE(rgb.createHWfromSoft(rgb, IMAGE_R8G8B8, IMAGE_2D));
  EXPECT_EQ(rgb.mode, IMAGE_2D);
  EXPECT_EQ(rgb.type, IMAGE_R8G8B8);
  EXPECT_EQ(rgb.hwType, IMAGE_R8G8B8A8);
  ASSERT_TRUE(rgb.lockRead());
  EXPECT_EQ(rgb.getColor(1, 1), Color(5, 6, 7, 255));
  rgb.unlock();
  Image soft_rgb;
  ASSERT_TRUE(soft_rgb.create(2, 2, 1, IMAGE_R8G8B8, IMAGE_SOFT, 1));
  // IC_EXACT_TYPE rules out the fallback that worked above, so a type the device lacks is a
  // failure.
  EXPECT_FALSE(hw.createHWfromSoft(soft_rgb, IMAGE_R8G8B8, IMAGE_2D, IC_EXACT_TYPE));
}

std::u16string U(const Str& s) { return s.text(); }

TEST(ImageCreateDeathTest, FailureMessage) {
  // Runs the child as a fresh start of the test program, which suits a process that may already
  // have threads.
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EQ(U(ImageCreateFailureText(64, 64, 1, IMAGE_BC7, 0)), u"Can't create Image 64x64x1, type BC7, mode 0.");
  // An unused type number has an empty name, which leaves the gap before the comma.
  EXPECT_EQ(U(ImageCreateFailureText(1, 2, 3, IMAGE_UNUSED_73, 9)), u"Can't create Image 1x2x3, type , mode 9.");
  // The language is global and is put back for later tests.
  uint8_t saved = ExitConfig.language;
  ExitConfig.language = LANG_POLISH;
  EXPECT_EQ(U(ImageCreateFailureText(64, 64, 1, IMAGE_BC7, 0)), u"Nie można utworzyć obrazka 64x64x1, typ BC7, tryb 0.");
  ExitConfig.language = saved;
  // No device is started, so the texture cannot be made and the child exits with 255. The message
  // box is turned off because it would keep the child waiting.
  EXPECT_EXIT(
      {
        ExitConfig.no_message_box = true;
        Image img;
        img.createOrExit(64, 64, 1, IMAGE_BC7, IMAGE_2D, 1, false);
      },
      testing::ExitedWithCode(255), "Can't create Image 64x64x1, type BC7, mode 0.");
}

TEST(ImageCache, LoadsByName) {
  ov_test::TempFolder dir;
  Image img;
  ASSERT_TRUE(img.create(3, 2, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1));
  img.lock(LOCK_WRITE);
  img.setColor(2, 1, Color(1, 2, 3, 4));
  img.unlock();
  Str name = Str((dir / "a.img").c_str());
  ASSERT_TRUE(img.save(name));
  // The first get reads the file; the second, further down, returns the same object and adds a
  // reference, hence the two releases.
  Image* cached = ImageCache().get(name.text());
  ASSERT_NE(cached, nullptr);
  EXPECT_EQ(cached->size, VecI(3, 2, 1));
  cached->lockRead();
  EXPECT_EQ(cached->getColor(2, 1), Color(1, 2, 3, 4));
  cached->unlock();
  EXPECT_EQ(ImageCache().get(name.text()), cached);
  ImageCache().release(cached);
  ImageCache().release(cached);
  EXPECT_EQ(ImageCache().get(Str((dir / "missing.img").c_str()).text()), nullptr);
}
