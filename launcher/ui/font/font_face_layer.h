// One layer of a face handle's text: the base glyphs, or one font effect's. It
// keeps a texture box per glyph and the atlas textures it draws from. Glyphs
// added after a full layout go into growth textures (small shelf-packed atlases
// after the laid-out ones), so existing textures and boxes stay as they are.
#pragma once

#include "launcher/ui/font/glyph_key.h"
#include "rml/font_engine_interface.h"
#include "rml/render_manager.h"
#include "rml/texture_layout.h"

namespace Rml {

class FontFaceHandleDefault;

class FontFaceLayer {
public:
  // Where a glyph's image lies and where it sits relative to the pen.
  struct TextureBox {
    Vector2f origin;  // pen to the image's top-left, y down
    Vector2f dimensions;
    Vector2f texcoords[2];  // top-left, bottom-right
    int texture_index = -1;  // -1: no image in this layer
  };

  // The first growth textures' sizes; every later one starts at the last.
  static constexpr Vector2i kGrowthTextureSizes[] = {{256, 128}, {512, 256}, {1024, 512}};
  static constexpr int kMaxTextureSide = 1024;

  explicit FontFaceLayer(const SharedPtr<const FontEffect>& effect);
  ~FontFaceLayer();

  // Lays the handle's glyphs out (or adds only the new ones in place), or takes
  // the clone's boxes and textures over.
  bool Generate(const FontFaceHandleDefault* handle, const FontFaceLayer* clone = nullptr,
                bool clone_glyph_origins = false);
  void SetGrowthTexture(const FontFaceHandleDefault* handle, int growth_index);

  const FontEffect* GetFontEffect() const { return effect_.get(); }
  Texture GetTexture(RenderManager& render_manager, int index);
  int GetNumTextures() const { return int(textures_in_use_->size()); }
  ColourbPremultiplied GetColour(float opacity) const;
  const TextureBox* GetTextureBox(GlyphKey key) const;

  int GetLayoutTextureCount() const { return layout_texture_count_; }
  int GetNumGrowthTextures() const { return int(growth_textures_.size()); }
  Vector2i GetGrowthTextureSize(int index) const;

private:
  struct PlacedGlyph {
    GlyphKey key;
    int x, y, width, height;
  };
  struct GrowthTexture {
    int width = 0, height = 0;
    int cursor_x = 0, row_y = 0, row_height = 0;
    Vector<PlacedGlyph> glyphs;
  };

  bool AddGlyphsIncrementally(const FontFaceHandleDefault* handle);
  bool FillLayoutTexture(const FontFaceHandleDefault* handle, int index, Vector<byte>& data, Vector2i& size);
  bool FillGrowthTexture(const FontFaceHandleDefault* handle, int index, Vector<byte>& data, Vector2i& size);
  void DrawGlyph(const FontGlyph& glyph, byte* destination, Vector2i dimensions, int stride) const;

  SharedPtr<const FontEffect> effect_;
  Colourb colour_;
  Vector<GrowthTexture> growth_textures_;
  int layout_texture_count_ = 0;
  Vector<CallbackTextureSource> texture_sources_;
  const Vector<CallbackTextureSource>* textures_in_use_ = &texture_sources_;
  TextureLayout texture_layout_;
  UnorderedMap<GlyphKey, TextureBox> character_boxes_;
};

}  // namespace Rml
