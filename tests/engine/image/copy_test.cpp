// The software copy: which path each copy takes (seen through the path
// observer), the row jobs' worked results, and Image::copy's plan.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <thread>
#include <string>
#include <vector>

#include "engine/base/exit.h"
#include "engine/image/copy_context.h"
#include "engine/image/image_codec.h"
#include "engine/image/image_cube.h"
#include "engine/math/srgb.h"
#include "engine/misc/cpu.h"
#include "engine/misc/thread_pool.h"
#include "gpu_double.h"
#include "tests/engine/image/test_images.h"

using namespace OV;

namespace {

// The observer lambda captures nothing, so what it records goes into function-local statics that
// the tests can read afterwards.
std::vector<std::string>& Paths() {
  static std::vector<std::string> p;
  return p;
}
float& LastFade() {
  static float f;
  return f;
}
uint8_t& LastKernel() {
  static uint8_t k;
  return k;
}

// Records the path of each copy while it lives. The constructor empties the path list but keeps
// the last fade limit and kernel, so read those only after a copy that reported a path. The
// destructor removes the observer, so two logs must not overlap.
struct PathLog {
  PathLog() {
    Paths().clear();
    CopyPathObserver = [](CopyPath p, const CopyContext& c) {
      Paths().push_back(CopyPathName(p));
      LastFade() = c.fadeLimit;
      LastKernel() = c.kernel;
    };
  }
  ~PathLog() { CopyPathObserver = nullptr; }
  // Gives an empty string when no path was reported, which matches none of the expected path
  // names.
  std::string last() const { return Paths().empty() ? "" : Paths().back(); }
};

Image SoftImage(int w, int h, int type, int d = 1, Color fill = Color(10, 20, 30, 255)) {
  Image img;
  EXPECT_TRUE(img.create(w, h, d, type, IMAGE_SOFT, 1, false));
  img.lock(LOCK_WRITE);
  for (int z = 0; z < d; z++)
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) img.setColor3D(x, y, z, fill);
  img.unlock();
  return img;
}

using ov_test::At;

}  // namespace

TEST(CopyPaths, ChosenPerSizeTypeAndFilter) {
  struct Case {
    const char* what;
    int sw, sh, sd, stype, dw, dh, dd, dtype;
    int filter;
    uint32_t flags;
    std::string path;
  };
  const Case cases[] = {
      {"same type", 16, 16, 1, IMAGE_R8G8B8A8, 16, 16, 1, IMAGE_R8G8B8A8, 10, 0, "raw"},
      {"srgb bytes as they are", 16, 16, 1, IMAGE_R8G8B8A8_SRGB, 16, 16, 1, IMAGE_R8G8B8A8, 10, 0, "raw"},
      {"srgb converted", 16, 16, 1, IMAGE_R8G8B8A8_SRGB, 16, 16, 1, IMAGE_R8G8B8A8, 10, IC_CONVERT_GAMMA, "per-pixel"},
      {"rgb to rgba", 256, 256, 1, IMAGE_R8G8B8, 256, 256, 1, IMAGE_R8G8B8A8, 10, 0, "shuffle"},
      {"rgba to bgra", 8, 8, 1, IMAGE_R8G8B8A8, 8, 8, 1, IMAGE_B8G8R8A8, 10, 0, "shuffle"},
      {"to float", 8, 8, 1, IMAGE_R8G8B8A8_SRGB, 8, 8, 1, IMAGE_F32_4, 10, 0, "per-pixel"},
      {"half linear", 512, 512, 1, IMAGE_R8G8B8A8, 256, 256, 1, IMAGE_R8G8B8A8, 1, 0, "Downsize2xLinear"},
      {"half aligned", 512, 512, 1, IMAGE_R8G8B8A8, 256, 256, 1, IMAGE_R8G8B8A8, 1, IC_ALIGN_CORNERS, "DownsizeArea"},
      {"half smooth", 64, 64, 1, IMAGE_R8G8B8A8, 32, 32, 1, IMAGE_R8G8B8A8, 3, 0, "Downsize2xCubicFastSmooth"},
      {"half sharp", 64, 64, 1, IMAGE_R8G8B8A8, 32, 32, 1, IMAGE_R8G8B8A8, 5, 0, "Downsize2xCubicFastSharp"},
      {"half sharp float", 64, 64, 1, IMAGE_F32_4, 32, 32, 1, IMAGE_F32_4, 5, 0, "DownsizeArea"},
      {"half nearest", 64, 64, 1, IMAGE_R8G8B8A8, 32, 32, 1, IMAGE_R8G8B8A8, 0, 0, "half-nearest"},
      {"area", 512, 512, 1, IMAGE_R8G8B8A8, 200, 200, 1, IMAGE_R8G8B8A8, 2, 0, "DownsizeArea"},
      {"up sharp", 100, 100, 1, IMAGE_R8G8B8A8, 300, 300, 1, IMAGE_R8G8B8A8, 5, 0, "UpsizeCubicFast"},
      {"up plus", 100, 100, 1, IMAGE_R8G8B8A8, 300, 300, 1, IMAGE_R8G8B8A8, 10, 0, "UpsizeCubicPlus"},
      {"up linear", 10, 10, 1, IMAGE_R8G8B8A8, 30, 30, 1, IMAGE_R8G8B8A8, 1, 0, "UpsizeLinear"},
      {"up nearest", 10, 10, 1, IMAGE_R8G8B8A8, 30, 30, 1, IMAGE_R8G8B8A8, 0, 0, "Upsize"},
      {"3d half 8-bit", 8, 8, 4, IMAGE_R8G8B8A8, 4, 4, 2, IMAGE_R8G8B8A8, 1, 0, "Downsize2xLinear3D"},
      {"3d half float", 8, 8, 4, IMAGE_F32_4, 4, 4, 2, IMAGE_F32_4, 1, 0, "Upsize"},
      {"one pixel wide", 1, 8, 1, IMAGE_R8G8B8A8, 2, 4, 1, IMAGE_R8G8B8A8, 1, 0, "DownsizeArea"},
      {"no stretch", 4, 4, 1, IMAGE_R8G8B8A8, 6, 6, 1, IMAGE_R8G8B8A8, 11, 0, "no-stretch"},
  };
  for (const Case& c : cases) {
    PathLog log;
    Image src = SoftImage(c.sw, c.sh, c.stype, c.sd), dst;
    ASSERT_TRUE(dst.create(c.dw, c.dh, c.dd, c.dtype, IMAGE_SOFT, 1, false));
    ASSERT_TRUE(CopyContext::copy(src, dst, ImageFilter(c.filter), c.flags, INT32_MAX, 1)) << c.what;
    EXPECT_EQ(log.last(), c.path) << c.what;
  }
}

TEST(CopyPaths, FadeLimitsAndKernels) {
  struct Case { int filter; uint32_t flags; float fade; int kernel; };
  const Case cases[] = {{5, 0, 0.25f, 5}, {5, IC_PURE_ALPHA_WEIGHT, 1.17549435e-38f, 5}, {2, 0, 0.125f, 2},
                        {7, 0, 0.25f, 7}, {10, 0, 1.0f / 6, 6}};
  for (const Case& c : cases) {
    PathLog log;
    Image src = SoftImage(100, 100, IMAGE_R8G8B8A8), dst;
    dst.create(300, 300, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1);
    CopyContext::copy(src, dst, ImageFilter(c.filter), c.flags);
    EXPECT_FLOAT_EQ(LastFade(), c.fade) << c.filter;
    EXPECT_EQ(LastKernel(), c.kernel) << c.filter;
  }
}

TEST(CopyPaths, OntoItselfDoesNothing) {
  PathLog log;
  Image img = SoftImage(4, 4, IMAGE_R8G8B8A8);
  EXPECT_TRUE(CopyContext::copy(img, img, FILTER_LINEAR, 0));
  EXPECT_TRUE(Paths().empty());
}

TEST(CopyJobs, ShuffleSetsAlpha) {
  Image src = SoftImage(9, 2, IMAGE_R8G8B8, 1, Color(1, 2, 3, 0)), dst;
  dst.create(9, 2, 1, IMAGE_B8G8R8A8, IMAGE_SOFT, 1);
  ASSERT_TRUE(CopyContext::copy(src, dst, FILTER_BEST, 0));
  dst.lockRead();
  EXPECT_EQ(dst.getColor(8, 1), Color(1, 2, 3, 255));
  EXPECT_EQ(dst.lockData[0], 3);  // blue first
  dst.unlock();
}

TEST(CopyJobs, HalfLinearAlphaWeighted) {
  Image src;
  src.create(2, 2, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1);
  src.lock(LOCK_WRITE);
  src.setColor(0, 0, Color(255, 0, 0, 255));
  src.setColor(1, 0, Color(0, 0, 255, 255));
  src.setColor(0, 1, Color(0, 255, 0, 0));
  src.setColor(1, 1, Color(0, 0, 0, 0));
  src.unlock();
  Image dst;
  dst.create(1, 1, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1);
  ASSERT_TRUE(CopyContext::copy(src, dst, FILTER_LINEAR, IC_ALPHA_WEIGHT));
  // Weighted by alpha, red is 255 * 255 / (255 + 255) = 127.5, rounded to 128, and blue likewise.
  // The green pixel has alpha 0 and adds nothing. Alpha itself is the plain average, 510 / 4 =
  // 127.5, also 128.
  EXPECT_EQ(At(dst, 0, 0), Color(128, 0, 128, 128));
  ASSERT_TRUE(CopyContext::copy(src, dst, FILTER_LINEAR, 0));
  // Without weighting each colour is 255 in one pixel of four: 255 / 4 = 63.75, rounded to 64, and
  // the transparent green now counts too.
  EXPECT_EQ(At(dst, 0, 0), Color(64, 64, 64, 128));
}

TEST(CopyJobs, HalfLinearOfSRGBAveragesInLinearLight) {
  Image src;
  src.create(2, 2, 1, IMAGE_R8G8B8A8_SRGB, IMAGE_SOFT, 1);
  src.lock(LOCK_WRITE);
  src.setColor(0, 0, Color(0, 0, 0, 255));
  src.setColor(1, 0, Color(255, 255, 255, 255));
  src.setColor(0, 1, Color(0, 0, 0, 255));
  src.setColor(1, 1, Color(255, 255, 255, 255));
  src.unlock();
  Image dst;
  dst.create(1, 1, 1, IMAGE_R8G8B8A8_SRGB, IMAGE_SOFT, 1);
  ASSERT_TRUE(CopyContext::copy(src, dst, FILTER_LINEAR, 0));
  // Half the light of white is 0.5 in linear values, which encodes to about 0.735 in sRGB, or 188
  // as a byte. Averaging the stored bytes would give 128 instead.
  EXPECT_EQ(At(dst, 0, 0), Color(188, 188, 188, 255));
}

TEST(CopyJobs, HalfSharpKeepsUniformAndClampsLobes) {
  Image src = SoftImage(16, 16, IMAGE_R8G8B8A8, 1, Color(200, 100, 7, 255)), dst;
  dst.create(8, 8, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1);
  ASSERT_TRUE(CopyContext::copy(src, dst, FILTER_CUBIC_FAST_SHARP, 0));
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) ASSERT_EQ(At(dst, x, y), Color(200, 100, 7, 255));
  // A bright pixel among dark ones: the negative lobes clamp at 0, never wrap.
  Image spot = SoftImage(16, 16, IMAGE_R8G8B8A8, 1, Color(0, 0, 0, 255));
  spot.lock(LOCK_WRITE);
  spot.setColor(8, 8, Color(255, 255, 255, 255));
  spot.unlock();
  ASSERT_TRUE(CopyContext::copy(spot, dst, FILTER_CUBIC_FAST_SHARP, 0));
  EXPECT_GT(At(dst, 4, 4).r, 50);
  EXPECT_EQ(At(dst, 2, 4).r, 0);
  // Fully transparent with alpha weighting: alpha 0, the plain filtered colour.
  Image clear = SoftImage(16, 16, IMAGE_R8G8B8A8, 1, Color(90, 60, 30, 0));
  ASSERT_TRUE(CopyContext::copy(clear, dst, FILTER_CUBIC_FAST_SHARP, IC_ALPHA_WEIGHT));
  EXPECT_EQ(At(dst, 3, 3), Color(90, 60, 30, 0));
}

// The sharp half against the 64-tap sum written out from the weight classes,
// over rows wide enough to cross the job's column passes, clamped and wrapped.
TEST(CopyJobs, HalfSharpIsTheSixtyFourTapSum) {
  // Weights by the distance classes (|dx|, |dy|) 0.25, 0.75, 1.25, 1.75.
  const int64_t byClass[4][4] = {{1439832, 341260, -138021, -39547},
                                 {341260, -51119, -128548, -7966},
                                 {-138021, -128548, -39547, 0},
                                 {-39547, -7966, 0, 0}};
  const int W = 614, H = 14;
  Image src;
  ASSERT_TRUE(src.create(W, H, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1));
  uint32_t seed = 7;
  // Takes bits 16 to 23 of the generator, because the low bits of such a sequence repeat after a
  // few steps. The fixed seed gives the same picture on each run.
  for (uint32_t i = 0; i < src.memUsage(); i++) src.data[i] = uint8_t((seed = seed * 1103515245 + 12345) >> 16);
  for (uint32_t flags : {0u, uint32_t(IC_WRAP)}) {
    SCOPED_TRACE(flags);
    Image dst;
    ASSERT_TRUE(dst.create(W / 2, H / 2, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1));
    ASSERT_TRUE(CopyContext::copy(src, dst, FILTER_CUBIC_FAST_SHARP, flags));
    // The remainder of a negative number is negative in C++, hence the second step when wrapping:
    // with n = 614, index -3 becomes 611. Clamped, it becomes 0.
    auto edge = [&](int i, int n) { return flags ? ((i % n) + n) % n : std::clamp(i, 0, n - 1); };
    ASSERT_TRUE(src.lockRead());
    ASSERT_TRUE(dst.lockRead());
    int wrong = 0;
    for (int y = 0; y < H / 2; y++)
      for (int x = 0; x < W / 2; x++) {
        // 64 bits are needed even for bytes: the positive weights add up to 8489408, and times 255
        // that is about 2.16e9, just over 2^31, before the negative ones pull it down.
        int64_t sum[4] = {};
        for (int j = 0; j < 8; j++)
          for (int i = 0; i < 8; i++) {
            Color p = src.getColor(edge(2 * x - 3 + i, W), edge(2 * y - 3 + j, H));
            // Maps the taps 0 to 7 to the classes 3, 2, 1, 0, 0, 1, 2, 3. Tap 0 lies 3.5 source
            // pixels from the centre of the destination pixel, which is 1.75 destination pixels,
            // the last class.
            int64_t w = byClass[std::abs(2 * i - 7) / 2][std::abs(2 * j - 7) / 2];
            sum[0] += w * p.r, sum[1] += w * p.g, sum[2] += w * p.b, sum[3] += w * p.a;
          }
        uint8_t want[4];
        // 5614088 is the sum of all 64 weights, four times the sum of the table, and 2807044 is
        // half of it, for rounding. If a weight changes, both numbers must follow. The clamp
        // catches sums that the negative weights push below 0 or above 255.
        for (int k = 0; k < 4; k++) want[k] = uint8_t(std::clamp<int64_t>((sum[k] + 2807044) / 5614088, 0, 255));
        // Counts the differences, so that a broken kernel gives one failure for each edge mode
        // instead of thousands.
        if (dst.getColor(x, y) != Color(want[0], want[1], want[2], want[3])) wrong++;
      }
    EXPECT_EQ(wrong, 0);
    dst.unlock();
    src.unlock();
  }
}

TEST(CopyJobs, HalfSharpSumsDoNotOverflow) {
  // White everywhere with alpha weighting: the weighted sums pass 2^31.
  Image src = SoftImage(16, 16, IMAGE_R8G8B8A8, 1, Color(255, 255, 255, 255)), dst;
  dst.create(8, 8, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1);
  ASSERT_TRUE(CopyContext::copy(src, dst, FILTER_CUBIC_FAST_SHARP, IC_ALPHA_WEIGHT));
  EXPECT_EQ(At(dst, 4, 4), Color(255, 255, 255, 255));
}

TEST(CopyJobs, UpsizeLinearEdges) {
  Image src;
  src.create(2, 1, 1, IMAGE_F32_4, IMAGE_SOFT, 1);
  src.lock(LOCK_WRITE);
  src.setColorVec(0, 0, Vec4(0, 0, 0, 1));
  src.setColorVec(1, 0, Vec4(1, 1, 1, 1));
  src.unlock();
  Image dst;
  dst.create(4, 1, 1, IMAGE_F32_4, IMAGE_SOFT, 1);
  ASSERT_TRUE(CopyContext::copy(src, dst, FILTER_LINEAR, 0));
  dst.lockRead();
  EXPECT_FLOAT_EQ(dst.colorF(0, 0).x, 0);  // position -0.25 clamps onto pixel 0
  // Two pixels become four, so the source position is 0.5 * x - 0.25. Pixel 1 samples at 0.25, a
  // quarter of the way from 0 to 1.
  EXPECT_FLOAT_EQ(dst.colorF(1, 0).x, 0.25f);
  // Pixel 3 samples at 1.25, past the last source pixel, and clamps onto pixel 1.
  EXPECT_FLOAT_EQ(dst.colorF(3, 0).x, 1);
  dst.unlock();
}

// An enlargement row reuses the source columns it has decoded; every pixel
// must still be the same filter's lookup at its source position,
// clamped or wrapped, for scales that step floor(sx) by one and by none.
TEST(CopyJobs, EnlargementsMatchTheSamplerAtEachPosition) {
  using Lookup = Vec4 (Image::*)(float, float, bool, bool) const;
  // Pairs each filter with the Image lookup that defines its result. The row job and the lookup
  // are separate ways to the same value, so they have to change together.
  struct Case {
    ImageFilter filter;
    Lookup lookup;
  } cases[] = {
      {FILTER_LINEAR, &Image::colorLinear},
      {FILTER_CUBIC_FAST, &Image::colorCubicFast},
      {FILTER_CUBIC_FAST_SHARP, &Image::colorCubicFastSharp},
      {FILTER_CUBIC_PLUS, &Image::colorCubicPlus},
  };
  Image src;
  ASSERT_TRUE(src.create(7, 5, 1, IMAGE_F32_4, IMAGE_SOFT, 1));
  src.lock(LOCK_WRITE);
  uint32_t seed = 12345;
  // Keeps 16 of the generator's middle bits and scales them to the range 0 to 1.
  auto next = [&] { return float((seed = seed * 1103515245 + 12345) >> 8 & 0xFFFF) / 65535.0f; };
  for (int y = 0; y < 5; y++)
    for (int x = 0; x < 7; x++) src.setColorVec(x, y, Vec4(next(), next(), next(), next()));
  src.unlock();
  // The positions below use the scale and offset the copy itself reported, so the test compares
  // the filtering and doesn't repeat how the mapping is worked out.
  static Vec scale, offset;
  static std::string path;
  CopyPathObserver = [](CopyPath p, const CopyContext& c) {
    path = CopyPathName(p), scale = c.scale, offset = c.offset;
  };
  for (const Case& c : cases) {
    for (uint32_t flags : {0u, uint32_t(IC_WRAP)}) {
      // 7 columns to 11 step by about 0.64, so floor(sx) often moves on by one; 7 to 30 step by
      // about 0.23, so several pixels in a row share their source columns.
      for (VecI size : {VecI(11, 8, 1), VecI(30, 21, 1)}) {
        SCOPED_TRACE(std::to_string(c.filter) + (flags ? " wrap " : " clamp ") + std::to_string(size.x));
        Image dst;
        ASSERT_TRUE(dst.create(size.x, size.y, 1, IMAGE_F32_4, IMAGE_SOFT, 1));
        ASSERT_TRUE(CopyContext::copy(src, dst, c.filter, flags));
        // An enlargement path must have run; otherwise the comparison would say nothing about the
        // reuse of columns.
        ASSERT_EQ(path.substr(0, 6), "Upsize");
        ASSERT_TRUE(src.lockRead());
        ASSERT_TRUE(dst.lockRead());
        for (int y = 0; y < size.y; y++)
          for (int x = 0; x < size.x; x++) {
            Vec4 want = (src.*c.lookup)(scale.x * x + offset.x, scale.y * y + offset.y, flags == 0, false);
            Vec4 got = dst.colorF(x, y);
            EXPECT_NEAR(got.x, want.x, 1e-4f) << x << "," << y;
            EXPECT_NEAR(got.w, want.w, 1e-4f) << x << "," << y;
          }
        dst.unlock();
        src.unlock();
      }
    }
  }
  CopyPathObserver = nullptr;
}

TEST(CopyJobs, SingleChannelUpsizeWritesTheValue) {
  Image src = SoftImage(4, 4, IMAGE_R8, 1, Color(100, 0, 0, 255)), dst;
  dst.create(8, 8, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1);
  dst.setType(IMAGE_R8);  // R8 stored as R8G8B8A8
  ASSERT_TRUE(CopyContext::copy(src, dst, FILTER_CUBIC_FAST, 0));
  EXPECT_EQ(At(dst, 3, 3), Color(100, 100, 100, 255));
}

TEST(CopyJobs, NoStretchClampsOrWraps) {
  Image src;
  src.create(4, 4, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1);
  src.lock(LOCK_WRITE);
  // Each pixel holds its own coordinates, so a result tells directly which source pixel it came
  // from.
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) src.setColor(x, y, Color(uint8_t(x), uint8_t(y), 0, 255));
  src.unlock();
  Image dst;
  dst.create(6, 6, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1);
  ASSERT_TRUE(CopyContext::copy(src, dst, FILTER_NO_STRETCH, 0));
  // Without stretching, (5, 4) lies outside the 4 x 4 source. Clamped it reads (3, 3); wrapped, as
  // below, it reads (5 % 4, 4 % 4) = (1, 0).
  EXPECT_EQ(At(dst, 5, 4), Color(3, 3, 0, 255));
  ASSERT_TRUE(CopyContext::copy(src, dst, FILTER_NO_STRETCH, IC_WRAP));
  EXPECT_EQ(At(dst, 5, 4), Color(1, 0, 0, 255));
  EXPECT_EQ(At(dst, 2, 1), Color(2, 1, 0, 255));
}

TEST(CopyJobs, AlignCornersToOnePixelSamplesTheCentre) {
  Image src;
  src.create(3, 3, 1, IMAGE_F32_4, IMAGE_SOFT, 1);
  src.lock(LOCK_WRITE);
  src.setColorVec(1, 1, Vec4(1, 1, 1, 1));
  src.unlock();
  Image dst;
  dst.create(1, 1, 1, IMAGE_F32_4, IMAGE_SOFT, 1);
  // Aligning corners normally scales by (source - 1) / (destination - 1), which would be 2 / 0
  // here. A single destination pixel therefore needs a rule of its own, the source centre (1, 1).
  ASSERT_TRUE(CopyContext::copy(src, dst, FILTER_NEAREST, IC_ALIGN_CORNERS));
  dst.lockRead();
  EXPECT_EQ(dst.colorF(0, 0), Vec4(1, 1, 1, 1));
  dst.unlock();
}

TEST(ImageThreadsPool, WorkersPlusTheCaller) {
  Threads& pool = GetImageThreads();
  // One worker fewer than the CPU has threads, because the thread that starts a copy works on its
  // rows too.
  EXPECT_EQ(pool.workers(), CPU.threads - 1);
  EXPECT_EQ(&GetImageThreads(), &pool);
}

// --- Image::copy ---
TEST(ImageCopy, EmptySourceEmptiesTheDestination) {
  Image empty, dst = SoftImage(2, 2, IMAGE_R8);
  EXPECT_TRUE(empty.copy(dst));
  EXPECT_FALSE(dst.is());
}

TEST(ImageCopy, SRGBRelabelOrConvert) {
  Image img = SoftImage(4, 4, IMAGE_R8G8B8A8, 1, Color(128, 128, 128, 255));
  uint8_t* data = img.data;
  ASSERT_TRUE(img.copy(img, -1, -1, -1, IMAGE_R8G8B8A8_SRGB));
  EXPECT_EQ(img.data, data);  // only the labels changed
  EXPECT_EQ(img.type, IMAGE_R8G8B8A8_SRGB);
  EXPECT_EQ(img.hwType, IMAGE_R8G8B8A8_SRGB);
  EXPECT_EQ(At(img, 0, 0), Color(128, 128, 128, 255));
  Image lin = SoftImage(4, 4, IMAGE_R8G8B8A8, 1, Color(128, 128, 128, 255));
  ASSERT_TRUE(lin.copy(lin, -1, -1, -1, IMAGE_R8G8B8A8_SRGB, -1, -1, FILTER_BEST, IC_CONVERT_GAMMA));
  EXPECT_EQ(At(lin, 0, 0), Color(188, 188, 188, 255));
}

TEST(ImageCopy, MipCountRules) {
  struct Case { int src_mips, dw, mips, expect; };
  // With -1 the source's count is kept as far as the new size allows: 9 mips at 256 become 8 at
  // 128, while 3 stay 3. With 0 the full chain is built, 7 mips for 64, and a positive count is
  // taken as given.
  const Case cases[] = {{9, 128, -1, 8}, {3, 128, -1, 3}, {9, 256, -1, 9}, {1, 128, -1, 1}, {9, 64, 0, 7}, {9, 64, 2, 2}};
  for (const Case& c : cases) {
    Image src, dst;
    ASSERT_TRUE(src.create(256, 256, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, c.src_mips));
    ASSERT_TRUE(src.copy(dst, c.dw, c.dw, -1, -1, -1, c.mips));
    EXPECT_EQ(dst.mips, c.expect) << c.src_mips << " " << c.dw;
  }
}

TEST(ImageCopy, MipsReusedWhenFiltersAgree) {
  Image src;
  ASSERT_TRUE(src.create(256, 256, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 0));
  for (int m = 0; m < src.mips; m++) {
    src.lock(LOCK_WRITE, m);
    for (int y = 0; y < src.lockSize.y; y++)
      for (int x = 0; x < src.lockSize.x; x++) src.setColor(x, y, Color(uint8_t(m * 20), 0, 0, 255));
    src.unlock();
  }
  PathLog log;
  Image dst;
  // 64 is the size of source mip 2, so with the same filter for resizing and for mips the chain
  // can be copied from there on, destination mip m from source mip m + 2.
  ASSERT_TRUE(src.copy(dst, 64, 64, -1, -1, -1, -1, FILTER_LINEAR, 0, FILTER_LINEAR));
  EXPECT_EQ(dst.mips, 7);
  for (int m = 0; m < 7; m++) EXPECT_EQ(At(dst, 0, 0, m).r, (m + 2) * 20) << m;  // mips 2..8 as they were
  EXPECT_TRUE(Paths().empty());  // no resampling at all

  Image resampled;
  ASSERT_TRUE(src.copy(resampled, 64, 64));  // filters 10 and 10 always resample
  EXPECT_FALSE(Paths().empty());
  // Neighbouring source mips differ by 20, so equal values here mean that mip 1 was not taken from
  // the source's chain.
  EXPECT_EQ(At(resampled, 0, 0, 1).r, At(resampled, 0, 0, 0).r);  // mips rebuilt from the new top
}

TEST(ImageCopy, FailedCopyIntoItselfLeavesItUnchanged) {
  Image img = SoftImage(8, 8, IMAGE_R8G8B8A8, 1, Color(1, 2, 3, 4));
  uint8_t* data = img.data;
  const ImageBlockCodecs saved = BlockCodecs;
  BlockCodecs.compressBC = nullptr;
  for (int t : {IMAGE_BC7, IMAGE_ETC2_RGB, IMAGE_PVRTC1_4, IMAGE_ASTC_4X4, IMAGE_BC1}) {
    EXPECT_FALSE(img.copy(img, -1, -1, -1, t)) << t;  // no encoder
    EXPECT_EQ(img.data, data);
    EXPECT_EQ(img.type, IMAGE_R8G8B8A8);
    EXPECT_EQ(At(img, 7, 7), Color(1, 2, 3, 4));
  }
  BlockCodecs = saved;
}

TEST(ImageCopyDeathTest, CopyOrExitNamesTheMissingEncoder) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  auto copy_to_bc7 = [] {
    ExitConfig.no_message_box = true;
    Image img = SoftImage(8, 8, IMAGE_R8G8B8A8), dst;
    img.copyOrExit(dst, -1, -1, -1, IMAGE_BC7);
  };
  EXPECT_EXIT(copy_to_bc7(), testing::ExitedWithCode(255), "Can't copy Image\n'SupportCompress\\*' function was not called");
}

TEST(ImageCopy, FlatToCubeAndBack) {
  // Six columns of a 600 x 100 image, each its own colour.
  Image strip;
  ASSERT_TRUE(strip.create(600, 100, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1));
  strip.lock(LOCK_WRITE);
  for (int y = 0; y < 100; y++)
    for (int x = 0; x < 600; x++) strip.setColor(x, y, Color(uint8_t(x / 100 * 40), 0, 0, 255));
  strip.unlock();
  Image cube;
  ASSERT_TRUE(strip.copy(cube, -1, -1, -1, -1, IMAGE_SOFT_CUBE));
  EXPECT_EQ(cube.size, VecI(100, 100, 1));
  EXPECT_EQ(cube.mode, IMAGE_SOFT_CUBE);
  // Columns from the left hold -X, +Z, +X, -Z, -Y, +Y.
  const int face_of_column[6] = {1, 4, 0, 5, 3, 2};
  for (int col = 0; col < 6; col++) {
    cube.lockRead(0, face_of_column[col]);
    EXPECT_EQ(cube.getColor(50, 50).r, col * 40) << col;
    cube.unlock();
  }
  Image back;
  ASSERT_TRUE(cube.copy(back, -1, -1, -1, -1, IMAGE_SOFT));
  EXPECT_EQ(back.size, VecI(600, 100, 1));
  EXPECT_EQ(back.mips, 1);
  for (int col = 0; col < 6; col++) EXPECT_EQ(At(back, col * 100 + 50, 50).r, col * 40) << col;

  Image square = SoftImage(300, 100, IMAGE_R8G8B8A8, 1, Color(9, 9, 9, 255)), whole;
  ASSERT_TRUE(square.copy(whole, -1, -1, -1, -1, IMAGE_SOFT_CUBE));
  EXPECT_EQ(whole.size, VecI(100, 100, 1));
  for (int f = 0; f < 6; f++) {
    whole.lockRead(0, f);
    EXPECT_EQ(whole.getColor(99, 0), Color(9, 9, 9, 255));
    whole.unlock();
  }
}

TEST(ImageCopy, BlockSourcesNeedTheDecoder) {
  Image bc;
  // 6 x 6 texels take 2 x 2 blocks, and those on the right and at the bottom reach past the image,
  // so the decoder's 4 x 4 output can't simply be written out there.
  ASSERT_TRUE(bc.create(6, 6, 1, IMAGE_BC1, IMAGE_SOFT, 1));
  Image dst;
  const ImageBlockCodecs saved = BlockCodecs;
  BlockCodecs.decodeBlock = nullptr;
  EXPECT_FALSE(bc.copy(dst, -1, -1, -1, IMAGE_R8G8B8A8));
  // This decoder stores the block's first byte in red and the texel's place within the block in
  // green and blue, so a pixel shows both its block and its position in it.
  BlockCodecs.decodeBlock = [](int, const uint8_t* block, uint8_t* out, int pitch) {
    for (int j = 0; j < 4; j++)
      for (int i = 0; i < 4; i++) {
        uint8_t* t = out + j * pitch + i * 4;
        t[0] = block[0]; t[1] = uint8_t(i); t[2] = uint8_t(j); t[3] = 255;
      }
    return true;
  };
  bc.lock(LOCK_WRITE);
  // A BC1 block takes 8 bytes, so byte 8 starts the second block of the first row.
  bc.lockData[8] = 50;  // the top-right block
  bc.unlock();
  PathLog log;
  ASSERT_TRUE(bc.copy(dst, -1, -1, -1, IMAGE_R8G8B8A8));
  EXPECT_TRUE(Paths().empty());  // decoded straight into the destination
  // Texel (5, 1) is in that second block, at 5 - 4 = 1 across and 1 down.
  EXPECT_EQ(At(dst, 5, 1), Color(50, 1, 1, 255));
  EXPECT_EQ(At(dst, 1, 2), Color(0, 1, 2, 255));
  Image other;
  ASSERT_TRUE(other.create(5, 5, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1));
  // A destination that already exists must have the source's size; 5 x 5 is refused for 6 x 6,
  // while an empty one is created to fit.
  EXPECT_FALSE(DecompressImage(bc, other));
  Image empty;
  ASSERT_TRUE(DecompressImage(bc, empty));
  EXPECT_EQ(empty.type, IMAGE_R8G8B8A8);
  EXPECT_EQ(empty.size, VecI(6, 6, 1));
  BlockCodecs = saved;
}

TEST(ImageCopy, SoftToGpuInOneCreation) {
  ov_test::GpuDouble gpu;
  gpu.start();
  Image soft = SoftImage(8, 8, IMAGE_R8G8B8A8, 1, Color(4, 5, 6, 7)), hw;
  ASSERT_TRUE(soft.copy(hw, -1, -1, -1, -1, IMAGE_2D));
  EXPECT_EQ(hw.mode, IMAGE_2D);
  EXPECT_EQ(gpu.uploads, 0);  // the data went in with the creation
  EXPECT_EQ(At(hw, 3, 3), Color(4, 5, 6, 7));
  Image back;
  ASSERT_TRUE(hw.copy(back, -1, -1, -1, -1, IMAGE_SOFT));
  EXPECT_EQ(At(back, 7, 0), Color(4, 5, 6, 7));
}

TEST(ImageCopy, UpdateMipMapsOnOneMipDoesNothing) {
  Image img = SoftImage(4, 4, IMAGE_R8G8B8A8);
  EXPECT_TRUE(img.updateMipMaps(FILTER_BEST, 0, 0));
}

namespace {

int& EncodeCalls() {
  static int calls = 0;
  return calls;
}

// A stand-in BC encoder: every block's first byte is the source's top-left red.
bool FakeCompressBC(const Image& src, Image& dest) {
  EncodeCalls()++;
  // Locking changes the image's lock state, so it can't be done through the const reference the
  // encoder receives.
  Image& s = const_cast<Image&>(src);
  if (!s.lockRead()) return false;
  uint8_t red = s.getColor(0, 0).r;
  s.unlock();
  for (int m = 0; m < src.mips && m < dest.mips; m++) {
    if (!dest.lock(LOCK_WRITE, m)) return false;
    // Steps from block to block: BC1 and BC4, the two types used with it, both take 8 bytes for a
    // block. pitch2 covers all block rows of the mip.
    for (int i = 0; i < int(dest.pitch2); i += 8) dest.lockData[i] = red;
    dest.unlock();
  }
  return true;
}

}  // namespace

TEST(ImageCopy, BlockTargetsGoThroughTheEncoder) {
  Image src = SoftImage(8, 8, IMAGE_R8G8B8A8, 1, Color(77, 0, 0, 255));
  src.updateMipMaps();
  Image dst;
  const ImageBlockCodecs saved = BlockCodecs;
  BlockCodecs.compressBC = nullptr;
  EXPECT_FALSE(src.copy(dst, -1, -1, -1, IMAGE_BC1, -1, 1));  // no encoder
  BlockCodecs.compressBC = FakeCompressBC;
  EncodeCalls() = 0;
  ASSERT_TRUE(src.copy(dst, 8, 8, 1, IMAGE_BC1, -1, 1));
  EXPECT_EQ(dst.hwType, IMAGE_BC1);
  EXPECT_EQ(EncodeCalls(), 1);
  dst.lockRead();
  EXPECT_EQ(dst.lockData[0], 77);
  dst.unlock();
  // Resized first into a one-mip image of the source's type, then encoded.
  EncodeCalls() = 0;
  ASSERT_TRUE(src.copy(dst, 4, 4, 1, IMAGE_BC4, -1, 1));
  EXPECT_EQ(dst.hwType, IMAGE_BC4);
  EXPECT_EQ(EncodeCalls(), 1);
  BlockCodecs = saved;
}

TEST(CopyJobs, ToFloatKeepsTheDecodersNumbers) {
  struct Case { int src; uint32_t flags; float r, a; };
  const Case cases[] = {
      {IMAGE_R8G8B8A8, 0, 128 * 0.003921569f, 64 * 0.003921569f},
      {IMAGE_R8G8B8A8_SRGB, 0, SRGBByteToLinear(128), 64 * 0.003921569f},
      {IMAGE_R8G8B8A8_SRGB, IC_IGNORE_GAMMA, 128 * 0.003921569f, 64 * 0.003921569f},
      {IMAGE_B8G8R8A8_SRGB, 0, SRGBByteToLinear(128), 64 * 0.003921569f},  // the general loop
  };
  for (const Case& c : cases) {
    Image src = SoftImage(3, 2, c.src, 1, Color(128, 0, 255, 64)), dst;
    dst.create(3, 2, 1, IMAGE_F32_4, IMAGE_SOFT, 1);
    ASSERT_TRUE(CopyContext::copy(src, dst, FILTER_BEST, c.flags));
    dst.lockRead();
    Vec4 v = dst.colorF(2, 1);
    dst.unlock();
    EXPECT_FLOAT_EQ(v.x, c.r) << c.src;
    EXPECT_FLOAT_EQ(v.z, 1.0f) << c.src;
    EXPECT_FLOAT_EQ(v.w, c.a) << c.src;
  }
}

// --- Copies beside another run on the image pool ---
namespace {

// The same seed gives the same pixels, which lets a test build an identical source a second time
// instead of sharing one between threads.
Image Noise(int w, int h, int d, int type, uint32_t seed) {
  Image img;
  EXPECT_TRUE(img.create(w, h, d, type, IMAGE_SOFT, 1, false));
  img.lock(LOCK_WRITE);
  for (int z = 0; z < d; z++)
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        seed = seed * 1664525u + 1013904223u;
        img.setColor3D(x, y, z, Color(uint8_t(seed >> 24), uint8_t(seed >> 16), uint8_t(seed >> 8), uint8_t(seed)));
      }
  img.unlock();
  return img;
}

std::vector<uint8_t> PixelBytes(Image& img) {
  std::vector<uint8_t> out;
  if (!img.lockRead()) return out;
  const size_t row = size_t(img.lw()) * ImageTI(img.hwType).bytesPerPixel;
  for (int z = 0; z < img.ld(); z++)
    for (int y = 0; y < img.lh(); y++) {
      const uint8_t* p = img.lockData + size_t(y) * img.pitch + size_t(z) * img.pitch2;
      out.insert(out.end(), p, p + row);
    }
  img.unlock();
  return out;
}

// Items that hold the pool's workers and its lock until the gate opens.
struct PoolHold {
  std::atomic<bool> entered{false}, open{false};
  std::thread holder;
  explicit PoolHold(Threads& pool) {
    // processIndexes returns to its caller only when the items are done, so it runs on a thread of
    // its own and the test can go on meanwhile.
    holder = std::thread([this, &pool] {
      // One item for each worker and one for the calling thread; since an item doesn't end before
      // the gate opens, none of them can take a second one.
      pool.processIndexes(pool.workers() + 1, [](int, void* user, int) {
        auto* h = static_cast<PoolHold*>(user);
        h->entered = true;
        while (!h->open) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }, this);
    });
    while (!entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~PoolHold() {
    // The gate must open before the join, or the items and with them the holder thread would never
    // end. Opening it a second time does no harm.
    open = true;
    holder.join();
  }
};

}  // namespace

TEST(CopyBesideAnotherRun, GivesTheSameBytesAsACopyOnTheFreePool) {
  struct Case {
    const char* what;
    int sw, sh, sd, stype, dw, dh, dd, dtype, filter;
    uint32_t flags;
  };
  const Case cases[] = {
      // Big enough to share their rows with the pool when it is free.
      {"heights halved", 257, 257, 1, IMAGE_F32, 129, 129, 1, IMAGE_F32, 1, IC_ALIGN_CORNERS},
      {"half linear", 256, 256, 1, IMAGE_R8G8B8A8, 128, 128, 1, IMAGE_R8G8B8A8, 1, 0},
      {"half sharp", 128, 128, 1, IMAGE_R8G8B8A8, 64, 64, 1, IMAGE_R8G8B8A8, 5, 0},
      {"area", 200, 150, 1, IMAGE_R8G8B8A8, 77, 61, 1, IMAGE_R8G8B8A8, 2, 0},
      {"up plus", 40, 30, 1, IMAGE_R8G8B8A8, 131, 97, 1, IMAGE_R8G8B8A8, 10, 0},
      {"3d half", 32, 32, 16, IMAGE_R8G8B8A8, 16, 16, 8, IMAGE_R8G8B8A8, 1, 0},
      // Small enough for the caller alone either way.
      {"small heights halved", 65, 65, 1, IMAGE_F32, 33, 33, 1, IMAGE_F32, 1, IC_ALIGN_CORNERS},
      {"small area", 40, 40, 1, IMAGE_R8G8B8A8, 15, 15, 1, IMAGE_R8G8B8A8, 2, 0},
  };
  Threads& pool = GetImageThreads();
  if (pool.workers() < 1) GTEST_SKIP() << "no image workers on this machine";
  std::vector<std::vector<uint8_t>> free_pool;
  for (size_t i = 0; i < std::size(cases); i++) {
    const Case& c = cases[i];
    Image src = Noise(c.sw, c.sh, c.sd, c.stype, uint32_t(i) + 1), dst;
    ASSERT_TRUE(dst.create(c.dw, c.dh, c.dd, c.dtype, IMAGE_SOFT, 1, false)) << c.what;
    ASSERT_TRUE(CopyContext::copy(src, dst, ImageFilter(c.filter), c.flags)) << c.what;
    free_pool.push_back(PixelBytes(dst));
  }

  PoolHold hold(pool);
  std::vector<std::vector<uint8_t>> beside(std::size(cases));
  std::atomic<bool> done{false};
  // On another thread: a copy that waited for the held pool would never end.
  std::thread copier([&] {
    for (size_t i = 0; i < std::size(cases); i++) {
      const Case& c = cases[i];
      Image src = Noise(c.sw, c.sh, c.sd, c.stype, uint32_t(i) + 1), dst;
      if (!dst.create(c.dw, c.dh, c.dd, c.dtype, IMAGE_SOFT, 1, false)) continue;
      if (CopyContext::copy(src, dst, ImageFilter(c.filter), c.flags)) beside[i] = PixelBytes(dst);
    }
    done = true;
  });
  for (int ms = 0; ms < 10000 && !done; ms++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const bool finished = done;
  hold.open = true;
  copier.join();
  ASSERT_TRUE(finished) << "the copies waited for the other run";
  for (size_t i = 0; i < std::size(cases); i++) {
    EXPECT_FALSE(free_pool[i].empty()) << cases[i].what;
    EXPECT_EQ(beside[i], free_pool[i]) << cases[i].what;
  }
}

// The bytes of the radial resizes as they stand: an area reduction a little
// over 4x and a 1.5x enlargement of seeded noise, clamped and wrapped, plain
// and alpha weighted. Changes to how the kernels are applied must keep them.
TEST(CopyJobs, RadialResizesKeepTheirBytes) {
  struct Case {
    const char* what;
    int sw, sh, dw, dh, filter;
    uint32_t flags;
    uint64_t digest;
  };
  const Case cases[] = {
      {"area cubic", 410, 390, 100, 95, FILTER_CUBIC_FAST, 0, 6881450310639963561ull},
      {"area catmull-rom", 410, 390, 100, 95, FILTER_CUBIC_FAST_SHARP, 0, 13120966140807537712ull},
      {"area catmull-rom wrapped", 410, 390, 100, 95, FILTER_CUBIC_FAST_SHARP, IC_WRAP, 2969055161487426755ull},
      {"area catmull-rom alpha", 410, 390, 100, 95, FILTER_CUBIC_FAST_SHARP, IC_ALPHA_WEIGHT, 16736358738550894337ull},
      {"enlarge catmull-rom", 120, 110, 180, 165, FILTER_CUBIC_FAST_SHARP, 0, 2228613353001249822ull},
      {"enlarge catmull-rom wrapped", 120, 110, 180, 165, FILTER_CUBIC_FAST_SHARP, IC_WRAP, 2215625150332288213ull},
  };
  static std::string path;
  CopyPathObserver = [](CopyPath p, const CopyContext&) { path = CopyPathName(p); };
  for (size_t i = 0; i < std::size(cases); i++) {
    const Case& c = cases[i];
    Image src = Noise(c.sw, c.sh, 1, IMAGE_R8G8B8A8, 74 + uint32_t(i)), dst;
    ASSERT_TRUE(dst.create(c.dw, c.dh, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1, false)) << c.what;
    ASSERT_TRUE(CopyContext::copy(src, dst, ImageFilter(c.filter), c.flags)) << c.what;
    EXPECT_EQ(path, c.dw < c.sw ? "DownsizeArea" : "UpsizeCubicFast") << c.what;
    uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (uint8_t b : PixelBytes(dst)) h = (h ^ b) * 1099511628211ull;
    EXPECT_EQ(h, c.digest) << c.what;
  }
  CopyPathObserver = nullptr;
}
