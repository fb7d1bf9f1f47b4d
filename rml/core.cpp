/*
 * Keeps the library's process-wide state and the free functions that reach it: the interfaces, the
 * font engine and the contexts. All of it sits in one object behind G(). A font engine factory has
 * to be set before Initialise, which builds the engine; creating contexts and loading fonts are
 * refused until then. Shutdown undoes this in reverse, contexts before the font engine.
 */
#include "rml/core.h"

#include "rml/context.h"
#include "rml/file_interface.h"
#include "rml/font_engine_fixed.h"
#include "rml/log.h"
#include "rml/system_interface.h"

namespace Rml {
namespace {

// The interface pointers are borrowed, so the application keeps those objects alive while they are
// set. The font engine and contexts are owned; contexts are declared last of the two, so they are
// destroyed first even if Shutdown is not called.
struct Globals {
  SystemInterface* system = nullptr;
  RenderInterface* render = nullptr;
  FileInterface* file = nullptr;
  FontEngineFactory font_engine_factory;
  UniquePtr<FontEngineInterface> font_engine;
  Vector<UniquePtr<Context>> contexts;
  bool initialised = false;
};

// Built on the first call, so a setter works even from another file's static initialiser.
Globals& G() {
  static Globals globals;
  return globals;
}

SystemInterface& DefaultSystemInterface() {
  static SystemInterface system;
  return system;
}

FileInterface& DefaultFileInterface() {
  static FileInterfaceDefault file;
  return file;
}

}  // namespace

void SetSystemInterface(SystemInterface* system_interface) { G().system = system_interface; }
// Falls back to a built-in object, so the result is not null; setting null brings the default
// back. GetRenderInterface has no such fallback.
SystemInterface* GetSystemInterface() { return G().system ? G().system : &DefaultSystemInterface(); }
void SetRenderInterface(RenderInterface* render_interface) { G().render = render_interface; }
RenderInterface* GetRenderInterface() { return G().render; }
void SetFileInterface(FileInterface* file_interface) { G().file = file_interface; }
FileInterface* GetFileInterface() { return G().file ? G().file : &DefaultFileInterface(); }
void SetFontEngineFactory(FontEngineFactory factory) { G().font_engine_factory = std::move(factory); }
FontEngineInterface* GetFontEngineInterface() { return G().font_engine.get(); }
bool IsInitialised() { return G().initialised; }
String GetVersion() { return "6.3"; }

bool Initialise() {
  Globals& g = G();
  if (g.initialised) return true;
  g.font_engine = g.font_engine_factory ? g.font_engine_factory() : nullptr;
  // Reached both when no factory is set and when the factory returns null.
  if (!g.font_engine) g.font_engine = std::make_unique<FontEngineFixedAdvance>();
  // Set before Initialize() runs, so code called from there already sees IsInitialised() as true.
  g.initialised = true;
  g.font_engine->Initialize();
  return true;
}

void Shutdown() {
  Globals& g = G();
  if (!g.initialised) return;
  // Contexts go while the font engine and the interfaces are still in place for their teardown.
  g.contexts.clear();
  g.font_engine->Shutdown();
  g.font_engine.reset();
  g.initialised = false;
  // The interfaces must be set again before a later Initialise; the font engine factory is kept.
  g.system = nullptr;
  g.render = nullptr;
  g.file = nullptr;
}

// Null before Initialise, for an empty name and for a name in use. The context stays owned here,
// and its pointer holds until RemoveContext or Shutdown, since growing the vector moves only the
// owning pointers.
Context* CreateContext(const String& name, Vector2i dimensions, RenderInterface* render_interface) {
  Globals& g = G();
  if (!g.initialised) {
    Log::Message(Log::LT_ERROR, "CreateContext('%s') before Initialise", name.c_str());
    return nullptr;
  }
  if (name.empty() || GetContext(name)) {
    Log::Message(Log::LT_ERROR, "Cannot create a context named '%s': %s", name.c_str(),
                 name.empty() ? "no name" : "the name is in use");
    return nullptr;
  }
  g.contexts.push_back(std::make_unique<Context>(name, dimensions, render_interface ? render_interface : g.render));
  return g.contexts.back().get();
}

bool RemoveContext(const String& name) {
  auto& contexts = G().contexts;
  for (auto it = contexts.begin(); it != contexts.end(); ++it) {
    if ((*it)->GetName() != name) continue;
    // Destroys the context and shifts the indices of later ones down by one. The loop must end
    // here, as the erase invalidates the iterator.
    contexts.erase(it);
    return true;
  }
  return false;
}

Context* GetContext(const String& name) {
  for (auto& context : G().contexts)
    if (context->GetName() == name) return context.get();
  return nullptr;
}

Context* GetContext(int index) {
  auto& contexts = G().contexts;
  return index >= 0 && index < int(contexts.size()) ? contexts[size_t(index)].get() : nullptr;
}

int GetNumContexts() { return int(G().contexts.size()); }

bool LoadFontFace(const String& file_path, bool fallback_face, Style::FontWeight weight, int face_index) {
  FontEngineInterface* engine = GetFontEngineInterface();
  if (!engine) {
    Log::Message(Log::LT_ERROR, "LoadFontFace('%s') before Initialise", file_path.c_str());
    return false;
  }
  // The engine takes the arguments in another order, with the face index ahead of the fallback
  // flag.
  return engine->LoadFontFace(file_path, face_index, fallback_face, weight);
}

bool LoadFontFace(Span<const byte> data, const String& family, Style::FontStyle style, Style::FontWeight weight,
                  bool fallback_face, int face_index) {
  FontEngineInterface* engine = GetFontEngineInterface();
  if (!engine) {
    Log::Message(Log::LT_ERROR, "LoadFontFace('%s') before Initialise", family.c_str());
    return false;
  }
  return engine->LoadFontFace(data, face_index, family, style, weight, fallback_face);
}

}  // namespace Rml
