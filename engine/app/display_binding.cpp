/*
 * Points hooks of the frame and of the input layer at captureless lambdas over the global display
 * D, the renderer and the GPU backend. Data also flows the other way: TakeApplicationState copies
 * desktop sizes, borders, window handle and flags from App into D, just before D is created, lists
 * monitors or measures the main one. BindDisplayServices runs the smaller binders and then fills
 * the Services tables. Binding itself creates nothing; the display is made later, when the frame
 * calls the create hook.
 */
#include "engine/app/display_binding.h"

#include "engine/app/application.h"
#include "engine/app/frame_services.h"
#include "engine/app/sound_binding.h"
#include "engine/gpu/metal_bind.h"
#include "engine/gpu/metal_device.h"
#include "engine/gpu/metal_diagnostics.h"
#include "engine/gpu/metal_draw_state.h"
#include "engine/gpu/metal_frame.h"
#include "engine/gpu/metal_profile.h"
#include "engine/gui/emoji.h"
#include "engine/image/image.h"
#include "engine/input/input_host.h"
#include "engine/input/mouse.h"
#include "engine/misc/time.h"
#include "engine/render/display.h"
#include "engine/render/renderer.h"
#include "platform/application.h"

namespace OV {

namespace {

// What the display reads of the application before it lists monitors or is created.
void TakeApplicationState() {
  D.desktopSize = App.desktop_size;
  D.desktopWorkArea = App.desktop_work_area;
  // The window-frame metrics a, b (full-screen client = full + a - b) and
  // c, d (work-area client = work + c + d), from the signed borders.
  D.windowFrame[0] = App.window_border.min;
  D.windowFrame[1] = App.window_border.max;
  D.windowFrame[2] = App.window_border_saved.min;
  // The saved maximum is negated because the work-area formula adds both entries: with a left
  // border of -8 and a right one of 8, c + d is -8 + -8, so the client is 16 narrower than the
  // work area.
  D.windowFrame[3] = VecI2(-App.window_border_saved.max.x, -App.window_border_saved.max.y);
  D.window = App.window.handle();
  // Reads the handle stored one line above, so the order matters: a missing window makes the
  // display headless even when the platform is not.
  D.headless = platform::ApplicationHeadless() || !D.window;
  D.highDpi = (App.flags & AppMetalRetina) != 0;
}

void BindApplicationHooks() {
  DisplayClass::AppHooks& a = D.app;
  // Unlike the values copied above, these hooks read App when they are called, so D sees the
  // current state without another copy.
  a.zoomed = [] { return App.maximized(); };
  a.active = [] { return App.active; };
  a.windowAdjust = [] { App.windowAdjust(); };
  a.mouseRelease = [] {
    for (int b = 0; b < 8; ++b) Mouse.release(b);
  };
  a.mouseClipUpdate = [] { Mouse.clipUpdate(); };
  a.ignoreFrameDeltas = [](int n) { Time.ignoreFrameDeltas(n); };
  a.shutText = ShutText;
}

// Sound comes with the display: a run without one (the command-line modes)
// stays silent. The frame's sound start has passed by now, at this same point
// of its creation, so it runs here (unless the program bound sound itself).
bool CreateDisplay() {
  if (!Services.sound.init) {
    BindSoundServices();
    // Called with no null check, so BindSoundServices has to set init. Once it is set, a later
    // display creation does not start sound again.
    Services.sound.init();
  }
  TakeApplicationState();
  return D.create();
}

}  // namespace

void BindDisplayInput() {
  InputConfig.pixel_to_screen = [](const VecI2& point) { return D.pixelToScreen(point); };
  InputConfig.screen_to_pixel = [](const Vec2& screen) { return D.screenToPixelI(screen); };
  // The input layer carries the cursor as an untyped pointer; the cast holds only if that pointer
  // really came from an Image.
  InputConfig.draw_image = [](const void* image, const Rect& rect) { static_cast<const Image*>(image)->draw(rect); };
}

void BindDisplaySampler() {
  D.defaultSamplerReset = [] {
    MetalDisplay.anisotropy = D.anisotropy;
    MetalDisplay.maxAnisotropy = D.maxAnisotropy;
    MetalDisplay.mipFilter = D.mipFilter;
    MetalDisplay.minMip = D.minMipLevel;
    // Comes after the four copies, so that the sampler is rebuilt from D's new settings and not
    // the previous ones.
    MetalResetSampler(0);
  };
}

void BindDisplayActivation() {
  Services.display.activated = [] {
    // Activation can arrive before the display exists, when there is no lookup to bring up to
    // date.
    if (D.created()) D.colorLUTUpdate();
  };
}

void BindDisplayServices() {
  BindApplicationHooks();
  BindDisplayInput();
  BindDisplaySampler();
  BindDisplayActivation();

  DisplayServices& d = Services.display;
  d.lock = &D.lock;
  d.create = CreateDisplay;
  d.del = [] { D.del(); };
  d.created = [] { return D.created(); };
  d.flip = [] { D.flip(); };
  d.finish = [] { D.finish(); };
  d.clear_col = [](float r, float g, float b, float a) { D.clearCol(Vec4(r, g, b, a)); };
  d.mode_set = [](int w, int h, int full) { D.modeSet(w, h, full); };
  d.mode = [](int w, int h) { D.mode(w, h, 0, false); };
  d.resolution = [] { return D.resolution; };
  d.full = [] { return D.fullScreen; };
  d.mode_changing = [] { return D.resetting; };
  d.toggle = [](bool windowSize) { D.toggleFullScreen(windowSize); };
  d.sync = [](bool on) { D.sync(on); };
  d.sync_on = [] { return D.vsync; };
  d.density = [](float v) { D.density(v); };
  d.motion_res = [](float r) { D.motionRes(r); };
  d.motion_res_value = [] { return D.motionRes(); };
  d.main_monitor = [](MainMonitor& m) {
    TakeApplicationState();
    D.mainMonitor(m.full, m.work, m.client, m.work_client);
    // With this constant answer, DisplayMainMonitor does not fall back to its own desktop
    // arithmetic once the hook is set.
    return true;
  };
  d.main_screen_size = [] { return D.mainScreenSize(); };
  d.list_monitors = [] {
    TakeApplicationState();
    D.listMonitors();
  };
  d.apply_screen_mode = [] {
    if (D.created()) D.setDisplayMode(2);
  };
  d.fade_update = [] { D.fadeUpdate(); };
  d.fade_capture = [] { D.fadeFrame(); };
  d.reset_viewport = [] { D.state.viewport(D.viewport.rect); };
  d.init_srgb_tables = InitColorTables;

  RendererServices& r = Services.renderer;
  r.update_stats = [] { Renderer.updateStats(); };
  r.set_main_targets = [] { Renderer.setMainTargets(); };
  r.release_unused_targets = [] { Renderer.frameEnd(); };
  r.screenshot = [](const Str& path, bool keepAlpha) { return Renderer.screenshot(path, keepAlpha); };

  MetalServices& m = Services.metal;
  // Availability is asked at each call and not while binding, because the hooks are filled before
  // the display is created. Without a device this hook and the four profile hooks do nothing.
  m.flush = [] {
    if (MetalAvailable()) MetalFlush();
  };
  m.profile_pump_begin = [] {
    if (MetalAvailable()) MetalProfileIterationBegin();
  };
  m.profile_pump_end = [] {
    if (MetalAvailable()) MetalProfileIterationEnd();
  };
  m.profile_frame_begin = [] {
    if (MetalAvailable()) MetalProfileFrameBegin();
  };
  m.profile_frame_end = [] {
    if (MetalAvailable()) MetalProfileFrameEnd();
  };
  m.gpu_timer = MetalSetGpuTimer;
  m.screenshot_done = MetalScreenshotDone;
  m.verify_image_streams = MetalVerifyImageStreams;
}

}  // namespace OV
