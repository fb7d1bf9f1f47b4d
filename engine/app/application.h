// Application: the one global App that takes the process from start to exit in
// five fixed steps (entry, platform pre-create, create, the frame loop, delete).
// The program running on the engine plugs in through ProgramCallbacks: InitPre
// and Init from create, Update and Draw as the main State, Shut from delete.
//
// Map: flags | program callbacks | Application | LogInit
#pragma once
#include <cstdint>

#include "engine/misc/callbacks.h"
#include "engine/app/native_window.h"
#include "engine/base/str.h"
#include "engine/math/rect.h"
#include "engine/memory/memc.h"
#include "engine/memory/mems.h"

namespace OV {

class Cipher;
class GuiObj;
class Image;
struct MainMonitor;

// --- Flags ---
enum AppFlags : uint32_t {
  AppNoTitleBar = 0x1,
  AppNoClose = 0x2,
  AppMinimizable = 0x4,
  AppMaximizable = 0x8,
  AppResizable = 0x10,
  AppHidden = 0x20,
  AppFullToggle = 0x40,
  AppWorkInBackground = 0x80,
  AppOneInstanceActivate = 0x100,
  AppOneInstanceWait = 0x200,
  AppFreeImageCpuData = 0x1000,
  AppFreeMeshCpuData = 0x2000,
  AppFreePhysMeshSource = 0x4000,
  AppHeadless = 0x8000,
  AppNoDisplay = 0x10000,
  AppRefuseStart = 0x20000,
  AppTrapOnExit = 0x40000,
  AppCallStackOnExit = 0x80000,
  AppFadeOutAtExit = 0x200000,
  AppNoCacheUpdate = 0x4000000,
  AppNoMessageBox = 0x8000000,
  AppMetalRetina = 0x10000000,
};

// --- Program callbacks ---
// The five entry points of the program running on the engine. Update and Draw
// become the main State's callbacks when plugged in.
struct ProgramCallbacks {
  void (*InitPre)() = nullptr;
  bool (*Init)() = nullptr;    // unset: succeeds
  bool (*Update)() = nullptr;  // unset: the main State has no update, the first frame ends the loop
  bool (*Draw)() = nullptr;
  void (*Shut)() = nullptr;
  // Whether what the program shows changed since the last drawn frame (its
  // documents, animations, progress); unset: every frame draws (redraw.h).
  bool (*Changed)() = nullptr;
};
extern ProgramCallbacks Program;
void PlugProgram(const ProgramCallbacks& program);

// --- Application ---
inline constexpr int32_t WindowPosNotChosen = 0x7FFFFFFF;

class Application {
 public:
  Application();

  bool platformCreate();
  bool create();
  void loop();
  void update();
  void del();

  void setActive(bool active);
  void close();
  bool checkOtherInstance();
  Application& name(const Str& name);
  const Str& name() const { return name_; }
  void hide();
  Application& icon(const Image& image);  // no effect on this platform
  bool minimized() const { return minimised; }
  bool maximized() const { return window.maximized(); }
  Str langText(const Str& text, uint8_t lang, const Str& lang_text) const;
  void loadBundlePaks(Cipher* cipher);

  // --- Window (the window and its event pump) ---
  void windowCreate();
  void windowBorders();
  void windowAdjust();
  void pumpEvents();
  void windowRelease();

  // The fatal exit's view of the application follows the fields below.
  void syncExitSettings() const;

  int32_t x_align = -1;
  int32_t y_align = 1;
  uint32_t flags = 0;
  int32_t active_wait = 0;
  int32_t background_wait = 0;
  Mems<Str> cmd_line;
  void (*deactivate_callback)() = nullptr;
  void (*activate_callback)() = nullptr;
  void (*drop_callback)(Memc<Str>& names, GuiObj* obj, const Vec2& pos) = nullptr;
  void (*close_callback)() = nullptr;
  void (*exit_callback)(const char16_t* text) = nullptr;
  bool active = false;
  bool initialised = false;
  bool minimised = false;
  bool quit_requested = false;
  bool deleted = false;
  bool del_exe_folder_at_exit = false;
  bool background_full = false;
  uint8_t stay_awake = 0;
  uint8_t language = 0;
  int8_t priority = 0;
  int32_t process_id = 0;
  uint64_t main_thread = 0;
  NativeWindow window;
  VecI2 window_pos{WindowPosNotChosen, WindowPosNotChosen};
  VecI2 pending_resize{-1, -1};
  VecI2 desktop_size{0, 0};
  RectI desktop_work_area{0, 0, 0, 0};
  RectI window_border{0, 0, 0, 0};        // left, top, right, bottom as min.x, min.y, max.x, max.y
  RectI window_border_saved{0, 0, 0, 0};
  Str exe_path;
  uint32_t window_style = 0;
  ThreadSafeCallbacks user_calls;

 private:
  void fadeOut();
  void updateStayAwake();
  void readEnvironment();
  void verifyPhysics();
  void placeWindow(const MainMonitor& m, VecI2& client);

  Str name_;
  bool stay_awake_held_ = false;
  bool first_frame_done_ = false;
};
extern Application App;

// Every engine start-up step logs its name while this is on (OV_LOG_INIT).
extern bool LogInit;
void SetLogInit(bool on);

}  // namespace OV
