// The backend's life cycle and per-frame steps.
//   Init / Shutdown: interfaces, the library, the resources line and check.
//   CreateContext / LoadFontFace.
//   ProcessInput: modifiers, touch as the mouse, mouse, keys, text.
//   Update: size and density ratio, the library's update, the cursor.
//   Render: the context inside the display's 2D state, the element trace.
#include "launcher/ui/backend/rmlui_backend.h"

#include "launcher/ui/font/font_engine_interface_default.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <unordered_map>

#include "engine/app/application.h"
#include "engine/app/frame_services.h"
#include "engine/base/env.h"
#include "engine/base/exit.h"
#include "engine/base/number_text.h"
#include "engine/file/log.h"
#include "engine/input/input_host.h"
#include "engine/input/keyboard.h"
#include "engine/input/mouse.h"
#include "engine/input/input_state.h"
#include "engine/input/touch.h"
#include "engine/render/display.h"
#include "launcher/ui/backend/element_trace.h"
#include "launcher/ui/backend/engine_file_interface.h"
#include "launcher/ui/backend/orvane_render_interface.h"
#include "launcher/ui/backend/orvane_system_interface.h"
#include "launcher/ui/backend/render_interface_override.h"
#include "platform/cursor.h"
#include "rml/core.h"
#include "rml/element.h"

namespace OV::RmlUiBackend {
namespace {

// Everything that lives from Init to Shutdown. The own pointer is set only when no override made
// the interface, so it also tells who must free render.
struct BackendState {
  bool initialised = false;
  std::unique_ptr<OrvaneSystemInterface> system;
  Rml::RenderInterface* render = nullptr;  // own, or made by a bound override
  std::unique_ptr<OrvaneRenderInterface> own;
  Image white;  // the 1x1 white GPU image untextured geometry is drawn with
  std::unique_ptr<EngineFileInterface> files;
  int textureLimit = 0;
  // Raised and lowered by the render interface through GeometryCount and TextureCount. Both must
  // be zero after the library has shut down.
  int32_t geometries = 0, textures = 0;
  std::unordered_map<const Rml::Context*, float> ratios;  // contexts whose ratio the backend keeps
  bool touchTracked = false;
  int32_t touchId = 0;
};

BackendState& S() {
  static BackendState state;
  return state;
}

RenderInterfaceOverride& Binding() {
  static RenderInterfaceOverride binding;
  return binding;
}

constexpr float RatioTolerance = 0.0005f;

Rml::Vector2i ClientSize() {
  const VecI2 size = InputResolution();
  return {size.x, size.y};
}

Rml::String Utf8(const Str& text) {
  const Str8 utf8 = EncodeUTF8(text);
  return Rml::String(utf8.text(), size_t(utf8.length()));
}

// An unset variable leaves the current limit alone, and a negative value is stored as 0, meaning
// no limit.
void ReadTextureLimit() {
  const char* value = EnvGet("OV_RMLUI_TEXTURE_MAX");
  if (!value) return;
  const int limit = TextToInt(value);
  S().textureLimit = limit < 0 ? 0 : limit;
}

// An interface of our own is deleted here; a bound one goes back to the binding's destroy
// function. The binding must therefore still be the one whose create made it.
void ReleaseRenderInterface() {
  BackendState& s = S();
  if (s.own) {
    s.own.reset();
  } else if (s.render && Binding().destroy) {
    Binding().destroy(s.render);
  }
  s.render = nullptr;
}

// Called before the interface objects are freed, so the library is not left holding pointers to
// them.
void UninstallInterfaces() {
  Rml::SetSystemInterface(nullptr);
  Rml::SetRenderInterface(nullptr);
  Rml::SetFileInterface(nullptr);
}

bool BuildWhiteTexture(Image& white) {
  Image soft;
  if (!soft.createSoft(1, 1, 1, IMAGE_R8G8B8A8, 1) || !soft.lock(LOCK_WRITE)) return false;
  // White at full alpha leaves the vertex colour unchanged when multiplied, so flat geometry can
  // take the textured path.
  for (int i = 0; i < 4; ++i) soft.lockData[i] = 255;
  soft.unlock();
  if (soft.copy(white, -1, -1, -1, IMAGE_R8G8B8A8, IMAGE_2D, 1)) return true;
  // Clears whatever the failed copy left, so that white.is() does not report a usable texture.
  white.del();
  return false;
}

// --- Input ---

int ModifierState() {
  int state = 0;
  if (Keyboard.ctrl) state |= Rml::Input::KM_CTRL;
  if (Keyboard.shift) state |= Rml::Input::KM_SHIFT;
  if (Keyboard.alt) state |= Rml::Input::KM_ALT;
  // The platform does not report Num Lock: taken as on, so the numeric pad types digits.
  state |= Rml::Input::KM_NUMLOCK;
  return state;
}

// Excludes control characters: 65 passes, while 13 (return) and 127 (delete) do not and are
// handled as keys.
bool Printable(char16_t c) { return c >= 32 && c != 127; }

bool RepeatsInTextFields(Rml::Input::KeyIdentifier id) {
  using namespace Rml::Input;
  return id == KI_BACK || id == KI_TAB || id == KI_DELETE || id == KI_PRIOR || id == KI_NEXT || id == KI_END ||
         id == KI_HOME || id == KI_LEFT || id == KI_UP || id == KI_RIGHT || id == KI_DOWN;
}

// Bit 2 of a key's state is sent as a press and bit 4 as a release. When both are set in one
// frame, the press goes first, so the library sees a complete stroke.
void ForwardKeys(Rml::Context* context, int modifiers) {
  for (int key = 255; key >= 0; --key) {
    const Rml::Input::KeyIdentifier id = KeyIdentifierFromKey(key);
    if (id == Rml::Input::KI_UNKNOWN) continue;
    if (Keyboard.state[key] & 2) context->ProcessKeyDown(id, modifiers);
    if (Keyboard.state[key] & 4) context->ProcessKeyUp(id, modifiers);
  }
}

void ForwardText(Rml::Context* context, int modifiers) {
  // Ctrl alone marks a shortcut such as Ctrl+C, which must not type a letter. Ctrl with Alt still
  // types, as AltGr characters arrive that way.
  const bool ctrlOnly = Keyboard.ctrl && !Keyboard.alt;
  const Rml::Element* focus = context->GetFocusElement();
  const bool textField = focus && (focus->GetTagName() == "input" || focus->GetTagName() == "textarea");
  if (!textField) {
    // Outside a text field the current event is read but not taken off the queue.
    const KeyEvent& e = Keyboard.current;
    if (e.key && Printable(e.c) && !ctrlOnly) context->ProcessTextInput(Rml::Character(e.c));
    return;
  }
  // A text field takes every queued event: characters as text, and the
  // auto-repeats of the editing keys (their first press came with the key scan).
  while (Keyboard.current.key || Keyboard.current.c) {
    const KeyEvent e = Keyboard.current;
    if (Printable(e.c) && !ctrlOnly) {
      context->ProcessTextInput(Rml::Character(e.c));
    } else if (!e.first()) {
      const Rml::Input::KeyIdentifier id = KeyIdentifierFromKey(e.key);
      if (RepeatsInTextFields(id)) context->ProcessKeyDown(id, modifiers);
    }
    // Reached on each pass whatever the event was; without this step the loop would not end.
    Keyboard.nextEvent();
  }
}

int RoundHalfAway(float v) { return int(std::lround(v)); }

// A touch acts as the mouse: the tracked one (or the first, which becomes
// tracked and presses button 0) moves the pointer; when the last touch ends the
// button is released and the pointer leaves every element.
void ForwardTouch(Rml::Context* context, int modifiers) {
  BackendState& s = S();
  // While nothing is tracked, an empty touch list changes nothing, so the ordinary mouse is left
  // alone.
  if (Touches.elms() == 0) {
    if (!s.touchTracked) return;
    s.touchTracked = false;
    // The release comes before the move, while the pointer is still over the touched element.
    // Moving away first would release the button outside it and lose the click.
    context->ProcessMouseButtonUp(0, modifiers);
    context->ProcessMouseMove(-1000, -1000, modifiers);
    return;
  }
  const Touch* acting = nullptr;
  if (s.touchTracked) {
    for (int i = Touches.elms() - 1; i >= 0 && !acting; --i)
      if (Touches[i].id == s.touchId) acting = &Touches[i];
    // The tracked finger has lifted but others remain. They do not take over: the button stays
    // down until the last touch ends.
    if (!acting) return;
  } else {
    acting = &Touches[0];
  }
  const VecI2 pixel = D.screenToPixelPos(acting->position);
  // The pointer moves before the button goes down below, so the press lands on the element under
  // the finger.
  context->ProcessMouseMove(pixel.x, pixel.y, modifiers);
  if (!s.touchTracked) {
    s.touchTracked = true;
    s.touchId = acting->id;
    context->ProcessMouseButtonDown(0, modifiers);
  }
}

void ForwardMouse(Rml::Context* context, int modifiers) {
  // During a tracked touch the mouse position is not sent, as it would pull the pointer away from
  // the finger. Buttons and wheel are still forwarded.
  if (!S().touchTracked) {
    const float scale = BackingScale();
    // Window coordinates are scaled to the pixels the context is laid out in: at a scale of 2, x =
    // 100 becomes 200.
    context->ProcessMouseMove(RoundHalfAway(float(Mouse.window_pixel.x) * scale),
                              RoundHalfAway(float(Mouse.window_pixel.y) * scale), modifiers);
  }
  for (int button = 2; button >= 0; --button) {
    // Presses need a visible cursor but releases do not, so a button held while the cursor is
    // hidden can still come up.
    if (Mouse.visible_ && (Mouse.buttons[button] & INPUT_PUSHED)) context->ProcessMouseButtonDown(button, modifiers);
    if (Mouse.buttons[button] & INPUT_RELEASED) context->ProcessMouseButtonUp(button, modifiers);
  }
  // The sign is turned because the library scrolls down for a positive delta.
  if (Mouse.visible_ && Mouse.wheel.y != 0) context->ProcessMouseWheel(-Mouse.wheel.y, modifiers);
}

}  // namespace

// --- Life cycle ---

void BindRenderInterfaceOverride(const RenderInterfaceOverride& binding) { Binding() = binding; }

bool Init() {
  // Runs before the early return, so a repeated Init still picks up a changed limit.
  ReadTextureLimit();
  BackendState& s = S();
  if (s.initialised) return true;
  // Objects left from an attempt that failed earlier are reused instead of being made twice.
  if (!s.system) s.system = std::make_unique<OrvaneSystemInterface>();
  if (!s.files) s.files = std::make_unique<EngineFileInterface>();
  if (!s.render) {
    if (Binding().create) {
      s.render = Binding().create();
      if (!s.render) {
        LogLine("[RmlUi] the bound render interface could not be made");
        return false;
      }
    } else {
      s.own = std::make_unique<OrvaneRenderInterface>();
      s.render = s.own.get();
    }
  }
  // The interfaces and the font engine must be in place before Rml::Initialise, which relies on
  // them.
  Rml::SetSystemInterface(s.system.get());
  Rml::SetRenderInterface(s.render);
  Rml::SetFileInterface(s.files.get());
  Rml::InstallDefaultFontEngine();
  if (!Rml::Initialise()) {
    LogLine("[RmlUi] Rml::Initialise() failed");
    return false;
  }
  // Applies to the engine's own interface only; under an override WhiteFallbackTexture returns
  // null.
  if (s.own && !s.white.is() && !BuildWhiteTexture(s.white)) {
    LogLine("[RmlUi] white-fallback texture build failed");
    // Undone in reverse: the library stops while its interfaces still exist, then the pointers are
    // cleared, then the objects are freed.
    Rml::Shutdown();
    UninstallInterfaces();
    ReleaseRenderInterface();
    s.system.reset();
    s.files.reset();
    return false;
  }
  s.initialised = true;
  LogLine(DecodeUTF8(("RMLUI_BACKEND version=" + Rml::GetVersion() + " renderer=Metal shared_engine_shaders=1").c_str()));
  return true;
}

void Shutdown() {
  BackendState& s = S();
  if (!s.initialised) return;
  // Comes first because the library releases its remaining geometry and textures through the
  // render interface here. The counts below mean something only after that.
  Rml::Shutdown();
  LogLine(Str("RMLUI_RESOURCES geometry=") + int(s.geometries) + " textures=" + int(s.textures));
  // A count other than zero means a handle was not released, or was released twice, and ends the
  // program.
  if (s.geometries != 0 || s.textures != 0) Exit(Str("RmlUi resources survived shutdown."));
  Mouse.resetCursor();
  s.initialised = false;
  s.ratios.clear();
  s.touchTracked = false;
  UninstallInterfaces();
  ReleaseRenderInterface();
  s.system.reset();
  s.files.reset();
  s.white.del();
}

bool Initialised() { return S().initialised; }
int TextureSizeLimit() { return S().textureLimit; }
#ifdef OV_TEST_HOOKS
void SetTextureSizeLimit(int limit) { S().textureLimit = limit < 0 ? 0 : limit; }
#endif
const Image* WhiteFallbackTexture() { return S().white.is() ? &S().white : nullptr; }
int32_t& GeometryCount() { return S().geometries; }
int32_t& TextureCount() { return S().textures; }
// True from CreateContext until Update notices that other code has set the context's ratio.
bool ManagesRatio(const Rml::Context* context) { return S().ratios.count(context) != 0; }

Rml::Context* CreateContext(const Str& name) {
  if (!S().initialised) {
    LogLine("[RmlUi] CreateContext before Init");
    return nullptr;
  }
  Rml::Context* context = Rml::CreateContext(Utf8(name), ClientSize(), Rml::GetRenderInterface());
  if (!context) return nullptr;
  const float ratio = BackingScale();
  context->SetDensityIndependentPixelRatio(ratio);
  // Remembers the value just set, so Update can tell its own setting from one made elsewhere.
  S().ratios[context] = ratio;
  return context;
}

bool LoadFontFace(const Str& path, bool fallback) {
  if (!S().initialised) {
    LogLine("[RmlUi] LoadFontFace before Init");
    return false;
  }
  return Rml::LoadFontFace(Utf8(path), fallback);
}

// --- Per frame ---

void ProcessInput(Rml::Context* context) {
  if (!context || !S().initialised) return;
  // Taken once, so all events of the frame carry the same modifiers. The order below matters:
  // ForwardMouse checks whether a touch is tracked, and ForwardText relies on ForwardKeys having
  // sent the first presses.
  const int modifiers = ModifierState();
  ForwardTouch(context, modifiers);
  ForwardMouse(context, modifiers);
  ForwardKeys(context, modifiers);
  ForwardText(context, modifiers);
}

void Update(Rml::Context* context) {
  if (!context) return;
  const Rml::Vector2i size = ClientSize();
  if (context->GetDimensions().x != size.x || context->GetDimensions().y != size.y) context->SetDimensions(size);
  auto it = S().ratios.find(context);
  if (it != S().ratios.end()) {
    const float scale = BackingScale();
    // Compares the context with the remembered ratio. If 2 was set here and the context now
    // reports 1.5, the entry is dropped and the backend stops adjusting it. If it still reports 2
    // while the display scale became 1, the branch below sets 1.
    if (std::fabs(context->GetDensityIndependentPixelRatio() - it->second) > RatioTolerance) {
      S().ratios.erase(it);  // somebody else sets this context's ratio now
    } else if (std::fabs(scale - it->second) > RatioTolerance) {
      context->SetDensityIndependentPixelRatio(scale);
      it->second = scale;
    }
  }
  // Runs after the size and ratio are settled, so this frame's layout uses them.
  context->Update();
  // Follows the library's update, during which the cursor name may have changed.
  if (S().system) ApplyCursor();
}

void Render(Rml::Context* context) {
  if (!context || !S().initialised) return;
  DisplayState& state = D.state;
  // Blend, clip flag and clip rectangle are copied out, since drawing the context replaces them.
  // They are put back at the end for whatever is drawn next.
  const BlendMode blend = BlendMode(state.context().blend);
  const bool clipOn = state.clipOn;
  const Rect clip = state.clipRect;
  state.clip(nullptr);
  context->Render();
  // The last batch is still open after the context has drawn; it has to end before the saved state
  // returns.
  if (S().own) S().own->endBatch();
  if (ElementTraceOn()) TraceElements(*context);
  state.setBlend(blend);
  state.clip(clipOn ? &clip : nullptr);
}

void ApplyCursor() {
  // The cursor is touched only while it is visible, inside the window, and the application is
  // active, so other programs' cursors are left alone.
  if (!S().system || !Mouse.visible_ || !App.active || !Mouse.inside) return;
  if (void* cursor = CursorForName(S().system->cursorName())) {
    platform::CursorSetNative(cursor);
    return;
  }
  Mouse.resetCursor();
}

}  // namespace OV::RmlUiBackend
