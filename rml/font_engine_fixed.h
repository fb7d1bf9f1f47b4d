// A font engine that needs no font files: every code point advances half the
// pixel size. It stands in until the real engine is installed, and keeps text
// measurements predictable in tests. It draws each glyph but white space as a
// solid block (one white texture made through a callback), one mesh per layer:
// shadows offset, outlines grown by their width, behind the base layer.
#pragma once

#include "rml/font_engine_interface.h"
#include "rml/render_manager.h"

#include <map>
#include <set>
#include <tuple>

namespace Rml {

class FontEngineFixedAdvance : public FontEngineInterface {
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
  int GenerateString(RenderManager& render_manager, FontFaceHandle face_handle, FontEffectsHandle effects,
                     StringView string, Vector2f position, ColourbPremultiplied colour, float opacity,
                     const TextShapingContext& context, TexturedMeshList& mesh_list) override;
  int GetVersion(FontFaceHandle handle) override;
  void ReleaseFontResources() override;

  bool IsInitialized() const { return initialized_; }
  size_t GetNumFaces() const { return faces_.size(); }

private:
  struct Handle {
    FontMetrics metrics;
    Vector<FontEffectList> configurations;  // index 0: no effects
  };
  using FaceKey = std::tuple<String, Style::FontStyle>;
  using HandleKey = std::tuple<String, Style::FontStyle, int>;

  bool AddFace(const String& family, Style::FontStyle style);

  bool initialized_ = false;
  CallbackTextureSource white_;
  std::set<FaceKey> faces_;
  std::map<HandleKey, UniquePtr<Handle>> handles_;
};

}  // namespace Rml
