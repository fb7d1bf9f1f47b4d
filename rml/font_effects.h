// The font effects a font-effect value makes: shadow (the glyphs again, at an
// offset, in the effect's colour) and outline (each glyph grown by a width).
#pragma once

#include "rml/font_engine_interface.h"
#include "rml/property.h"

namespace Rml {

class FontEffectShadow final : public FontEffect {
public:
  FontEffectShadow(Vector2i offset, Colourb colour);
  bool HasUniqueTexture() const override { return false; }
  bool GetGlyphMetrics(Vector2i& origin, Vector2i& dimensions, const FontGlyph& glyph) const override;
  void GenerateGlyphTexture(byte* destination, Vector2i destination_dimensions, int destination_stride,
                            const FontGlyph& glyph) const override;
  Vector2i GetOffset() const { return offset_; }

private:
  Vector2i offset_;
};

class FontEffectOutline final : public FontEffect {
public:
  FontEffectOutline(int width, Colourb colour);
  bool HasUniqueTexture() const override { return true; }
  bool GetGlyphMetrics(Vector2i& origin, Vector2i& dimensions, const FontGlyph& glyph) const override;
  void GenerateGlyphTexture(byte* destination, Vector2i destination_dimensions, int destination_stride,
                            const FontGlyph& glyph) const override;
  int GetWidth() const { return width_; }

private:
  int width_;
};

// The effects of a font-effect value; lengths in dp and em are resolved here.
// Unknown effect types (glow) are left out.
FontEffectList MakeFontEffects(const FontEffectDeclarationList& declarations, float dp_ratio, float font_size);

}  // namespace Rml
