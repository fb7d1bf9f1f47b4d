/*
 * Connects RmlUi's font interface to the font provider and to the face handles that exist per
 * pixel size. Start, stop, font loads and handle lookup go to FontProvider's static functions,
 * while effects, metrics, measuring and drawing turn the opaque handle back into a
 * FontFaceHandleDefault and call it directly. The class adds no data of its own. Text is drawn by
 * loading a font, getting a handle, preparing effects on it and passing both results to
 * GenerateString.
 */
#include "launcher/ui/font/font_engine_interface_default.h"

#include "launcher/ui/font/font_face_handle_default.h"
#include "launcher/ui/font/font_provider.h"
#include "rml/core.h"

namespace Rml {
namespace {

// The handle is the object's address, so it must be nonzero and its face handle must still exist;
// the calls below dereference it directly.
FontFaceHandleDefault* ToHandle(FontFaceHandle handle) { return reinterpret_cast<FontFaceHandleDefault*>(handle); }

}  // namespace

void FontEngineInterfaceDefault::Initialize() { FontProvider::Initialise(); }

void FontEngineInterfaceDefault::Shutdown() { FontProvider::Shutdown(); }

bool FontEngineInterfaceDefault::LoadFontFace(const String& file_name, int face_index, bool fallback_face,
                                              Style::FontWeight weight) {
  return FontProvider::LoadFontFace(file_name, face_index, String(), Style::FontStyle::Normal, weight, fallback_face);
}

bool FontEngineInterfaceDefault::LoadFontFace(const String& file_name, int face_index, const String& family,
                                              Style::FontStyle style, Style::FontWeight weight, bool fallback_face) {
  return FontProvider::LoadFontFace(file_name, face_index, family, style, weight, fallback_face);
}

bool FontEngineInterfaceDefault::LoadFontFace(Span<const byte> data, int face_index, const String& family,
                                              Style::FontStyle style, Style::FontWeight weight, bool fallback_face) {
  return FontProvider::LoadFontFace(data, face_index, family, style, weight, fallback_face);
}

FontFaceHandle FontEngineInterfaceDefault::GetFontFaceHandle(const String& family, Style::FontStyle style,
                                                             Style::FontWeight weight, int size) {
  // A null pointer from the provider becomes a zero handle, which must not reach the calls that
  // use ToHandle.
  return reinterpret_cast<FontFaceHandle>(FontProvider::GetFontFaceHandle(family, style, weight, size));
}

FontEffectsHandle FontEngineInterfaceDefault::PrepareFontEffects(FontFaceHandle handle,
                                                                 const FontEffectList& font_effects) {
  // The result indexes this face handle's own layer configurations, so it must be passed back with
  // the same face handle.
  return ToHandle(handle)->ConfigurationForEffects(font_effects);
}

const FontMetrics& FontEngineInterfaceDefault::GetFontMetrics(FontFaceHandle handle) {
  return ToHandle(handle)->GetFontMetrics();
}

int FontEngineInterfaceDefault::GetStringWidth(FontFaceHandle handle, StringView string,
                                               const TextShapingContext& context, Character prior_character) {
  return ToHandle(handle)->GetStringWidth(string, context, prior_character);
}

int FontEngineInterfaceDefault::GenerateString(RenderManager& render_manager, FontFaceHandle face_handle,
                                               FontEffectsHandle effects_handle, StringView string, Vector2f position,
                                               ColourbPremultiplied colour, float opacity,
                                               const TextShapingContext& context, TexturedMeshList& mesh_list) {
  return ToHandle(face_handle)
      ->GenerateString(render_manager, mesh_list, string, position, colour, opacity, context, effects_handle);
}

// The number rises when RefreshLayers regenerates the layers, which tells a holder of older meshes
// that they may be outdated.
int FontEngineInterfaceDefault::GetVersion(FontFaceHandle handle) { return ToHandle(handle)->GetVersion(); }

void FontEngineInterfaceDefault::ReleaseFontResources() { FontProvider::ReleaseFontResources(); }

void InstallDefaultFontEngine() {
  // The factory has to be set before Rml::Initialise, which creates the engine through it.
  SetFontEngineFactory([] { return std::make_unique<FontEngineInterfaceDefault>(); });
}

}  // namespace Rml
