// The application's life cycle: pre-create, create, the loop and one frame,
// delete, and the activation changes in between.
//
// Map: globals | pre-create | create | loop and frame | delete | activation | small operations
#include "engine/app/application.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "engine/app/frame_pacing.h"
#include "engine/app/frame_services.h"
#include "engine/app/redraw.h"
#include "engine/app/state.h"
#include "engine/app/timed_calls.h"
#include "engine/app/window_events.h"
#include "engine/base/env.h"
#include "engine/base/exit.h"
#include "engine/base/number_text.h"
#include "engine/base/text.h"
#include "engine/file/cache.h"
#include "engine/file/file_system.h"
#include "engine/file/log.h"
#include "engine/file/pak_set.h"
#include "engine/image/image_stream.h"
#include "engine/input/input_devices.h"
#include "engine/input/input_host.h"
#include "engine/input/keyboard.h"
#include "engine/math/random.h"
#include "engine/misc/clipboard.h"
#include "engine/misc/cpu.h"
#include "engine/misc/init_step_log.h"
#include "engine/misc/language.h"
#include "engine/misc/lock.h"
#include "engine/misc/path.h"
#include "engine/misc/process.h"
#include "engine/misc/time.h"
#include "engine/net/global_ip_checker.h"
#include "engine/net/socket_layer.h"
#include "platform/application.h"
#include "platform/clipboard.h"
#include "platform/power_assertion.h"
#include "platform/process_info.h"
#include "platform/screens.h"
#include "platform/window.h"

namespace OV {

// --- Globals ---

Application App;
ProgramCallbacks Program;
bool LogInit = false;

static void LogStep(const char* step) { LogLine(step); }

// Switches the engine's own step lines and the InitStepLog hook together, so both logs start and
// stop as one.
void SetLogInit(bool on) {
  LogInit = on;
  InitStepLog = on ? LogStep : nullptr;
}

// Update and Draw are copied into MainState here, so changing them in Program later has no effect
// on the loop. Call this before create, which runs InitPre and Init.
void PlugProgram(const ProgramCallbacks& program) {
  Program = program;
  MainState.draw = program.Draw;
  MainState.update = program.Update;
}

Application::Application() { main_thread = CurrentThreadId(); }

static const char* Env(const char* name) { return EnvGet(name); }

// Copies rather than links the settings, so it has to run again after flags, callback or language
// change. A language of 0 means not yet known and leaves the exit's own value in place.
void Application::syncExitSettings() const {
  ExitConfig.callback = exit_callback;
  ExitConfig.trap_on_exit = (flags & AppTrapOnExit) != 0;
  ExitConfig.call_stack_on_exit = (flags & AppCallStackOnExit) != 0;
  ExitConfig.no_message_box = (flags & AppNoMessageBox) != 0;
  if (language) ExitConfig.language = language;
}

// What the layers below read from the application and the display.
static void ConnectLowerLayers() {
  // These hooks read App when called, not when installed, so later changes to the window, flags or
  // active state are seen without connecting again.
  ExitConfig.full_screen_window = [] { return DisplayFull() && bool(App.window); };
  ExitConfig.hide_application = [] { App.hide(); };
  ExitConfig.refresh = [] { App.syncExitSettings(); };
  IPCheckerCalls.add = [](void (*func)(void*), void* user) { App.user_calls.add(func, user); };
  IPCheckerCalls.remove = [](void (*func)(void*), void* user) { App.user_calls.remove(func, user); };
  ProcessConfig.app_window = [] { return static_cast<void*>(App.window.handle()); };
  TimeConfig.vertical_sync = [] { return Services.display.sync_on && Services.display.sync_on(); };

  InputConfig.app_active = [] { return App.active; };
  InputConfig.app_flags = [] { return App.flags; };
  InputConfig.app_close = [] { App.close(); };
  InputConfig.client_origin = [] { return App.window.rect(true).min; };
  InputConfig.desktop_size = [] { return App.desktop_size; };
  // Until the display has a resolution, the window's client size stands in for it.
  InputConfig.resolution = [] {
    VecI2 r = DisplayResolution();
    if (r.x > 0 && r.y > 0) return r;
    return App.window.size(true);
  };
  InputConfig.full_screen = DisplayFull;
  InputConfig.toggle_full_screen = [](bool window_size) { CallHook(Services.display.toggle, window_size); };
  InputConfig.drag_scale = [] { return Services.display.drag_scale ? Services.display.drag_scale() : 1.0f; };
  InputConfig.keyboard_focus_type = [] {
    return Services.gui.keyboard_focus_type ? Services.gui.keyboard_focus_type() : -1;
  };
  // The pointer's screen conversions and cursor drawing are the display's (BindDisplayInput).

  // Streamed texture loads are swapped in by the frame and stopped at shutdown.
  ImageServices& images = Services.images;
  // Only empty hooks are filled, so a replacement installed before platformCreate is kept.
  if (!images.apply_stream_sets) images.apply_stream_sets = ApplyStreamSets;
  if (!images.update_image_streams) images.update_image_streams = UpdateImageStreams;
  if (!images.stream_loader_stop) images.stream_loader_stop = ImageStreamLoaderStop;
}

// --- Pre-create ---

// The application bundle the executable sits in (X.app/Contents/MacOS/exe), else the executable itself.
static Str ExecutablePath() {
  std::string exe = platform::ProcessExecutablePath(uint32_t(getpid()));
  Str path = DecodeOSName(exe.c_str());
  const char16_t* t = path.text();
  // Only the last separator matters: the body either returns the bundle or breaks. For
  // /A/X.app/Contents/MacOS/run the three FileDir steps end at /A/X.app. Compare gives 0 for equal
  // text, so a nonzero result means the layout differs and the plain path is returned.
  for (int i = path.length() - 1; i >= 0; --i) {
    if (!IsSeparator(t[i])) continue;
    Str folder = FileDir(Str(path));
    Str contents = FileDir(folder);
    Str bundle = FileDir(contents);
    if (Compare(FileName(folder).text(), "MacOS") || Compare(FileName(contents).text(), "Contents")) break;
    if (Compare(FileExtStr(bundle).text(), "app")) break;
    return bundle;
  }
  return path;
}

static bool HeadlessRequested(const Mems<Str>& args) {
  for (const Str& a : args)
    if (!Compare(a.text(), "--headless")) return true;
  return false;
}

// Prepares what create relies on. The order matters: cmd_line must be filled before the call, and
// the lower layers are connected before the time, keyboard and socket set-up that follows.
bool Application::platformCreate() {
  // Read here as well as at create, so the pre-create steps are traced too.
  if (EnvGet("OV_LOG_INIT")) SetLogInit(true);
  platform::ApplicationStart(HeadlessRequested(cmd_line));
  InstallWindowDelegate();

  main_thread = CurrentThreadId();
  if (priority < -3) priority = -3;
  if (priority > 3) priority = 3;
  process_id = int32_t(getpid());

  if (Services.display.main_screen_size) {
    desktop_size = Services.display.main_screen_size();
  } else {
    int w = 0, h = 0;
    platform::MainScreenSize(w, h);
    desktop_size.set(w, h);
  }
  platform::ScreenRect work;
  // Without a work area from the platform, the whole desktop counts as usable.
  if (platform::MainScreenWorkArea(work))
    desktop_work_area = RectI(work.x, work.y, work.x + work.w, work.y + work.h);
  else
    desktop_work_area = RectI(0, 0, desktop_size.x, desktop_size.y);

  exe_path = ExecutablePath();
  language = SystemLanguage();
  ConnectLowerLayers();
  // Comes after language is set, because a zero language would not be passed on.
  syncExitSettings();

  Time.create();
  CPU.create(true);
  ClipboardCreate();
  InitCurrentDir();
  CallHook(Services.display.init_srgb_tables);
  InitSocket();
  CallHook(Services.sound.init_stream_callbacks);
  Keyboard.initLayout();
  CallHook(Services.display.list_monitors);
  return true;
}

// --- Create ---

static bool IsSet(const char* name) { return Env(name) != nullptr; }

// Runs after InitPre and before windowCreate, so the environment overrides the program's flags and
// the chosen mode can still decide the window size.
void Application::readEnvironment() {
  if (IsSet("OV_WORK_IN_BACKGROUND")) flags |= AppWorkInBackground;
  if (const char* v = Env("OV_METAL_RETINA")) {
    // A nonzero number sets the flag and 0 clears it; with the variable unset, the program's
    // choice stands.
    if (TextToInt(v))
      flags |= AppMetalRetina;
    else
      flags &= ~uint32_t(AppMetalRetina);
  }
  if (const char* v = Env("OV_TEST_MOTION_RES")) {
    float r = TextToFloat(v);
    // Written as a negated range test so that NaN is refused along with 0, negatives and values
    // above 1.
    if (!(r > 0 && r <= 1)) Exit(u"OV_TEST_MOTION_RES must be in (0, 1].");
    CallHook(Services.display.motion_res, r);
    float actual = Services.display.motion_res_value ? Services.display.motion_res_value() : r;
    LogLine(Str("METAL_TEST_MOTION_RES requested=") + RealToStr(r, 3) + " actual=" + RealToStr(actual, 3));
  }
  if (const char* v = Env("OV_VSYNC")) CallHook(Services.display.sync, TextToInt(v) != 0);
  if (const char* v = Env("OV_DENSITY")) CallHook(Services.display.density, TextToFloat(v));
  const char* bw = Env("OV_BENCH_WIDTH");
  const char* bh = Env("OV_BENCH_HEIGHT");
  // Both sizes must be present and positive; otherwise the pair is ignored without an error.
  if (bw && bh) {
    int w = TextToInt(bw), h = TextToInt(bh);
    if (w > 0 && h > 0) {
      if (Services.display.mode)
        Services.display.mode(w, h);
      else
        DisplayModeSet(w, h, 0);
    }
  }
}

// Reuses physics the program already created and creates it only if needed. A missing not_on_cpu
// hook counts as a failed check, not as a pass.
void Application::verifyPhysics() {
  if (!IsSet("OV_VERIFY_PHYSX")) return;
  if (!(Services.physics.created && Services.physics.created())) CallHook(Services.physics.create, true);
  if (!Services.physics.not_on_cpu || Services.physics.not_on_cpu()) Exit(u"PhysX CPU verification failed");
  const char* backend = Services.physics.backend ? Services.physics.backend : "none";
  const char* version = Services.physics.version ? Services.physics.version : "0";
  LogLine(Str("OV_PHYSX backend=") + backend + " version=" + version + " cpu=1 initialized=1");
}

// Returns false when another instance takes precedence, the display cannot be created or the
// program's Init fails. InitPre runs before there is a window and can set its flags, name and
// alignment; Init runs with window, sound and display already set up.
bool Application::create() {
  if (IsSet("OV_LOG_INIT")) SetLogInit(true);
  if (LogInit) LogLine("InitPre");
  CallHook(Program.InitPre);
  // InitPre may have changed the flags or the exit callback; the call after Init is there for the
  // same reason.
  syncExitSettings();

  readEnvironment();
  if (!checkOtherInstance()) return false;
  windowCreate();
  CallHook(Services.sound.init);
  if (!(flags & AppNoDisplay)) {
    if (Services.display.create && !Services.display.create()) return false;
    InputDevices.create();
  }
  if (!(flags & AppHidden)) {
    platform::WindowShow(window.handle());
    platform::WindowRaise(window.handle());
  }
  if (LogInit) LogLine("Init");

  // Seeded before Init, so random numbers the program draws while starting up repeat as well.
  if (const char* v = Env("OV_TEST_SEED")) {
    int seed = TextToInt(v);
    if (seed < 1) Exit(u"Invalid OV_TEST_SEED (expected a positive integer).");
    GlobalRandom.seed(uint64_t(seed), 0);
    LogLine(Str("Metal verification random seed: ") + int32_t(seed));
  }
  if (Program.Init && !Program.Init()) return false;
  syncExitSettings();

  if (const char* v = Env("OV_TEST_GPU_TIMER")) {
    int on = TextToInt(v);
    if (on != 0 && on != 1) Exit(u"Invalid OV_TEST_GPU_TIMER (expected 0 or 1).");
    CallHook(Services.metal.gpu_timer, on != 0);
  }
  verifyPhysics();
  CallHook(Services.harness.profile_setup);
  return true;
}

// --- Loop and frame ---

void Application::loop() {
  CallHook(Services.metal.profile_pump_begin);
  pumpEvents();
  const double period = FramePeriod();
  while (!quit_requested) {
    const double frame_start = Time.currentTime();
    update();
    // A frame that asked to quit is not paced, so exit does not wait out the rest of the period.
    if (!quit_requested) PaceFrame(frame_start, period);
    CallHook(Services.metal.profile_pump_end);
    CallHook(Services.metal.profile_pump_begin);
    pumpEvents();
  }
}

void Application::update() {
  if (!first_frame_done_) {
    first_frame_done_ = true;
    CallHook(Services.harness.first_frame);
    CallHook(Services.harness.profile_setup);
  }
  CallHook(Services.harness.profile_frame_begin);
  // Time moves on first, so timed calls, input and the states below work with this frame's time.
  Time.update();
  CallHook(Services.metal.profile_frame_begin);

  UpdateTimedCalls();
  if (!(flags & AppNoCacheUpdate)) UpdateCaches();

  InputDevices.update();
  // Injected input comes after the device update and before the states, so they see it in the same
  // frame as real input.
  CallHook(Services.harness.inject_input);

  CallHook(Services.renderer.update_stats);
  CallHook(Services.display.fade_update);

  // Tested before the calls run, so the redraw request is in place for the frame that runs them.
  if (!user_calls.empty()) RedrawRequest();  // what other threads handed over may show
  user_calls.update();

  // Either function returning false ends the loop. A false StateUpdate also skips StateDraw for
  // that frame.
  if (!StateUpdate() || !StateDraw()) quit_requested = true;

  // Clears the frame's input only after the states have had their turn to read it.
  InputDevices.clear();
  CallHook(Services.harness.auto_quit);
  CallHook(Services.harness.profile_frame_end);
  CallHook(Services.metal.profile_frame_end);
}

// --- Delete ---

void Application::del() {
  CallHook(Services.harness.profile_write);
  CallHook(Services.metal.flush);
  if (LogInit) LogLine("ShutState");
  // States shut down before Program.Shut, while what the program set up in Init still exists.
  StateShut();
  if (LogInit) LogLine("Shut");
  CallHook(Program.Shut);

  // Cleared first so that setActive(false) skips deactivate_callback, which would otherwise run
  // after the program's Shut.
  initialised = false;
  setActive(false);

  // The loader stops before any cache is released, so no streamed load is still running against
  // them.
  CallHook(Services.images.stream_loader_stop);
  CallHook(Services.caches.release_object_cache);
  CallHook(Services.physics.del);
  // The count is taken after physics.del, so anything left was not released by the shutdown.
  if (IsSet("OV_VERIFY_PHYSX")) {
    int left = Services.physics.allocations ? Services.physics.allocations() : 0;
    if (left) Exit(Str("PhysX allocations remain after shutdown: ") + int32_t(left));
    LogLine("OV_PHYSX shutdown allocations=0");
  }
  CallHook(Services.caches.release_animation_caches);
  CallHook(Services.caches.release_enum_cache);
  // A display that installs del must also install lock, which is dereferenced here. The guard
  // covers only this call.
  if (Services.display.del) {
    RecursiveLockGuard guard(*Services.display.lock);
    Services.display.del();
  }

  if (flags & AppFadeOutAtExit) fadeOut();

  CallHook(Services.sound.shut);
  ShutSocket();
  windowRelease();
  Paks.del();
  InputDevices.del();

  if (stay_awake_held_) platform::StayAwakeEnd();
  stay_awake_held_ = false;
  stay_awake = 0;

  // exe_path is the whole bundle when the program runs from one, so this deletes the bundle. It
  // must come before exe_path is emptied below.
  if (del_exe_folder_at_exit && exe_path.is()) DeleteDirAll(exe_path);

  cmd_line.del();
  name_.del();
  exe_path.del();
  ClipboardDelete();
  platform::ApplicationStop();
  deleted = true;
}

// --- Activation ---

void Application::updateStayAwake() {
  if (!stay_awake) return;
  int mode = stay_awake;
  if (mode == 2 && !active && !(flags & AppWorkInBackground)) mode = 0;
  if (stay_awake_held_) platform::StayAwakeEnd();
  stay_awake_held_ = false;
  if (!mode) return;
  stay_awake_held_ =
      platform::StayAwakeBegin(mode == 2 ? platform::STAY_AWAKE_DISPLAY : platform::STAY_AWAKE_IDLE);
}

// Repeating the current state does nothing. On a real change, the window and display are handled
// first, then time and input, then the callbacks, which therefore see the new value of active.
void Application::setActive(bool on) {
  if (active == on) return;
  active = on;
  if (DisplayFull() && !background_full) {
    if (!on) hide();
    CallHook(Services.display.apply_screen_mode);
  }
  // Keeps the time spent switching from reaching the program as one long frame.
  Time.ignoreFrameDeltas(1);
  RedrawRequest();
  InputDevices.activate(on);
  // The first activation only sets initialised at the end, so the callbacks start with the next
  // change.
  if (initialised) {
    if (on) {
      CallHook(activate_callback);
      CallHook(Services.display.activated);
    } else {
      CallHook(deactivate_callback);
    }
  }
  updateStayAwake();
  initialised = true;
}

// --- Small operations ---

void Application::close() {
  if (close_callback) {
    close_callback();
    return;
  }
  quit_requested = true;
}

Application& Application::name(const Str& n) {
  name_ = n;
  // Before the window exists only the name is stored; windowCreate uses it as the title.
  if (window) platform::WindowSetTitle(window.handle(), EncodeUTF8(name_).text());
  return *this;
}

// This system has no application-wide hide; the window goes to the task bar.
void Application::hide() { platform::WindowMinimize(window.handle()); }

Application& Application::icon(const Image&) { return *this; }

// Chooses between two texts: lang_text when the current language equals lang, and text for every
// other language.
Str Application::langText(const Str& text, uint8_t lang, const Str& lang_text) const {
  return language == lang ? lang_text : text;
}

// Expects exe_path to name the bundle, so it has to run after platformCreate.
void Application::loadBundlePaks(Cipher* cipher) {
  Str folder = exe_path + "/Contents/Resources";
  for (FileFind find(folder, "pak"); find.step();) {
    // Skips folders whose names happen to end in pak.
    if (find.info.type != FSTD_FILE) continue;
    Paks.addRequired(find.path + find.storedName(), cipher, false);  // the spelling on disk
  }
  // Rebuilt once after the whole search instead of after each added pak.
  Paks.rebuild();
}

}  // namespace OV
