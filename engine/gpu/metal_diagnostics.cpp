// Map: unsupported features | screenshot request | capture at present
#include "engine/gpu/metal_diagnostics.h"

#include <chrono>
#include <thread>
#include <mutex>
#include <vector>

#include "engine/base/env.h"
#include "engine/base/exit.h"
#include "engine/base/number_text.h"
#include "engine/file/cache.h"
#include "engine/file/display_lock.h"
#include "engine/base/text.h"
#include "engine/file/file_system.h"
#include "engine/file/log.h"
#include "engine/gpu/metal_device.h"
#include "engine/gpu/metal_drawable.h"
#include "engine/gpu/metal_format.h"
#include "engine/gpu/metal_texture.h"
#include "engine/image/image.h"
#include "engine/memory/memc.h"
#include "engine/misc/path.h"
#include "engine/misc/time.h"

namespace OV {
namespace {

// --- Unsupported features ---

struct NotedFeatures {
  // Guards names, which any thread may search or extend.
  std::mutex lock;
  Memc<Str8> names;
};
NotedFeatures& Noted() {
  static NotedFeatures* n = new NotedFeatures();  // kept until exit: any thread may note at any time
  return *n;
}

// --- Screenshot request ---

struct ScreenshotRequest {
  // A non-empty path is what marks a request as pending; the capture clears it when the file is
  // written.
  Str path;
  bool keep_alpha = false;
  bool done = false;
};
ScreenshotRequest Shot;
int CaptureCount = 0;
bool TestCapture = false;  // MetalSetCaptureForTest

double Ms(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

}  // namespace

void MetalNoteUnsupported(const char* feature) {
  NotedFeatures& n = Noted();
  {
    // The search and the add share one lock, so two threads noting the same feature cannot both
    // add it. The block ends before LogLine, which runs without the lock.
    std::lock_guard<std::mutex> guard(n.lock);
    for (int i = n.names.elms() - 1; i >= 0; --i)
      if (!Compare(n.names[i].text(), feature)) return;
    n.names.add(Str8(feature));
  }
  LogLine(Str("Metal: ") + feature + " is not available on this backend; skipping.");
}

// --- Image streams ---

void (*MetalImageStreamStep)() = nullptr;

// Null gives the full 30000. Otherwise the value is clamped: "0" or "-5" gives 1, "500" stays 500
// and "60000" gives 30000.
int MetalStreamTimeoutMs(const char* setting) {
  if (!setting) return 30000;
  const int ms = TextToInt(setting);
  return ms < 2 ? 1 : (ms > 30000 ? 30000 : ms);
}

// Image flags of a streamed load: bit 0 queued, bit 1 mips still missing.
void MetalVerifyImageStreams() {
  if (DisplayLock && DisplayLock->heldByCaller())
    Exit("Metal stream verification cannot wait while holding the display lock.");
  const auto start = std::chrono::steady_clock::now();
  const int timeout = MetalStreamTimeoutMs(EnvGet("OV_VERIFY_IMAGE_STREAMS_TIMEOUT_MS"));
  // -1 marks that no look has been made yet, so only the first count is kept as the number
  // initially pending.
  int initial = -1, images = 0;
  double elapsed = 0;
  for (;;) {
    // Runs before each count, so loads that this step completes are already seen in the same pass.
    if (MetalImageStreamStep) MetalImageStreamStep();
    int pending = 0, incomplete = 0;
    Cache<Image>& cache = ImageCache();
    // The list is locked only for the count. It is released before the sleep, so other threads can
    // reach the cache between looks.
    cache.lockList();
    images = cache.elms();
    for (int i = 0; i < images; ++i) {
      const Image& image = *static_cast<const Image*>(cache.elm(i));
      // A queued image counts as pending even when mips are missing: flags 3 is pending, while
      // flags 2 is no longer queued but still lacks mips, which means its stream failed.
      if (image.flags & 1) ++pending;
      else if (image.flags & 2) ++incomplete;
    }
    cache.unlockList();
    // Checked before the time-out and the pending count, so one failed image ends the wait even
    // while others are still loading.
    if (incomplete) Exit(Str("Metal stream verification failed: incomplete images=") + incomplete);
    if (initial < 0) initial = pending;
    elapsed = Ms(start, std::chrono::steady_clock::now());
    if (elapsed >= timeout)
      Exit(Str("Metal stream verification timed out: pending=") + pending + " elapsed_ms=" + RealToStr(elapsed, 3));
    if (!pending) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The pending and failed zeros are fixed text, since the loop is left only when both counts are
  // zero.
  LogLine(Str("METAL_STREAM_READY images=") + images + " initially_pending=" + initial +
          " pending=0 failed=0 wait_ms=" + RealToStr(elapsed, 3));
}

// --- Screenshot request ---

bool MetalRequestScreenshot(const Str& path, bool keep_alpha) {
  // A refusal leaves an earlier pending request as it was.
  if (!path.is() || MetalCaptureActive()) return false;
  const float scale = MetalBackingScale();
  const VecI2 view = MetalViewSize();
  // With high DPI the view size is in pixels and is divided back to points: 2560 at scale 2 logs
  // 1280 points and 2560 backing. Without it the view is in points already, so 1280 logs the same
  // pair.
  const float points_x = MetalGpu.high_dpi ? view.x / scale : float(view.x);
  const float points_y = MetalGpu.high_dpi ? view.y / scale : float(view.y);
  LogLine(Str("METAL_WINDOW points=") + RealToStr(points_x, 3) + "x" + RealToStr(points_y, 3) +
          " backing=" + RealToStr(points_x * scale, 3) + "x" + RealToStr(points_y * scale, 3) +
          " drawable=" + int32_t(MetalGpu.width) + "x" + int32_t(MetalGpu.height) +
          " contents_scale=" + RealToStr(scale, 3) + " high_dpi=" + int32_t(MetalGpu.high_dpi));
  // A new request replaces one not yet captured, whose file is then never written.
  Shot.path = path;
  Shot.keep_alpha = keep_alpha;
  Shot.done = false;
  return true;
}

// Stays true after a capture until the next accepted request clears it.
bool MetalScreenshotDone() { return Shot.done; }
bool MetalCaptureActive() { return CaptureCount > 0 || TestCapture; }
#if OV_TEST_HOOKS
void MetalSetCaptureForTest(bool active) { TestCapture = active; }
#endif

// --- Capture at present ---

void (*MetalPresentTraceHook)() = nullptr;

// Swaps red and blue: bytes 10, 20, 30, 40 become 30, 20, 10, 255, or end in 40 when alpha is
// kept. Both buffers need four bytes per pixel.
void MetalBgraToRgba(const uint8_t* bgra, uint8_t* rgba, int pixels, bool keep_alpha) {
  for (int i = 0; i < pixels; ++i, bgra += 4, rgba += 4) {
    rgba[0] = bgra[2];
    rgba[1] = bgra[1];
    rgba[2] = bgra[0];
    rgba[3] = keep_alpha ? bgra[3] : 255;
  }
}

// The drawable is read back once the frame's work is finished (the read waits
// for it), so the picture is exactly what is then presented. The line says
// what was checked: nothing here sees the present reach the screen.
void MetalCaptureAtPresent() {
  // Called at each present, so without a pending request it returns before any readback.
  if (!Shot.path.is() || Shot.done) return;
  MetalTexture* drawable = MetalDrawableTexture();
  if (!drawable) Exit("Metal screenshot requested without an onscreen frame.");
  const auto start = std::chrono::steady_clock::now();
  std::vector<uint8_t> bgra;
  if (!MetalReadTexture(*drawable, bgra)) Exit("Metal screenshot allocation failed.");
  const auto read = std::chrono::steady_clock::now();
  const int w = drawable->width, h = drawable->height;
  // The PNG is tagged as the drawable's bytes are encoded (an sRGB drawable's as sRGB, not linear).
  const bool srgb = drawable->format == VkFormat(MetalPixelFormat(IMAGE_B8G8R8A8_SRGB)) ||
                    drawable->format == VkFormat(MetalPixelFormat(IMAGE_R8G8B8A8_SRGB));
  Image picture;
  if (!picture.createSoft(w, h, 1, srgb ? IMAGE_R8G8B8A8_SRGB : IMAGE_R8G8B8A8) || !picture.lock(LOCK_WRITE))
    Exit("Metal screenshot image allocation failed.");
  // Source rows are packed at four bytes per pixel, while the image's rows are pitch bytes apart,
  // so each row is converted separately. At width 1280, row 2 starts at source byte 10240.
  for (int y = 0; y < h; ++y)
    MetalBgraToRgba(bgra.data() + size_t(y) * w * 4, picture.lockData + size_t(y) * picture.pitch, w, Shot.keep_alpha);
  picture.unlock();
  const auto rgba = std::chrono::steady_clock::now();
  const Str folder = FileDir(Shot.path);
  // A bare file name has no folder part, so nothing is created for it.
  if ((folder.is() && !CreateDirs(folder)) || !picture.exportPNG(Shot.path)) Exit("Metal screenshot PNG write failed.");
  const auto png = std::chrono::steady_clock::now();
  LogLine(Str("METAL_CAPTURE_CPU frame=") + Time.frame + " fields_ms=" + RealToStr(Ms(start, read), 3) +
          " rgba_ms=" + RealToStr(Ms(read, rgba), 3) + " png_ms=" + RealToStr(Ms(rgba, png), 3));
  LogLine(Str("Metal screenshot complete: ") + Shot.path + " " + int32_t(w) + "x" + int32_t(h) +
          " (GPU work complete, drawable read back before its present)");
  Shot.done = true;
  // Cleared last because the export and the log line above still use the path.
  Shot.path.del();
}

}  // namespace OV
