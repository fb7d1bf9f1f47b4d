/*
 * Gives the font engine base class bodies that do nothing, so an engine overrides only what it
 * supports. FontEngineFixedAdvance is one such engine. Callers of the base get failure or zero
 * from loading, lookup and measuring, and no text is drawn.
 */
#include "rml/font_engine_interface.h"

namespace Rml {

FontEffect::FontEffect() = default;
FontEffect::~FontEffect() = default;

// The base engine knows no faces: every load fails and every query answers "none".
FontEngineInterface::FontEngineInterface() = default;
FontEngineInterface::~FontEngineInterface() = default;

void FontEngineInterface::Initialize() {}
void FontEngineInterface::Shutdown() {}
bool FontEngineInterface::LoadFontFace(const String&, int, bool, Style::FontWeight) { return false; }
bool FontEngineInterface::LoadFontFace(const String&, int, const String&, Style::FontStyle, Style::FontWeight, bool) {
  return false;
}
bool FontEngineInterface::LoadFontFace(Span<const byte>, int, const String&, Style::FontStyle, Style::FontWeight,
                                       bool) {
  return false;
}
FontFaceHandle FontEngineInterface::GetFontFaceHandle(const String&, Style::FontStyle, Style::FontWeight, int) {
  // 0 is the value for no face, which callers have to check before using a handle.
  return 0;
}
FontEffectsHandle FontEngineInterface::PrepareFontEffects(FontFaceHandle, const FontEffectList&) { return 0; }
const FontMetrics& FontEngineInterface::GetFontMetrics(FontFaceHandle) {
  // The result is a reference, so the metrics must outlive the call; one default-made object
  // serves every handle.
  static const FontMetrics kNone;
  return kNone;
}
int FontEngineInterface::GetStringWidth(FontFaceHandle, StringView, const TextShapingContext&, Character) { return 0; }
int FontEngineInterface::GenerateString(RenderManager&, FontFaceHandle, FontEffectsHandle, StringView, Vector2f,
                                        ColourbPremultiplied, float, const TextShapingContext&, TexturedMeshList&) {
  // Returns a width of 0 and leaves the mesh list as the caller passed it.
  return 0;
}
int FontEngineInterface::GetVersion(FontFaceHandle) { return 0; }
void FontEngineInterface::ReleaseFontResources() {}

}  // namespace Rml
