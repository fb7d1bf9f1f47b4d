// The backend's diagnostics on the real device: the screenshot of a presented
// frame read back from its PNG, refusals, and the once-per-name notice.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/base/env.h"
#include "engine/file/cache.h"
#include "engine/file/display_lock.h"
#include "engine/file/log.h"
#include "engine/gpu/metal_diagnostics.h"
#include "engine/gpu/metal_drawable.h"
#include "engine/gpu/metal_dump.h"
#include "engine/gpu/metal_pass.h"
#include "engine/gpu/metal_texture.h"
#include "engine/image/image.h"
#include "engine/math/srgb.h"
#include "captured_log.h"
#include "gpu_fixture.h"

using namespace OV;
using ov_test::GpuTest;

namespace {

using ov_test::Capture;
using ov_test::Logged;

// Scopes the capture to a test: it starts from an empty text, and the destructor unhooks the
// callback even when an ASSERT returns early. The text is shared, so two of these must not
// overlap.
struct CapturedLog {
  CapturedLog() {
    Logged.clear();
    LogCallback = &Capture;
  }
  ~CapturedLog() { LogCallback = nullptr; }
};

// The request comes before the frame and is fulfilled by the MetalPresent that ends it, so
// MetalScreenshotDone turns true only after that call. The file is then decoded again and compared
// with the clear colour.
TEST_F(GpuTest, ScreenshotOfThePresentedFrameIsWrittenAsPng) {
  CapturedLog log;
  // The process id keeps runs side by side apart. The folder is removed first, so both it and
  // "sub" have to be made on the way to writing the PNG.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("ov-shot-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  const std::string path = (dir / "sub" / "frame.png").string();

  // An empty path is refused. This is checked before the accepted request, which adds its
  // METAL_WINDOW line to the same text.
  EXPECT_FALSE(MetalRequestScreenshot(Str(), false));
  EXPECT_EQ(Logged, "") << "a refused request logs nothing";
  ASSERT_TRUE(MetalRequestScreenshot(DecodeUTF8(path.c_str()), false));
  EXPECT_NE(Logged.find("METAL_WINDOW points=64.000x48.000 backing=64.000x48.000 drawable=64x48 "
                        "contents_scale=1.000 high_dpi=0\n"),
            std::string::npos)
      << Logged;
  EXPECT_FALSE(MetalScreenshotDone());

  MetalBindDrawable(nullptr);
  // The linear values are chosen so that the sRGB target encodes them back to the bytes 11, 13 and
  // 18. Alpha 0.5 would store as about 128, so the 255 expected below shows that the screenshot
  // made it opaque.
  Vec4 c(SRGBToLinear(11 / 255.0f), SRGBToLinear(13 / 255.0f), SRGBToLinear(18 / 255.0f), 0.5f);
  MetalClearColor(MetalDrawableTexture(), &c);
  MetalPresent();
  EXPECT_TRUE(MetalScreenshotDone());
  EXPECT_NE(Logged.find("Metal screenshot complete: " + path + " 64x48 (GPU work complete, drawable read back before its present)\n"),
            std::string::npos)
      << Logged;
  EXPECT_NE(Logged.find("METAL_CAPTURE_CPU frame="), std::string::npos);

  Image png;
  ASSERT_TRUE(png.importPNG(DecodeUTF8(path.c_str())));
  ASSERT_EQ(png.size.x, 64);
  ASSERT_EQ(png.size.y, 48);
  EXPECT_TRUE(IsSRGB(png.type)) << "the sRGB drawable's bytes are tagged sRGB, not linear";
  ASSERT_TRUE(png.lockRead());
  // Two opposite corners and an inner pixel: a missing tail or a wrong row length in the read-back
  // would show at (63, 47).
  for (VecI2 p : {VecI2(0, 0), VecI2(63, 47), VecI2(20, 30)}) {
    Color px = png.getColor(p.x, p.y);
    EXPECT_EQ(int(px.r), 11);
    EXPECT_EQ(int(px.g), 13);
    EXPECT_EQ(int(px.b), 18);
    EXPECT_EQ(int(px.a), 255) << "alpha is opaque unless kept";
  }
  png.unlock();
  // A second opinion from an outside tool. pngcheck has to be installed, since a command the shell
  // can't find also gives a non-zero status and fails the test.
  const std::string check = "pngcheck -q '" + path + "' > /dev/null";
  EXPECT_EQ(std::system(check.c_str()), 0);

  // Only the next presented frame: later frames write nothing.
  std::filesystem::remove(path);
  MetalBindDrawable(nullptr);
  MetalClearColor(MetalDrawableTexture(), &c);
  MetalPresent();
  EXPECT_FALSE(std::filesystem::exists(path));
  std::filesystem::remove_all(dir);
}

// Names are compared without regard to case: the second and third calls add no line, and the
// fourth is a new name and gets its own.
TEST(MetalDiagnostics, UnsupportedFeaturesAreNotedOncePerName) {
  CapturedLog log;
  MetalNoteUnsupported("line smoothing");
  MetalNoteUnsupported("line smoothing");
  MetalNoteUnsupported("Line Smoothing");
  MetalNoteUnsupported("RmlUi perspective-correct texturing");
  EXPECT_EQ(Logged,
            "Metal: line smoothing is not available on this backend; skipping.\n"
            "Metal: RmlUi perspective-correct texturing is not available on this backend; skipping.\n");
  EXPECT_FALSE(MetalCaptureActive());
  // Swaps the first and third byte of each pixel, so 1 2 3 4 becomes 3 2 1 4. With the last
  // argument true the alpha bytes 4 and 8 stay as they are.
  uint8_t bgra[8] = {1, 2, 3, 4, 5, 6, 7, 8}, rgba[8];
  MetalBgraToRgba(bgra, rgba, 2, true);
  EXPECT_EQ(std::string(rgba, rgba + 8), std::string("\x03\x02\x01\x04\x07\x06\x05\x08"));
}

}  // namespace

namespace {

TEST(MetalStreams, ReadyAtOnceWithoutStreamsAndTheTimeOutIsClamped) {
  CapturedLog log;
  MetalVerifyImageStreams();
  const std::string ready = "METAL_STREAM_READY images=" + std::to_string(ImageCache().elms()) +
                            " initially_pending=0 pending=0 failed=0 wait_ms=";
  // Only the start of the text is compared, because the measured wait after wait_ms= differs from
  // run to run.
  EXPECT_EQ(Logged.rfind(ready, 0), 0u) << Logged;
  // The result stays within 1 to 30000 ms: "0" is raised to 1, "90000" is cut to 30000, "500"
  // passes unchanged, and an unset variable gives the upper limit.
  const std::pair<const char*, int> timeouts[] = {{nullptr, 30000}, {"0", 1}, {"1", 1}, {"2", 2},
                                                  {"90000", 30000}, {"500", 500}};
  for (auto [setting, ms] : timeouts) EXPECT_EQ(MetalStreamTimeoutMs(setting), ms) << (setting ? setting : "unset");
}

// An image in the cache, its stream flags set as a streamed load leaves them.
void CachedImageWithFlags(uint8_t flags) {
  const std::string path = std::filesystem::temp_directory_path() / ("ov-stream-" + std::to_string(getpid()) + ".img");
  Image image;
  image.createSoft(4, 4, 1, IMAGE_R8G8B8A8);
  // Aborting ends the death test's child without the expected message, so a failed set-up can't
  // pass for the death that is being tested.
  if (!image.save(DecodeUTF8(path.c_str()))) std::abort();
  Image* cached = ImageCache().get(DecodeUTF8(path.c_str()).text());
  if (!cached) std::abort();
  cached->flags = flags;
}

// Flags 2 is reported as an incomplete image, while flags 3 counts as pending and runs into the
// time-out. Each case has its own child, so the image it puts in the cache never reaches the
// parent or the next case.
TEST(MetalStreamsDeathTest, IncompleteImagesAndTimeOutsEndTheProgram) {
  EXPECT_DEATH(
      {
        CachedImageWithFlags(2);
        MetalVerifyImageStreams();
      },
      "Metal stream verification failed: incomplete images=1");
  EXPECT_DEATH(
      {
        CachedImageWithFlags(3);
        ScopedEnv timeout("OV_VERIFY_IMAGE_STREAMS_TIMEOUT_MS", "0");
        MetalVerifyImageStreams();
      },
      "Metal stream verification timed out: pending=1 elapsed_ms=");
  EXPECT_DEATH(
      {
        static RecursiveLock lock;
        DisplayLock = &lock;
        lock.lock();
        MetalVerifyImageStreams();
      },
      "Metal stream verification cannot wait while holding the display lock.");
}

// Dumps are for captures that name a folder: nothing is read or written
// otherwise, and a folder named as empty is a fault of the set-up.
TEST(MetalDumpDeathTest, NothingOutsideACaptureOrWithoutAFolderAndAnEmptyFolderIsFatal) {
  MetalTexture texture;  // never read: every case here stops before
  {
    ScopedEnv dir("OV_METAL_DUMP_DIR", "/nonexistent/dumps");
    EXPECT_FALSE(MetalDumpImage(&texture, "x")) << "no capture";
  }
  // The capture flag outlives the test, so it is switched off again at the end. It has to be on
  // for the cases below, or they would stop at the missing capture as the first one does.
  MetalSetCaptureForTest(true);
  {
    // A null value leaves the variable unset, which only means no dump; the empty string further
    // down counts as set and is fatal.
    ScopedEnv dir("OV_METAL_DUMP_DIR", nullptr);
    EXPECT_FALSE(MetalDumpImage(&texture, "x")) << "no folder";
  }
  EXPECT_FALSE(MetalDumpImage(nullptr, "x"));
  EXPECT_DEATH(
      {
        ScopedEnv dir("OV_METAL_DUMP_DIR", "");
        MetalDumpImage(&texture, "x");
      },
      "OV_METAL_DUMP_DIR cannot be empty.");
  MetalSetCaptureForTest(false);
}

}  // namespace
