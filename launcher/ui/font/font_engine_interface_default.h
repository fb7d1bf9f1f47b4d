// The font engine RmlUi measures and draws every text with: loads go to the
// font provider, the rest to the face handle RmlUi holds (its address).
#pragma once

#include "rml/font_engine_interface.h"

namespace Rml {

class FontEngineInterfaceDefault : public FontEngineInterface {
public:
  void Initialize() override;
  void Shutdown() override;
  bool LoadFontFace(const String& file_name, int face_index, bool fallback_face, Style::FontWeight weight) override;
  bool LoadFontFace(const String& file_name, int face_index, const String& family, Style::FontStyle style,
                    Style::FontWeight weight, bool fallback_face) override;
  bool LoadFontFace(Span<const byte> data, int face_index, const String& family, Style::FontStyle style,
                    Style::FontWeight weight, bool fallback_face) override;
  FontFaceHandle GetFontFaceHandle(const String& family, Style::FontStyle style, Style::FontWeight weight,
                                   int size) override;
  FontEffectsHandle PrepareFontEffects(FontFaceHandle handle, const FontEffectList& font_effects) override;
  const FontMetrics& GetFontMetrics(FontFaceHandle handle) override;
  int GetStringWidth(FontFaceHandle handle, StringView string, const TextShapingContext& context,
                     Character prior_character) override;
  int GenerateString(RenderManager& render_manager, FontFaceHandle face_handle, FontEffectsHandle effects_handle,
                     StringView string, Vector2f position, ColourbPremultiplied colour, float opacity,
                     const TextShapingContext& context, TexturedMeshList& mesh_list) override;
  int GetVersion(FontFaceHandle handle) override;
  void ReleaseFontResources() override;
};

// Makes this engine the one Rml::Initialise creates.
void InstallDefaultFontEngine();

}  // namespace Rml
