// The backend's diagnostics for verification runs and the render code: a
// one-time notice for features it does not implement, the screenshot of the
// next presented frame (written as PNG), and the capture test.
#pragma once
#include "engine/base/str.h"

namespace OV {

// "Metal: <feature> is not available on this backend; skipping." once per name, whatever its case. Any thread.
void MetalNoteUnsupported(const char* feature);
inline void MetalLogUnsupported(const char* feature) { MetalNoteUnsupported(feature); }

// Blocks until no image in the image cache waits for a streamed load: the
// streaming step (MetalImageStreamStep; unset: none) runs between looks.
// Fatal with the display lock held, for an image whose stream failed, and
// past the time-out (OV_VERIFY_IMAGE_STREAMS_TIMEOUT_MS, 1..30000 ms, default 30000).
void MetalVerifyImageStreams();
extern void (*MetalImageStreamStep)();
int MetalStreamTimeoutMs(const char* setting);  // the setting's value within 1..30000; null: 30000

// Refused (false) for an empty path or during a capture; else logs the window
// metrics line and takes the next presented frame. Main thread.
bool MetalRequestScreenshot(const Str& path, bool keep_alpha);
bool MetalScreenshotDone();
bool MetalCaptureActive();  // no operation of this system starts a capture: false but under a test hook
#if OV_TEST_HOOKS
// Tests: a capture counts as active while set, so the capture-only trace lines appear.
void MetalSetCaptureForTest(bool active);
#endif
// At MetalPresent, before the drawable goes: writes the requested screenshot.
void MetalCaptureAtPresent();
// At MetalPresent beside it, while a drawable is held: the scene effects' capture lines; unset: none.
extern void (*MetalPresentTraceHook)();

// The PNG rows of a BGRA capture: RGBA, alpha 255 unless kept.
void MetalBgraToRgba(const uint8_t* bgra, uint8_t* rgba, int pixels, bool keep_alpha);

}  // namespace OV
