/*
 * Implements a font engine whose glyphs are blocks of equal width, so measuring and drawing need
 * only the pixel size. Loading registers a family and style; GetFontFaceHandle then makes one
 * Handle per family, style and size, holding its metrics and effect configurations.
 * PrepareFontEffects returns an index into those configurations, which GenerateString uses to
 * build its layers. Initialize must come before loading, as AddFace refuses faces until then.
 * Measuring and drawing must skip the same characters, or the text would not match its measured
 * width.
 */
#include "rml/font_engine_fixed.h"

#include "rml/core.h"
#include "rml/file_interface.h"
#include "rml/font_effects.h"
#include "rml/mesh_utilities.h"
#include "rml/log.h"
#include "rml/string_utilities.h"

#include <algorithm>
#include <cmath>

namespace Rml {
namespace {

// Half the size, rounded down but at least 1: size 15 gives 7, and size 1 gives 1 instead of 0.
int Advance(int size) { return size / 2 > 0 ? size / 2 : 1; }

// The invisible bidirectional formatting characters: marks, embeddings,
// overrides and isolates take no room on the line.
bool IsBidiControl(Character c) {
  const auto u = uint32_t(c);
  return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

// The code points of string that take an advance.
int CountAdvancing(StringView string) {
  // Counts code points, not bytes: a two-byte UTF-8 letter counts once.
  int count = 0;
  for (StringIteratorU8 it(string.data(), string.data(), string.data() + string.size()); it; ++it)
    if (!IsBidiControl(*it)) ++count;
  return count;
}

// The family a face from a file is known by: the file's name without folder,
// extension or a "-Style" suffix ("fonts/Lato-Bold.ttf" is "lato").
String FamilyFromFileName(const String& path) {
  // The folder goes first, so dots and dashes in folder names do not matter. The name then ends at
  // its first dot, and a name without a dot or dash is kept whole.
  size_t start = path.find_last_of("/\\");
  String name = path.substr(start == String::npos ? 0 : start + 1);
  name = name.substr(0, name.find('.'));
  name = name.substr(0, name.find('-'));
  return StringUtilities::ToLower(name);
}

}  // namespace

void FontEngineFixedAdvance::Initialize() {
  initialized_ = true;
  white_ = CallbackTextureSource([](const CallbackTextureInterface& texture_interface) {
    // Four white pixels of four bytes each; being white, they leave the colour to the vertices of
    // each quad.
    static const byte kWhite[16] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    return texture_interface.GenerateTexture(kWhite, {2, 2});
  });
}

void FontEngineFixedAdvance::Shutdown() {
  white_ = CallbackTextureSource();
  // Handles given out earlier point into this map and must not be used after this.
  handles_.clear();
  faces_.clear();
  initialized_ = false;
}

bool FontEngineFixedAdvance::AddFace(const String& family, Style::FontStyle style) {
  if (!initialized_ || family.empty()) return false;
  // The family is stored in lower case. Adding a face twice keeps one entry and still returns
  // true.
  faces_.insert({StringUtilities::ToLower(family), style});
  return true;
}

bool FontEngineFixedAdvance::LoadFontFace(const String& file_name, int face_index, bool fallback_face,
                                          Style::FontWeight weight) {
  return LoadFontFace(file_name, face_index, FamilyFromFileName(file_name), Style::FontStyle::Normal, weight,
                      fallback_face);
}

bool FontEngineFixedAdvance::LoadFontFace(const String& file_name, int, const String& family, Style::FontStyle style,
                                          Style::FontWeight, bool) {
  String bytes;
  FileInterface* files = GetFileInterface();
  // The bytes are read only to prove that the file exists and is not empty; nothing in them is
  // parsed, and face index, weight and fallback flag have no effect.
  if (!files || !files->LoadFile(file_name, bytes) || bytes.empty()) {
    Log::Message(Log::LT_ERROR, "Failed to load font face from %s", file_name.c_str());
    return false;
  }
  return AddFace(family.empty() ? FamilyFromFileName(file_name) : family, style);
}

bool FontEngineFixedAdvance::LoadFontFace(Span<const byte> data, int, const String& family, Style::FontStyle style,
                                          Style::FontWeight, bool) {
  if (data.empty()) {
    Log::Message(Log::LT_ERROR, "Failed to load font face from memory: no data");
    return false;
  }
  // There is no file name to derive a family from, so an empty family fails in AddFace.
  return AddFace(family, style);
}

FontFaceHandle FontEngineFixedAdvance::GetFontFaceHandle(const String& family, Style::FontStyle style,
                                                         Style::FontWeight, int size) {
  // The family is compared as given against lower-case entries, so it has to arrive in lower case.
  // Testing faces_ first also keeps the [] below from inserting an entry for an unknown face.
  if (size <= 0 || !faces_.count({family, style})) return 0;
  // Each Handle is allocated on its own, so its address, which is the handle value, stays valid as
  // the map grows. The same key gives the same handle again.
  UniquePtr<Handle>& handle = handles_[{family, style, size}];
  if (!handle) {
    handle = std::make_unique<Handle>();
    FontMetrics& m = handle->metrics;
    m.size = size;
    m.ascent = float(size) * 0.8f;
    m.descent = float(size) * 0.2f;
    m.line_spacing = float(size) * 1.25f;
    m.x_height = float(size) * 0.5f;
    m.underline_position = float(size) * 0.1f;
    m.underline_thickness = 1;
    // Fills slot 0 with the empty effect list, which GenerateString falls back to.
    handle->configurations.emplace_back();
  }
  return reinterpret_cast<FontFaceHandle>(handle.get());
}

FontEffectsHandle FontEngineFixedAdvance::PrepareFontEffects(FontFaceHandle handle, const FontEffectList& effects) {
  if (effects.empty()) return 0;
  // The handle must come from GetFontFaceHandle and still be live, because it is cast straight
  // back to a pointer.
  auto* h = reinterpret_cast<Handle*>(handle);
  // Starts at 1 because slot 0 means no effects. A list already known gets its old index back, so
  // repeated calls do not add to the configurations.
  for (size_t i = 1; i < h->configurations.size(); ++i)
    if (h->configurations[i] == effects) return int(i);
  h->configurations.push_back(effects);
  return int(h->configurations.size() - 1);
}

const FontMetrics& FontEngineFixedAdvance::GetFontMetrics(FontFaceHandle handle) {
  return reinterpret_cast<Handle*>(handle)->metrics;
}

int FontEngineFixedAdvance::GetStringWidth(FontFaceHandle handle, StringView string,
                                           const TextShapingContext& context, Character) {
  const int count = CountAdvancing(string);
  const int spacing = int(context.letter_spacing);  // whole pixels only
  // At size 16 with a letter spacing of 1.7, "abc" measures 3 * (8 + 1) = 27. Negative spacing can
  // outweigh the advance, and the result is then held at 0.
  const int width = count * (Advance(GetFontMetrics(handle).size) + spacing);
  return width > 0 ? width : 0;
}

int FontEngineFixedAdvance::GenerateString(RenderManager& render_manager, FontFaceHandle face_handle,
                                           FontEffectsHandle effects, StringView string, Vector2f position,
                                           ColourbPremultiplied colour, float opacity,
                                           const TextShapingContext& context, TexturedMeshList& mesh_list) {
  auto* handle = reinterpret_cast<Handle*>(face_handle);
  // An index that is 0 or out of range draws the text without effects.
  const FontEffectList& configuration =
      effects > 0 && size_t(effects) < handle->configurations.size() ? handle->configurations[size_t(effects)]
                                                                     : handle->configurations[0];
  // Back effects, the base layer, front effects.
  Vector<const FontEffect*> layers;
  for (const auto& e : configuration)
    if (e->GetLayer() == FontEffect::Layer::Back) layers.push_back(e.get());
  // The null entry stands for the text itself, between the back and front effects.
  layers.push_back(nullptr);
  for (const auto& e : configuration)
    if (e->GetLayer() == FontEffect::Layer::Front) layers.push_back(e.get());

  const int size = handle->metrics.size;
  const int advance = Advance(size) + int(context.letter_spacing);
  // At size 16 the ascent is 12.8, so a block is 10 high and, with an advance of 8, 6 wide. The
  // pixel on either side keeps neighbouring blocks apart.
  const float glyph_height = std::max(1.f, std::round(handle->metrics.ascent * 0.75f));
  const float glyph_width = float(std::max(1, Advance(size) - 2));
  const Texture texture = white_.GetTexture(render_manager);
  mesh_list.resize(layers.size());
  for (size_t i = 0; i < layers.size(); ++i) {
    TexturedMesh& out = mesh_list[i];
    out.texture = texture;
    // Bytes are never fewer than code points, so four vertices and six indices per byte cover
    // every quad.
    out.mesh.vertices.reserve(string.size() * 4);
    out.mesh.indices.reserve(string.size() * 6);
    // Blocks stand on the baseline: position is the baseline's start, and the block reaches up
    // from it.
    Vector2f offset{1, -glyph_height};
    Vector2f grow;
    ColourbPremultiplied layer_colour = colour;
    if (const FontEffect* effect = layers[i]) {
      // Opacity is applied here to the effect's own colour; the base layer uses colour just as it
      // was passed.
      layer_colour = ToPremultiplied(effect->GetColour(), opacity);
      if (auto* shadow = dynamic_cast<const FontEffectShadow*>(effect))
        offset = offset + Vector2f{float(shadow->GetOffset().x), float(shadow->GetOffset().y)};
      if (auto* outline = dynamic_cast<const FontEffectOutline*>(effect)) {
        const float w = float(outline->GetWidth());
        // Moving back by w and growing by 2w keeps the outline centred on its block: with w = 2, a
        // 6 by 10 block becomes 10 by 14.
        offset = offset - Vector2f{w, w};
        grow = {2 * w, 2 * w};
      }
    }
    float x = 0;
    for (StringIteratorU8 it(string.data(), string.data(), string.data() + string.size()); it; ++it) {
      if (IsBidiControl(*it)) continue;
      // White space draws no quad but still moves x on.
      if (!StringUtilities::IsWhitespace(*it.get()))
        MeshUtilities::GenerateQuad(out.mesh, position + Vector2f{x, 0} + offset,
                                    Vector2f{glyph_width, glyph_height} + grow, layer_colour);
      x += float(advance);
    }
  }
  return GetStringWidth(face_handle, string, context, Character::Null);
}

int FontEngineFixedAdvance::GetVersion(FontFaceHandle) { return 0; }

// The faces stay registered, so GetFontFaceHandle can build new handles, but those given out
// before are no longer valid.
void FontEngineFixedAdvance::ReleaseFontResources() { handles_.clear(); }

}  // namespace Rml
