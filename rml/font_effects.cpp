/*
 * Turns parsed font-effect declarations into shadow and outline objects, which work out the size
 * and the pixels of each glyph's effect. MakeFontEffects resolves the lengths to whole pixels and
 * builds the objects. For a glyph, GetGlyphMetrics first adjusts origin and dimensions, and
 * GenerateGlyphTexture then fills a bitmap of those dimensions. The textures hold coverage only;
 * the colour is kept on the effect.
 */
#include "rml/font_effects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Rml {
namespace {

// The coverage of a glyph pixel: A8 bytes, or the alpha of RGBA8 ones.
byte Coverage(const FontGlyph& glyph, int x, int y) {
  const Vector2i d = glyph.bitmap_dimensions;
  // Outside the bitmap the coverage is 0, which the outline relies on when it samples beyond the
  // glyph's edges.
  if (!glyph.bitmap_data || x < 0 || y < 0 || x >= d.x || y >= d.y) return 0;
  const size_t index = size_t(y) * size_t(d.x) + size_t(x);
  return glyph.color_format == ColorFormat::RGBA8 ? glyph.bitmap_data[index * 4 + 3] : glyph.bitmap_data[index];
}

size_t Fingerprint(const char* type, int a, int b, Colourb c) {
  size_t h = std::hash<std::string_view>()(type);
  // The type name seeds the hash, so a shadow and an outline with the same numbers start from
  // different values.
  for (int v : {a, b, int(c.red), int(c.green), int(c.blue), int(c.alpha)}) h = h * 1000003u ^ size_t(v);
  return h;
}

}  // namespace

FontEffectShadow::FontEffectShadow(Vector2i offset, Colourb colour) : offset_(offset) {
  SetColour(colour);
  SetLayer(Layer::Back);
  SetFingerprint(Fingerprint("shadow", offset.x, offset.y, colour));
}

bool FontEffectShadow::GetGlyphMetrics(Vector2i& origin, Vector2i& dimensions, const FontGlyph&) const {
  if (dimensions.x <= 0 || dimensions.y <= 0) return false;
  origin = origin + offset_;
  return true;
}

void FontEffectShadow::GenerateGlyphTexture(byte* destination, Vector2i dimensions, int stride,
                                            const FontGlyph& glyph) const {
  // The coverage goes into all four bytes of a pixel, giving white premultiplied by its alpha.
  for (int y = 0; y < dimensions.y; ++y)
    for (int x = 0; x < dimensions.x; ++x) std::memset(destination + y * stride + x * 4, Coverage(glyph, x, y), 4);
}

FontEffectOutline::FontEffectOutline(int width, Colourb colour) : width_(std::clamp(width, 0, 64)) {
  SetColour(colour);
  SetLayer(Layer::Back);
  SetFingerprint(Fingerprint("outline", width_, 0, colour));
}

bool FontEffectOutline::GetGlyphMetrics(Vector2i& origin, Vector2i& dimensions, const FontGlyph&) const {
  if (dimensions.x <= 0 || dimensions.y <= 0 || width_ <= 0) return false;
  // The bitmap grows by the width on all sides: with width 2, a 10 by 10 glyph becomes 14 by 14
  // and its origin moves by -2, -2.
  origin = origin - Vector2i{width_, width_};
  dimensions = dimensions + Vector2i{2 * width_, 2 * width_};
  return true;
}

// Each pixel takes the strongest coverage within the outline's radius.
void FontEffectOutline::GenerateGlyphTexture(byte* destination, Vector2i dimensions, int stride,
                                             const FontGlyph& glyph) const {
  const int r = width_;
  for (int y = 0; y < dimensions.y; ++y) {
    for (int x = 0; x < dimensions.x; ++x) {
      byte strongest = 0;
      // Destination pixel (r, r) lies over glyph pixel (0, 0), hence the - r. The squared distance
      // keeps the shape round: with r = 2, the step (2, 0) counts as 4 <= 4, but (2, 1) gives 5
      // and is skipped. Full coverage ends the search early.
      for (int dy = -r; dy <= r && strongest < 255; ++dy)
        for (int dx = -r; dx <= r; ++dx)
          if (dx * dx + dy * dy <= r * r) strongest = std::max(strongest, Coverage(glyph, x - r + dx, y - r + dy));
      std::memset(destination + y * stride + x * 4, strongest, 4);
    }
  }
}

FontEffectList MakeFontEffects(const FontEffectDeclarationList& declarations, float dp_ratio, float font_size) {
  // Units other than dp and em pass through as they are. At a dp_ratio of 1.5, 2dp becomes 3; a
  // value that is not finite becomes 0, since rounding it to an integer would have no defined
  // result.
  auto pixels = [&](const Property& p) {
    float v = p.number;
    if (p.unit == Unit::Dp) v *= dp_ratio;
    if (p.unit == Unit::Em) v *= font_size;
    return std::isfinite(v) ? int(std::lround(std::clamp(v, -1024.f, 1024.f))) : 0;
  };
  FontEffectList effects;
  for (const FontEffectDeclaration& d : declarations) {
    if (d.type == "shadow" && d.lengths.size() >= 2) {
      effects.push_back(std::make_shared<FontEffectShadow>(Vector2i{pixels(d.lengths[0]), pixels(d.lengths[1])}, d.colour));
    } else if (d.type == "outline" && !d.lengths.empty()) {
      effects.push_back(std::make_shared<FontEffectOutline>(pixels(d.lengths[0]), d.colour));
    }
  }
  return effects;
}

}  // namespace Rml
