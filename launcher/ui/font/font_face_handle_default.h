// One font face at one pixel size: the unit that measures and draws text. It
// owns its glyphs (its own, copies from fallback faces, and glyphs by index that
// shaping reached), the ASCII kerning pairs, the layers that pack the glyphs
// into atlases per font effect, the layer configurations RmlUi names by effects
// handle, a version counter and the cache of shaped strings.
#pragma once

#include "launcher/ui/font/free_type_interface.h"
#include "launcher/ui/text/unicode_text.h"

#include <array>
#include <map>

namespace Rml {

class FontFaceLayer;
class RenderManager;

// One positioned glyph of a shaped string.
struct ShapedGlyph {
  GlyphKey key = 0;  // a glyph-index key, or U+FFFD
  int x = 0;  // from the string's origin to the pen, with the glyph's offset; no letter spacing
  int y = 0;  // downward from the baseline
  int letter_index = 0;  // letter-spacing steps before this glyph
};

struct ShapedString {
  Vector<ShapedGlyph> glyphs;  // visual order, left to right
  int width = 0;
  int letter_count = 0;
};

class FontFaceHandleDefault {
public:
  // Strings shaped per handle before the cache is emptied whole.
  static constexpr size_t kShapingCacheLimit = 4096;

  FontFaceHandleDefault();
  ~FontFaceHandleDefault();
  FontFaceHandleDefault(const FontFaceHandleDefault&) = delete;
  FontFaceHandleDefault& operator=(const FontFaceHandleDefault&) = delete;

  bool Initialize(FontFaceHandleFreetype face, int font_size, bool load_default_glyphs);

  const FontMetrics& GetFontMetrics() const { return metrics_; }
  const FontGlyphMap& GetGlyphs() const { return glyphs_; }
  int GetVersion() const { return version_; }
  int GetSize() const { return metrics_.size; }
  FontFaceHandleFreetype GetFreeTypeFace() const { return ft_face_; }

  // The index of the layer configuration for exactly these effects in this
  // order; 0 for none.
  int ConfigurationForEffects(const FontEffectList& font_effects);

  // The glyph of a character, loaded or taken from a fallback face on first
  // use; the character comes back as U+FFFD when no face has it.
  const FontGlyph* FindGlyph(Character& character, bool use_fallback);
  // size_set is shared by the calls of one string.
  int GetKerning(Character lhs, Character rhs, bool& size_set) const;
  // Packs glyphs added since the last drawing into the layers.
  void RefreshLayers();

  const ShapedString& ShapeString(StringView string, const TextShapingContext& context);
  bool EnsureShapedGlyph(uint32_t face_index, uint32_t glyph_index, GlyphKey key);

  int GetStringWidth(StringView string, const TextShapingContext& context, Character prior_character);
  int GenerateString(RenderManager& render_manager, TexturedMeshList& mesh_list, StringView string,
                     Vector2f position, ColourbPremultiplied colour, float opacity,
                     const TextShapingContext& context, int layer_configuration);

  size_t GetShapingCacheSize() const { return shaping_cache_.size(); }
  size_t GetNumLayers() const { return layers_.size(); }
  const Vector<FontFaceLayer*>& GetLayerConfiguration(int index) const { return layer_configurations_[size_t(index)]; }

private:
  struct LayerEntry {
    const FontEffect* effect;
    UniquePtr<FontFaceLayer> layer;
  };

  void FillKerningPairCache();
  FontFaceLayer* LayerForEffect(const SharedPtr<const FontEffect>& effect);
  bool GenerateLayer(FontFaceLayer* layer);
  FontFaceHandleDefault* HandleOfFace(uint32_t face_index);
  int FaceWeight();
  // Which face draws a code point (0 this handle's, n the n-th fallback face),
  // and whether it continues the grapheme cluster before it.
  struct FaceChoice {
    uint32_t character = 0xFFFFFFFF;
    uint32_t face = 0;
    bool extender = false;
  };
  const FaceChoice& ChooseFace(Character character);
  uint32_t FindFace(Character character, int fallbacks);
  void ShapeRun(StringView text, int run_start, int run_end, bool rtl, const TextShapingContext& context,
                int64_t& pen, int& letter_index, int& spacing_flag);
  void ShapeFaceRun(StringView text, int start, int end, uint32_t face_index, bool rtl,
                    const TextShapingContext& context, int64_t& pen, int& letter_index, int& spacing_flag);

  struct FaceRun {
    int start, end;
    uint32_t face;
  };

  UnorderedMap<String, ShapedString> shaping_cache_;
  Vector<BidiRun> bidi_runs_;
  // Scratch space of shaping, reused by every call.
  String key_scratch_;
  Vector<FaceRun> face_run_scratch_;
  Vector<ShapedGlyph> glyph_scratch_;
  std::array<FaceChoice, 128> face_choices_;
  int face_choice_fallbacks_ = -1;
  int face_weight_ = -1;
  FontGlyphMap glyphs_;
  FontFaceLayer* base_layer_ = nullptr;
  Vector<LayerEntry> layers_;
  std::map<size_t, FontFaceLayer*> layer_cache_;
  UnorderedMap<uint16_t, int16_t> kerning_pair_cache_;
  bool has_kerning_ = false;
  bool is_layers_dirty_ = false;
  int version_ = 0;
  Vector<Vector<FontFaceLayer*>> layer_configurations_;
  FontMetrics metrics_;
  FontFaceHandleFreetype ft_face_ = nullptr;
};

// Right-to-left letters, marks and neutrals only, without numbers, controls or
// separators: the bidi algorithm resolves such text to one run at level 1 in an
// auto or right-to-left paragraph, so shaping takes that run without it.
bool IsOneRightToLeftRun(const char* first, const char* last);

// The shaping cache's key of a string: direction, kerning, language, 0x1F, text.
void ShapingCacheKey(StringView string, const TextShapingContext& context, String& key);

}  // namespace Rml
