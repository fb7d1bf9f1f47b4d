// What the application frame calls in the subsystems above it: the display and
// renderer, images, the GPU backend, sound, physics, the resource caches, the
// GUI and the test harnesses. Each subsystem fills its hooks
// when it starts; an unset hook does nothing (or gives the value noted), so the
// frame runs whole with none of them: a window, input and the program's
// callbacks, nothing drawn and nothing played.
//
// Map: display | renderer | images | metal | sound | physics | caches | gui |
//      harness | helpers
#pragma once
#include <cstdint>

#include "engine/base/str.h"
#include "engine/math/rect.h"
#include "engine/math/vec_int.h"
#include "engine/misc/lock.h"

namespace OV {

class GuiObj;

struct MainMonitor {
  RectI full{0, 0, 0, 0};   // screen points; max = min + size
  RectI work{0, 0, 0, 0};
  VecI2 client{0, 0};       // full size less the current window borders
  VecI2 work_client{0, 0};  // work-area size less the saved window borders
};

struct DisplayServices {
  bool (*create)() = nullptr;   // unset: succeeds, and no GPU device exists
  void (*del)() = nullptr;
  bool (*created)() = nullptr;  // unset: false (nothing is ever due to draw)
  void (*flip)() = nullptr;
  void (*finish)() = nullptr;
  void (*clear_col)(float r, float g, float b, float a) = nullptr;
  // Mode and resolution; unset: the frame keeps the requested resolution and
  // the full-screen setting itself (the fields below).
  void (*mode_set)(int w, int h, int full) = nullptr;  // full: 1, 0 or -1 keep
  void (*mode)(int w, int h) = nullptr;
  VecI2 (*resolution)() = nullptr;
  bool (*full)() = nullptr;
  bool (*mode_changing)() = nullptr;
  void (*toggle)(bool window_size) = nullptr;
  void (*sync)(bool on) = nullptr;
  bool (*sync_on)() = nullptr;
  void (*density)(float d) = nullptr;
  void (*motion_res)(float r) = nullptr;
  float (*motion_res_value)() = nullptr;
  // Unset: the desktop and the application's desktop work area.
  bool (*main_monitor)(MainMonitor& out) = nullptr;
  VecI2 (*main_screen_size)() = nullptr;  // unset: the platform's main screen
  void (*list_monitors)() = nullptr;
  void (*apply_screen_mode)() = nullptr;
  void (*activated)() = nullptr;
  void (*fade_reset)(float grey) = nullptr;
  void (*fade_update)() = nullptr;
  void (*fade_capture)() = nullptr;
  void (*reset_viewport)() = nullptr;
  void (*init_srgb_tables)() = nullptr;
  float (*drag_scale)() = nullptr;
  // The pixel and screen-unit conversions go straight into InputConfig
  // (engine/input/input_host.h), where the mouse reads them.

  // The display lock, held while a frame is drawn: the display's own once it
  // is bound, else the stand-in's.
  RecursiveLock own_lock;
  RecursiveLock* lock = &own_lock;

  VecI2 requested{0, 0};  // the stand-in's resolution in pixels
  bool requested_full = false;
};

struct RendererServices {
  void (*update_stats)() = nullptr;
  void (*release_unused_targets)() = nullptr;
  void (*set_main_targets)() = nullptr;      // binds the frame's colour and depth targets
  void (*release_main_targets)() = nullptr;
  int (*gpu_timing)() = nullptr;             // 0 off, 1 on, 2 on with GPU waits; unset: 0
  void (*add_wait_time)(double s) = nullptr;
  void (*add_present_time)(double s) = nullptr;
  // A screenshot of the next presented frame to a PNG file; false when refused.
  bool (*screenshot)(const Str& path, bool keep_alpha) = nullptr;
};

struct ImageServices {
  void (*apply_stream_sets)() = nullptr;
  void (*update_image_streams)() = nullptr;
  void (*stream_loader_stop)() = nullptr;
};

struct MetalServices {
  float (*backing_scale)() = nullptr;  // unset: the window's backing scale with AppMetalRetina, else 1
  void (*flush)() = nullptr;
  void (*profile_pump_begin)() = nullptr;
  void (*profile_pump_end)() = nullptr;
  void (*profile_frame_begin)() = nullptr;
  void (*profile_frame_end)() = nullptr;
  void (*gpu_timer)(bool on) = nullptr;
  bool (*screenshot_done)() = nullptr;
  void (*verify_image_streams)() = nullptr;  // waits until every streamed image has loaded
};

struct SoundServices {
  void (*init_stream_callbacks)() = nullptr;
  void (*init)() = nullptr;
  void (*shut)() = nullptr;
  void (*update)() = nullptr;
  bool (*any_playing)() = nullptr;  // unset: false
  float (*volume)() = nullptr;      // unset: 1
  void (*set_volume)(float v) = nullptr;
};

struct PhysicsServices {
  bool (*created)() = nullptr;
  void (*create)(bool cpu) = nullptr;
  void (*step_pending)() = nullptr;
  void (*del)() = nullptr;
  // For OV_VERIFY_PHYSX: true when the wrapper marks a GPU run, has no scene or
  // the scene asks for GPU dynamics; the allocations left after del.
  bool (*not_on_cpu)() = nullptr;
  int (*allocations)() = nullptr;
  // The backend's name and version for the verification line; unset: "none", "0".
  const char* backend = nullptr;
  const char* version = nullptr;
};

// The frame runs the caches' delayed removals itself (UpdateCaches).
struct CacheServices {
  void (*release_object_cache)() = nullptr;
  void (*release_animation_caches)() = nullptr;  // animations and skeletons
  void (*release_enum_cache)() = nullptr;
};

struct GuiServices {
  void (*draw_drag)() = nullptr;
  GuiObj* (*obj_at_pos)(const Vec2& pos) = nullptr;
  int (*keyboard_focus_type)() = nullptr;  // -1 none
  // After the program's update: the GUI's deferred calls, unless its own update ran them.
  void (*update_end)() = nullptr;
};

// The socket layer's start and stop (InitSocket and ShutSocket of the transport).
// Test input injection, automatic quit and the start-up frame profile.
struct HarnessServices {
  void (*first_frame)() = nullptr;     // OV_TEST_FRAME_DT, once per run
  void (*inject_input)() = nullptr;    // after the input update
  void (*auto_quit)() = nullptr;       // after the input clear
  void (*profile_setup)() = nullptr;   // at the end of create and on the first frame
  void (*profile_frame_begin)() = nullptr;
  void (*profile_frame_end)() = nullptr;
  void (*profile_write)() = nullptr;   // at delete, when enabled and not yet written
};

struct FrameServices {
  DisplayServices display;
  RendererServices renderer;
  ImageServices images;
  MetalServices metal;
  SoundServices sound;
  PhysicsServices physics;
  CacheServices caches;
  GuiServices gui;
  HarnessServices harness;
};
extern FrameServices Services;

// --- Helpers ---
template <typename F, typename... A>
inline void CallHook(F hook, A... args) {
  if (hook) hook(args...);
}

// The display as the frame sees it, with the stand-in where no display is plugged.
bool DisplayCreated();
bool DisplayFull();
VecI2 DisplayResolution();
void DisplayModeSet(int w, int h, int full);
bool DisplayMainMonitor(MainMonitor& out);
float BackingScale();

}  // namespace OV
