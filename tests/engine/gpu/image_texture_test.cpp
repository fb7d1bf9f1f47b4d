#include "engine/gpu/metal_image_texture.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/env.h"
#include "engine/file/log.h"
#include "engine/file/xxh3.h"
#include "engine/gpu/metal_format.h"
#include "engine/gpu/metal_memory.h"
#include "engine/image/image.h"
#include "captured_log.h"
#include "gpu_fixture.h"

using namespace OV;
using ov_test::GpuTest;

namespace {

using ov_test::CaptureLine;
using ov_test::Lines;

class TextureTest : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    MetalCaps();  // formats and the usage column, as the display's caps step does
  }
  void TearDown() override {
    // Finishes outstanding work while the device still exists; the base class then shuts it down
    // and looks for validation errors.
    MetalFlush();
    GpuTest::TearDown();
    ResetImageUsage();
  }
};

// Bytes 0, 1, 2, ... of one mip of image, every face, as the image lays them out.
std::vector<uint8_t> Pattern(const Image& image, int mip, uint8_t seed) {
  std::vector<uint8_t> bytes(size_t(image.faceSize(mip)) * image.faces());
  // The value is i * 7 + seed modulo 256, so seed 31 begins 31, 38, 45. As 7 is odd, values repeat
  // only after 256 bytes, which makes a shifted row or a swapped face visible. The faces follow
  // one another in the buffer.
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = uint8_t(i * 7 + seed);
  return bytes;
}

// The locked mip and face of image, its rows as the lock lays them out.
std::vector<uint8_t> Locked(Image& image, int mip, int face) {
  std::vector<uint8_t> out;
  // A failed lock gives an empty vector, which then fails the caller's comparison instead of
  // reading through a missing pointer.
  if (!image.lockRead(mip, face)) return out;
  // pitch2 times ld() is the whole locked face, with the depth slices of a 3D image included. The
  // copy is made before the unlock, while the data is still there.
  out.assign(image.lockData, image.lockData + size_t(image.pitch2) * image.ld());
  image.unlock();
  return out;
}

TEST_F(TextureTest, CreationRefusesWhatTheDeviceCannotHold) {
  struct Case {
    const char* what;
    int x, y, z, type, mode;
  };
  const Case cases[] = {
      {"3D image of a depth type", 4, 4, 2, IMAGE_D32, IMAGE_3D},
      {"block-compressed render target", 8, 8, 1, IMAGE_BC1, IMAGE_RT},
      {"block-compressed cube render target", 8, 8, 1, IMAGE_BC1, IMAGE_RT_CUBE},
      {"block-compressed 3D image", 8, 8, 2, IMAGE_BC1, IMAGE_3D},
      {"2D image with two slices", 4, 4, 2, IMAGE_R8G8B8A8, IMAGE_2D},
      {"mode without GPU storage", 4, 4, 1, IMAGE_R8G8B8A8, IMAGE_NO_GPU},
      {"type without a device format", 4, 4, 1, IMAGE_PVRTC1_2, IMAGE_2D},
  };
  for (const Case& c : cases) {
    Image image;
    // The description is set by hand and MetalCreateTexture called directly, so that the refusal
    // comes from that function and not from an earlier check in Image.
    image.setDescription(c.x, c.y, c.z, c.type, c.mode, 1);
    EXPECT_FALSE(MetalCreateTexture(image, nullptr)) << c.what;
    EXPECT_EQ(image.texture, nullptr) << c.what;
  }
}

TEST_F(TextureTest, TwoSamplesEndTheProgram) {
  Image image;
  // More than one sample is not refused with false like the cases above but ends the program.
  image.setDescription(4, 4, 1, IMAGE_R8G8B8A8, IMAGE_RT, 2);
  EXPECT_DEATH(MetalCreateTexture(image, nullptr), "Metal multisampled texture allocation is not implemented.");
}

TEST_F(TextureTest, InitialDataOfEveryMipAndFaceReadsBack) {
  struct Case {
    const char* what;
    int x, y, z, type, mode, mips;
  };
  // The odd sizes exercise rounding: 5x3 goes to 2x1 and then 1x1, which makes three mips, and 6x6
  // in blocks of 4x4 needs 2x2 blocks with the outer ones only partly filled.
  const Case cases[] = {
      {"2D RGBA8 with mips, odd sizes", 5, 3, 1, IMAGE_R8G8B8A8, IMAGE_2D, 3},
      {"2D R8 (rows not 4-byte wide)", 7, 5, 1, IMAGE_R8, IMAGE_2D, 1},
      {"2D F32_4", 3, 2, 1, IMAGE_F32_4, IMAGE_2D, 2},
      {"cube BGRA8", 4, 4, 1, IMAGE_B8G8R8A8, IMAGE_CUBE, 2},
      {"3D R8G8", 3, 2, 4, IMAGE_R8G8, IMAGE_3D, 2},
      {"2D BC1 with a partial block", 6, 6, 1, IMAGE_BC1, IMAGE_2D, 2},
      {"render target RGBA8", 8, 4, 1, IMAGE_R8G8B8A8, IMAGE_RT, 1},
  };
  for (const Case& c : cases) {
    // A device without BC formats can't hold this case, so it is passed over and not counted as a
    // failure.
    if (ImageTI(c.type).compressed && !MetalBcSupport) continue;
    Image probe;
    // The probe is never sent to the GPU; it supplies the face sizes used to build and cut up the
    // data. A cube needs the cube form of the software mode to have its six faces.
    probe.create(c.x, c.y, c.z, c.type, IsCube(c.mode) ? IMAGE_SOFT_CUBE : IMAGE_SOFT, c.mips);  // the same layout
    ASSERT_EQ(probe.mips, c.mips) << c.what;
    std::vector<std::vector<uint8_t>> data;
    std::vector<const void*> pointers;
    // The seeds 0, 31 and 62 give each mip its own bytes, so data landing in the wrong mip would
    // show.
    for (int m = 0; m < c.mips; m++) data.push_back(Pattern(probe, m, uint8_t(m * 31)));
    for (auto& d : data) pointers.push_back(d.data());
    Image image;
    ASSERT_TRUE(image.createEx(c.x, c.y, c.z, c.type, c.mode, c.mips, 1, pointers.data())) << c.what;
    for (int m = 0; m < c.mips; m++) {
      size_t face_bytes = size_t(probe.faceSize(m));
      for (int f = 0; f < image.faces(); f++) {
        std::vector<uint8_t> got = Locked(image, m, f);
        // Cuts face f out of the mip's one buffer. For the 4x4 BGRA8 cube a face is 64 bytes, so
        // face 2 is bytes 128 to 191.
        std::vector<uint8_t> want(data[m].begin() + long(face_bytes * f), data[m].begin() + long(face_bytes * (f + 1)));
        EXPECT_EQ(got, want) << c.what << " mip " << m << " face " << f;
      }
    }
  }
}

TEST_F(TextureTest, WrittenMipIsUploadedAndKeepsTheOthers) {
  std::vector<uint8_t> mip0(4 * 4 * 4, 0x11), mip1(2 * 2 * 4, 0x22);
  const void* data[2] = {mip0.data(), mip1.data()};
  Image image;
  ASSERT_TRUE(image.createEx(4, 4, 1, IMAGE_R8G8B8A8, IMAGE_2D, 2, 1, data));
  ASSERT_TRUE(image.lock(LOCK_WRITE, 1));
  // Mip 1 is 2x2 texels of 4 bytes, so this writes 0x40 to 0x4F over the old 0x22. The unlock
  // sends it to the texture, and mip 0 is read afterwards to show it kept its 0x11.
  for (uint32_t i = 0; i < image.pitch2; i++) image.lockData[i] = uint8_t(0x40 + i);
  image.unlock();
  std::vector<uint8_t> want1(16);
  for (int i = 0; i < 16; i++) want1[i] = uint8_t(0x40 + i);
  EXPECT_EQ(Locked(image, 1, 0), want1);
  EXPECT_EQ(Locked(image, 0, 0), mip0);
}

TEST_F(TextureTest, CubeFaceUpdateReachesOnlyThatFace) {
  Image image;
  ASSERT_TRUE(image.create(2, 2, 1, IMAGE_R8G8B8A8, IMAGE_CUBE, 1));
  for (int f = 0; f < 6; f++) {
    ASSERT_TRUE(image.lock(LOCK_WRITE, 0, f));
    memset(image.lockData, 10 + f, image.pitch2);
    image.unlock();
  }
  // Read only after all six faces are written: a write that spilled over would leave the value of
  // a later face, such as 15 from the last one, in the others.
  for (int f = 0; f < 6; f++) EXPECT_EQ(Locked(image, 0, f), std::vector<uint8_t>(16, uint8_t(10 + f))) << f;
}

// 8-byte texels: 4 depth bytes, the stencil byte, three bytes the GPU does not hold.
std::vector<uint8_t> DepthStencilTexels(int n, uint8_t filler) {
  std::vector<uint8_t> bytes(size_t(n) * 8);
  // With n = 15, texel 3 holds the depth 3 / 15 = 0.2 and the stencil 3 * 13 + 1 = 40.
  for (int i = 0; i < n; i++) {
    float depth = float(i) / float(n);
    memcpy(&bytes[size_t(i) * 8], &depth, 4);
    bytes[size_t(i) * 8 + 4] = uint8_t(i * 13 + 1);
    memset(&bytes[size_t(i) * 8 + 5], filler, 3);
  }
  return bytes;
}

TEST_F(TextureTest, DepthStencilMovesItsTwoPlanesAndKeepsTheTexelLayout) {
  // The source has 0xEE in its three spare bytes and the expected result has 0, because the
  // read-back fills them with zeros.
  std::vector<uint8_t> source = DepthStencilTexels(5 * 3, 0xEE), want = DepthStencilTexels(5 * 3, 0);
  const void* data[1] = {source.data()};
  uint64_t uploads = MetalInitialUploads.load(), bytes = MetalInitialUploadBytes.load();
  Image image;
  ASSERT_TRUE(image.createEx(5, 3, 1, IMAGE_D32S8X24, IMAGE_DS, 1, 1, data));
  // Queued, not filled: it reaches the texture when the next frame begins.
  EXPECT_TRUE(MetalInitialUploadPending());
  EXPECT_EQ(MetalInitialUploads.load(), uploads + 1);
  // A depth row is 5 * 4 = 20 bytes and a stencil row 5 bytes, and each takes up 256. Three rows
  // of both come to 1536.
  EXPECT_EQ(MetalInitialUploadBytes.load(), bytes + 3 * 256 + 3 * 256);  // depth and stencil rows padded
  // Reading back needs the texture filled, so it also carries out the queued upload; nothing is
  // pending after it.
  EXPECT_EQ(Locked(image, 0, 0), want);
  EXPECT_FALSE(MetalInitialUploadPending());

  std::vector<uint8_t> update = DepthStencilTexels(5 * 3, 0x55);
  // The depths equal the first upload and only the stencil bytes are inverted, so a stencil plane
  // left out of the update would show.
  for (size_t i = 0; i < update.size(); i += 8) update[i + 4] ^= 0xFF;
  ASSERT_TRUE(image.lock(LOCK_WRITE));
  memcpy(image.lockData, update.data(), update.size());
  image.unlock();
  // Changes only the expected bytes, after the upload was made: the 0x55 in the spare bytes is not
  // kept by the GPU and reads back as 0.
  for (size_t i = 0; i < update.size(); i += 8) memset(&update[i + 5], 0, 3);
  EXPECT_EQ(Locked(image, 0, 0), update);
}

TEST_F(TextureTest, ImageDeletedBeforeItsUploadIsEncodedLeavesNothingBehind) {
  std::vector<uint8_t> pixels(16 * 16 * 4, 9);
  const void* data[1] = {pixels.data()};
  uint64_t staging = MetalAccountingNow().count[METAL_UPLOAD_STAGING];
  {
    // The image dies at the end of this block with its upload still queued. Its destruction has to
    // take out the queue entry and the staging buffer together, which the pending flag and the
    // count then show.
    Image image;
    ASSERT_TRUE(image.createEx(16, 16, 1, IMAGE_R8G8B8A8, IMAGE_2D, 1, 1, data));
    EXPECT_EQ(MetalAccountingNow().count[METAL_UPLOAD_STAGING], staging + 1);
  }
  EXPECT_FALSE(MetalInitialUploadPending());
  EXPECT_EQ(MetalAccountingNow().count[METAL_UPLOAD_STAGING], staging);
  MetalFrameBegin();  // nothing left to encode against a freed texture
}

TEST_F(TextureTest, TexturesAreAccountedByMode) {
  struct Case {
    int type, mode, category;
  };
  const Case cases[] = {{IMAGE_R8G8B8A8, IMAGE_2D, METAL_TEXTURES},
                        {IMAGE_R8G8B8A8, IMAGE_RT, METAL_RENDER_TARGETS},
                        {IMAGE_D32, IMAGE_DS, METAL_DEPTH_STENCIL},
                        {IMAGE_D32, IMAGE_SHADOW_MAP, METAL_SHADOW_MAPS}};
  for (const Case& c : cases) {
    MetalSnapshot before = MetalAccountingNow();
    Image image;
    ASSERT_TRUE(image.create(8, 8, 1, c.type, c.mode, 1)) << c.mode;
    MetalSnapshot after = MetalAccountingNow();
    EXPECT_EQ(after.count[c.category], before.count[c.category] + 1) << c.mode;
    // The texels alone take 8 * 8 * 4 = 256 bytes; the test allows more because a driver may round
    // an allocation up.
    EXPECT_GE(after.bytes[c.category], before.bytes[c.category] + 8 * 8 * 4) << c.mode;
  }
}

TEST_F(TextureTest, RenderTargetsGetTheirTwinView) {
  Image rgba, srgb, rgb10, plain;
  ASSERT_TRUE(rgba.create(4, 4, 1, IMAGE_R8G8B8A8, IMAGE_RT, 1));
  ASSERT_TRUE(srgb.create(4, 4, 1, IMAGE_B8G8R8A8_SRGB, IMAGE_RT, 1));
  ASSERT_TRUE(rgb10.create(4, 4, 1, IMAGE_R10G10B10A2, IMAGE_RT, 1));
  ASSERT_TRUE(plain.create(4, 4, 1, IMAGE_R8G8B8A8, IMAGE_2D, 1));
  // Taken after the four images exist, so the difference at the end counts only twin views.
  uint64_t views = MetalAccountingNow().count[METAL_TEXTURE_VIEWS];

  EXPECT_TRUE(MetalCreateFormatView(rgba));
  EXPECT_EQ(MetalImageTexture(rgba)->alternate_format, VK_FORMAT_R8G8B8A8_SRGB);
  EXPECT_TRUE(MetalCreateFormatView(rgba));  // once only
  EXPECT_TRUE(MetalCreateFormatView(srgb));
  EXPECT_EQ(MetalImageTexture(srgb)->alternate_format, VK_FORMAT_B8G8R8A8_UNORM);
  // A format without an sRGB partner still succeeds but gets no view. That is why the total grows
  // by two, one for rgba and one for srgb, the repeated call adding none.
  EXPECT_TRUE(MetalCreateFormatView(rgb10));
  EXPECT_EQ(MetalImageTexture(rgb10)->alternate, VK_NULL_HANDLE);
  EXPECT_FALSE(MetalCreateFormatView(plain));  // made without a mutable format
  Image none;
  EXPECT_FALSE(MetalCreateFormatView(none));
  EXPECT_EQ(MetalAccountingNow().count[METAL_TEXTURE_VIEWS], views + 2);
}

TEST_F(TextureTest, MarkingMovesOneCountToUiTextures) {
  Image a;
  ASSERT_TRUE(a.create(8, 8, 1, IMAGE_R8G8B8A8, IMAGE_2D, 1));
  MetalSnapshot before = MetalAccountingNow();
  MetalMarkUiTexture(a, "ui atlas");
  // Marking again must not move the texture a second time. The count and the bytes leave one
  // category for the other, so the number of tracked resources stays the same.
  MetalMarkUiTexture(a);
  MetalSnapshot after = MetalAccountingNow();
  EXPECT_EQ(after.count[METAL_UI_TEXTURES], before.count[METAL_UI_TEXTURES] + 1);
  EXPECT_EQ(after.count[METAL_TEXTURES], before.count[METAL_TEXTURES] - 1);
  EXPECT_EQ(after.bytes[METAL_UI_TEXTURES] - before.bytes[METAL_UI_TEXTURES],
            before.bytes[METAL_TEXTURES] - after.bytes[METAL_TEXTURES]);
  EXPECT_EQ(after.tracked, before.tracked);

  // A texture the accounting does not know changes nothing.
  MetalForgetResource(a.texture);  // the image's own release later finds nothing
  // Taken anew because forgetting the texture has itself changed the counts.
  before = MetalAccountingNow();
  MetalMarkUiTexture(a);
  Image none;
  MetalMarkUiTexture(none);
  after = MetalAccountingNow();
  EXPECT_EQ(after.count[METAL_UI_TEXTURES], before.count[METAL_UI_TEXTURES]);
}

TEST_F(TextureTest, TraceLinesNameTheTextureAndItsUpload) {
  ScopedEnv trace("OV_METAL_TRACE_BINDINGS", "1"), quit("OV_AUTO_QUIT", "1");
  Lines.clear();
  LogCallback = &CaptureLine;
  std::vector<uint8_t> pixels(4 * 2 * 4, 3);
  const void* data[1] = {pixels.data()};
  Image image;
  bool made = image.createEx(4, 2, 1, IMAGE_R8G8B8A8, IMAGE_2D, 1, 1, data);
  LogCallback = nullptr;
  ASSERT_TRUE(made);
  std::string ptr = std::to_string(uintptr_t(image.texture));
  ASSERT_EQ(Lines.size(), 2u);
  EXPECT_EQ(Lines[0], "METAL_TEXTURE_CREATE texture=" + ptr + " format=1 width=4 height=2 levels=1\n");
  std::string hash = std::to_string(XxHash64Mem(pixels.data(), int(pixels.size())));
  EXPECT_EQ(Lines[1], "METAL_UPLOAD texture=" + ptr + " mip=0 width=4 height=2 depth=1 faces=1 format=1 bytes=32 hash=" + hash + "\n");
}

TEST_F(TextureTest, UpdateWithoutGpuStorageEndsTheProgram) {
  Image image;
  // Only describes the image and creates no texture, so the update has nothing to write to and
  // ends the program.
  image.setDescription(4, 4, 1, IMAGE_R8G8B8A8, IMAGE_2D, 1);
  EXPECT_DEATH(MetalUpdateTexture(image), "Metal texture update has no GPU storage.");
}

}  // namespace
