#include "launcher/core/engine_binding.h"

#include <cstring>
#include <vector>

#include "engine/app/animation_binding.h"
#include "engine/app/application.h"
#include "engine/app/display_binding.h"
#include "engine/app/frame_services.h"
#include "engine/app/gui_binding.h"
#include "engine/app/harness_binding.h"
#include "engine/app/physics_binding.h"
#include "engine/input/key_names.h"
#include "engine/input/keyboard.h"
#include "engine/input/mouse.h"
#include "engine/base/text.h"
#include "engine/math/color.h"
#include "engine/mesh/obj_type.h"
#include "engine/mesh/unit_meshes.h"
#include "engine/render/display.h"
#include "engine/render/render_install.h"
#include "launcher/common/log_stamped.h"
#include "launcher/core/app_host.h"
#include "launcher/core/apps_services.h"
#include "launcher/core/diagnostics_services.h"
#include "launcher/core/display_service.h"
#include "launcher/core/feed_services.h"
#include "launcher/core/flow_seams.h"
#include "launcher/core/flow_services.h"
#include "launcher/core/launcher_services.h"
#include "launcher/core/launcher_start.h"
#include "launcher/core/launcher_state.h"
#include "launcher/core/launcher_ui.h"
#include "launcher/core/sign_in_services.h"
#include "launcher/core/shutdown.h"

namespace ivn {
namespace {

class EngineAppHost : public AppHost {
 public:
  uint32_t flags() const override { return OV::App.flags; }
  void addFlags(uint32_t bits) override { OV::App.flags |= bits; }
  void setBackgroundWait(int ms) override { OV::App.background_wait = ms; }
  void setAlignment(int x, int y) override {
    OV::App.x_align = x;
    OV::App.y_align = y;
  }
  void setName(const OV::Str& name) override { OV::App.name(name); }
  void setCloseCallback(void (*callback)()) override { OV::App.close_callback = callback; }
  void hide() override { OV::App.hide(); }
  std::vector<OV::Str> arguments() const override {
    std::vector<OV::Str> args;
    for (const OV::Str& arg : OV::App.cmd_line) args.push_back(arg);
    return args;
  }
  OV::VecI2 desktopSize() const override { return OV::App.desktop_size; }
  OV::RectI desktopWorkArea() const override { return OV::App.desktop_work_area; }

  bool hasWindow() const override { return bool(OV::App.window); }
  OV::VecI2 windowPos() const override { return OV::App.window.pos(); }
  void setWindowPos(int x, int y) override { OV::App.window.setPos(x, y); }
  OV::RectI windowRect(bool client) const override { return OV::App.window.rect(client); }
  OV::VecI2 windowPointSize() const override { return OV::App.window.size(true); }
  bool windowMinimized() const override { return OV::App.window.minimized(); }
  void minimizeWindow() override { OV::App.window.minimize(); }

  uint8_t escState() const override { return OV::Keyboard.state[OV::KB_ESC]; }
  uint8_t mouseButtonState() const override { return OV::Mouse.buttons[0]; }
  OV::VecI2 mousePos() const override { return OV::Mouse.window_pixel; }
  OV::VecI2 cursorPos() const override { return OV::Mouse.desktop_pixel; }
};

// The launcher's frame on the display D: the clear of every frame and the
// drawable's size; presenting is the frame's flip (D.flip) once Draw returns.
class EngineDisplay : public DisplayService {
 public:
  bool created() const override { return OV::D.created(); }
  bool mode(int width, int height, bool fullScreen) override {
    OV::DisplayModeSet(width, height, fullScreen ? 1 : 0);
    return true;
  }
  void sync(bool on) override { OV::D.sync(on); }
  void clear(ClearColor c) override {
    if (OV::D.created()) OV::D.clear(OV::Color(c.r, c.g, c.b, c.a));
  }
  int width() const override { return OV::D.resolution.x; }
  int height() const override { return OV::D.resolution.y; }
  std::string deviceName() const override { return OV::D.created() ? OV::D.deviceName.text() : ""; }
};

// The game world's enumerations: the object types go into the engine's ObjType.
class EngineGameWorld : public GameWorld {
 public:
  void createEnum(const char* name, const EnumElement* elements, int count) override {
    std::vector<OV::EnumElm> elms(size_t(count > 0 ? count : 0));
    for (size_t i = 0; i < elms.size(); i++) {
      OV::CopyText(elms[i].name, elements[i].name, int(sizeof(elms[i].name)));  // at most 63 characters
      std::memcpy(elms[i].id.b, elements[i].id, 16);
    }
    OV::ObjType.create(OV::Str(name), OV::CMemPtr<OV::EnumElm>(elms.data(), int(elms.size())));
  }
};

void ShutCallback() { Shut(); }
bool DrawCallback() { return Draw(); }
bool ChangedCallback() { return uiChanged(); }

}  // namespace

void bindLauncherToEngine() {
  static EngineAppHost host;
  static EngineDisplay engineDisplay;
  static EngineGameWorld gameWorld;
  setAppHost(&host);
  setDisplayService(&engineDisplay);
  Services services;
  addFlowServices(services);
  addSignInServices(services);
  addFeedServices(services);
  addDiagnosticsServices(services);
  addAppsServices(services);
  services.world = &gameWorld;
  setServices(services);
  flowSeams().minimizeWindow = [] {
    logStamped(std::string("[launcher] minimising the window"));
    appHost().minimizeWindow();
  };
  OV::ProgramCallbacks program;
  program.InitPre = InitPre;
  program.Init = Init;
  program.Update = Update;
  program.Draw = DrawCallback;
  program.Shut = ShutCallback;
  program.Changed = ChangedCallback;
  OV::PlugProgram(program);
  // Materials, draw lists and GI in the renderer's creation, before the display exists.
  OV::RenderInstall();
  // The renderer's unit meshes, built when the display is created.
  OV::MeshInstall();
  // The display, the renderer's and backend's frame hooks, and sound.
  OV::BindDisplayServices();
  // The engine GUI: created and deleted with the display, asked for the object under touches.
  OV::BindGuiServices();
  // Physics (created only for OV_VERIFY_PHYSX), the "Enum" cache and sound's occlusion ray.
  OV::BindPhysicsServices();
  // Test input, the automatic quit and the start-up profile act only when their settings are given.
  OV::BindHarnessServices();
  // Skeletons and animations are released at exit.
  OV::BindAnimationServices();
}

}  // namespace ivn
