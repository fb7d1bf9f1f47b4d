// The face handle's glyphs, kerning and layers:
//   --- Set-up ---          Initialize, the ASCII kerning pairs
//   --- Glyphs ---          lazy loading, fallback faces, kerning
//   --- Layers ---          one per effect, configurations, refreshing
// Shaping is in text_shaping.cpp, measuring and drawing in string_layout.cpp.
#include "launcher/ui/font/font_face_handle_default.h"

#include "launcher/ui/font/font_face_layer.h"
#include "launcher/ui/font/font_provider.h"

#include <algorithm>

namespace Rml {
namespace {

// A glyph of another handle, drawn from that handle's bitmap without owning it.
FontGlyph BorrowGlyph(const FontGlyph& glyph) {
  // Copied field by field so that the pixels stay with the source handle; bitmap_data is valid
  // only while that handle keeps its glyph.
  FontGlyph copy;
  copy.bearing = glyph.bearing;
  copy.advance = glyph.advance;
  copy.bitmap_dimensions = glyph.bitmap_dimensions;
  copy.color_format = glyph.color_format;
  copy.bitmap_data = glyph.bitmap_data;
  return copy;
}

// Both ends fit in a byte, so a pair packs into a 16-bit cache key: 65 and 86 give (65 << 8) | 86
// = 16726.
constexpr uint32_t kFirstKernedCharacter = 32, kLastKernedCharacter = 126;

}  // namespace

FontFaceHandleDefault::FontFaceHandleDefault() = default;
FontFaceHandleDefault::~FontFaceHandleDefault() = default;

// --- Set-up ---

bool FontFaceHandleDefault::Initialize(FontFaceHandleFreetype face, int font_size, bool load_default_glyphs) {
  ft_face_ = face;
  // Glyphs and metrics must be filled first: the kerning calls need metrics_.size and the base
  // layer packs glyphs_.
  if (!FreeType::InitialiseFaceHandle(face, font_size, glyphs_, metrics_, load_default_glyphs)) return false;
  has_kerning_ = FreeType::HasKerning(face);
  FillKerningPairCache();
  base_layer_ = LayerForEffect(nullptr);
  // Configuration 0 is the plain text layer alone, the index ConfigurationForEffects returns for
  // an empty effect list.
  layer_configurations_.push_back({base_layer_});
  return true;
}

void FontFaceHandleDefault::FillKerningPairCache() {
  if (!has_kerning_) return;
  bool first = true;
  for (uint32_t lhs = kFirstKernedCharacter; lhs <= kLastKernedCharacter; lhs++)
    for (uint32_t rhs = kFirstKernedCharacter; rhs <= kLastKernedCharacter; rhs++) {
      // The first call passes the pixel size and the rest pass 0, since the face already has that
      // size set.
      const int kerning = FreeType::GetKerning(ft_face_, first ? metrics_.size : 0, Character(lhs), Character(rhs));
      first = false;
      // Zero kerning is not stored; GetKerning reads a missing pair as 0.
      if (kerning != 0) kerning_pair_cache_.emplace(uint16_t((lhs << 8) | rhs), int16_t(kerning));
    }
}

// --- Glyphs ---

int FontFaceHandleDefault::GetKerning(Character lhs, Character rhs, bool& size_set) const {
  const uint32_t left = uint32_t(lhs), right = uint32_t(rhs);
  if (left < kFirstKernedCharacter || right < kFirstKernedCharacter || !has_kerning_) return 0;
  if (left <= kLastKernedCharacter && right <= kLastKernedCharacter) {
    auto it = kerning_pair_cache_.find(uint16_t((left << 8) | right));
    return it == kerning_pair_cache_.end() ? 0 : it->second;
  }
  // Pairs outside the cached range ask FreeType directly, and size_set keeps the size from being
  // set again for each pair of a string.
  const int kerning = FreeType::GetKerning(ft_face_, size_set ? 0 : metrics_.size, lhs, rhs);
  size_set = true;
  return kerning;
}

// Looks in this handle's map, then in its own face, then in the fallback faces in order, and keeps
// what it finds so that the next request ends at the first lookup. A control character below 32
// gives null and stays unchanged.
const FontGlyph* FontFaceHandleDefault::FindGlyph(Character& character, bool use_fallback) {
  if (uint32_t(character) < 32) return nullptr;
  // Keys at bit 30 and above are glyph indices; no code point reaches them.
  if (uint32_t(character) > 0x10FFFF) character = Character::Replacement;
  if (auto it = glyphs_.find(GlyphKey(character)); it != glyphs_.end()) return &it->second;
  if (FreeType::AppendGlyph(ft_face_, metrics_.size, character, glyphs_)) {
    is_layers_dirty_ = true;
    return &glyphs_.find(GlyphKey(character))->second;
  }
  if (!use_fallback) return nullptr;

  const int fallbacks = FontProvider::CountFallbackFontFaces();
  for (int i = 0; i < fallbacks; i++) {
    FontFaceHandleDefault* fallback = FontProvider::GetFallbackFontFace(i, metrics_.size);
    if (!fallback || fallback == this) continue;
    // Passing false stops the fallback from searching fallbacks itself, which would otherwise
    // recurse between faces.
    const FontGlyph* glyph = fallback->FindGlyph(character, false);
    if (!glyph) continue;
    auto [it, inserted] = glyphs_.emplace(GlyphKey(character), BorrowGlyph(*glyph));
    // A borrowed glyph needs a place in this handle's atlases too, so the layers must be refreshed
    // before drawing.
    if (inserted) is_layers_dirty_ = true;
    return &it->second;
  }
  character = Character::Replacement;
  // The replacement glyph is taken from the map without trying to load it, so the result can still
  // be null.
  auto it = glyphs_.find(kReplacementKey);
  return it == glyphs_.end() ? nullptr : &it->second;
}

FontFaceHandleDefault* FontFaceHandleDefault::HandleOfFace(uint32_t face_index) {
  if (face_index == 0) return this;
  if (face_index > uint32_t(FontProvider::CountFallbackFontFaces())) return nullptr;
  // Index 0 is this handle, so face n is fallback n - 1: face 1 asks for fallback 0.
  return FontProvider::GetFallbackFontFace(int(face_index) - 1, metrics_.size);
}

bool FontFaceHandleDefault::EnsureShapedGlyph(uint32_t face_index, uint32_t glyph_index, GlyphKey key) {
  if (glyphs_.count(key)) return true;
  if (face_index > 0) {
    FontFaceHandleDefault* fallback = HandleOfFace(face_index);
    GlyphKey own_key;
    // The fallback stores the glyph under its own key for face 0, while this handle stores the
    // copy under the caller's key, which tells the faces apart.
    if (!fallback || fallback == this || !MakeGlyphIndexKey(0, glyph_index, own_key)) return false;
    if (!fallback->EnsureShapedGlyph(0, glyph_index, own_key)) return false;
    glyphs_.emplace(key, BorrowGlyph(fallback->glyphs_.find(own_key)->second));
    is_layers_dirty_ = true;
    return true;
  }
  if (!FreeType::AppendGlyphByIndex(ft_face_, metrics_.size, glyph_index, key, glyphs_)) return false;
  is_layers_dirty_ = true;
  return true;
}

// --- Layers ---

FontFaceLayer* FontFaceHandleDefault::LayerForEffect(const SharedPtr<const FontEffect>& effect) {
  // Effects are matched by address, not by content; the base layer is the entry whose effect is
  // null.
  for (const LayerEntry& entry : layers_)
    if (entry.effect == effect.get()) return entry.layer.get();
  // Layers are allocated one by one, so their addresses stay valid for configurations and texture
  // callbacks when this vector grows.
  layers_.push_back({effect.get(), std::make_unique<FontFaceLayer>(effect)});
  FontFaceLayer* layer = layers_.back().layer.get();
  GenerateLayer(layer);
  return layer;
}

bool FontFaceHandleDefault::GenerateLayer(FontFaceLayer* layer) {
  const FontEffect* effect = layer->GetFontEffect();
  if (!effect) return layer->Generate(this);
  // An effect without its own texture reuses the base layer's atlas, with false asking for glyph
  // origins recomputed for the effect.
  if (!effect->HasUniqueTexture()) return layer->Generate(this, base_layer_, false);

  const size_t fingerprint = effect->GetFingerprint();
  auto cached = layer_cache_.find(fingerprint);
  // Effects with equal fingerprints share one set of textures. On a refresh the cached layer can
  // be this one, which must generate itself and not clone itself.
  const FontFaceLayer* clone = cached != layer_cache_.end() && cached->second != layer ? cached->second : nullptr;
  const bool result = layer->Generate(this, clone, true);
  if (!clone) layer_cache_[fingerprint] = layer;
  return result;
}

int FontFaceHandleDefault::ConfigurationForEffects(const FontEffectList& font_effects) {
  if (font_effects.empty()) return 0;
  // Starts at 1 because configuration 0 has no effects. A match holds the same effect addresses in
  // the same order, plus the base layer, which the comparison skips.
  for (size_t i = 1; i < layer_configurations_.size(); i++) {
    const Vector<FontFaceLayer*>& configuration = layer_configurations_[i];
    if (configuration.size() != font_effects.size() + 1) continue;
    size_t next = 0;
    bool match = true;
    for (const FontFaceLayer* layer : configuration) {
      if (!layer->GetFontEffect()) continue;
      if (next >= font_effects.size() || layer->GetFontEffect() != font_effects[next++].get()) {
        match = false;
        break;
      }
    }
    if (match && next == font_effects.size()) return int(i);
  }

  Vector<FontFaceLayer*> configuration;
  bool base_added = false;
  for (const SharedPtr<const FontEffect>& effect : font_effects) {
    if (!effect) continue;
    // The text goes in just before the first Front effect, so the list back, front becomes back,
    // base, front.
    if (!base_added && effect->GetLayer() == FontEffect::Layer::Front) {
      configuration.push_back(base_layer_);
      base_added = true;
    }
    configuration.push_back(LayerForEffect(effect));
  }
  if (!base_added) configuration.push_back(base_layer_);
  layer_configurations_.push_back(std::move(configuration));
  return int(layer_configurations_.size() - 1);
}

void FontFaceHandleDefault::RefreshLayers() {
  if (!is_layers_dirty_ || !base_layer_) return;
  is_layers_dirty_ = false;
  version_++;
  // Layers run in creation order, so the base layer and the first layer of a fingerprint are up to
  // date before the layers that clone them.
  for (const LayerEntry& entry : layers_) GenerateLayer(entry.layer.get());
}

}  // namespace Rml
