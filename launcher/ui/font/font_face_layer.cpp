// A face layer:
//   --- Generate ---     in-place growth first, else a full reset, clone or layout
//   --- Growth ---       shelf packing of new glyphs into growth textures
//   --- Pixels ---       filling layout and growth textures from glyph bitmaps
#include "launcher/ui/font/font_face_layer.h"

#include "launcher/ui/font/font_face_handle_default.h"

#include <algorithm>
#include <cstring>

namespace Rml {

FontFaceLayer::FontFaceLayer(const SharedPtr<const FontEffect>& effect) : effect_(effect) {
  // Plain text is white here, so the base layer adds no tint of its own.
  colour_ = effect_ ? effect_->GetColour() : Colourb{255, 255, 255, 255};
}

FontFaceLayer::~FontFaceLayer() = default;

// --- Generate ---

bool FontFaceLayer::Generate(const FontFaceHandleDefault* handle, const FontFaceLayer* clone,
                             bool clone_glyph_origins) {
  // Growth needs a layer that was filled before and draws from its own textures; a clone is
  // rebuilt from its source instead. If growth fails halfway, the reset below discards the boxes
  // and textures it added.
  if (!clone && !character_boxes_.empty() && textures_in_use_ == &texture_sources_ &&
      AddGlyphsIncrementally(handle))
    return true;

  growth_textures_.clear();
  layout_texture_count_ = 0;
  texture_layout_ = TextureLayout();
  character_boxes_.clear();
  texture_sources_.clear();
  textures_in_use_ = &texture_sources_;

  const FontGlyphMap& glyphs = handle->GetGlyphs();
  if (clone) {
    character_boxes_ = clone->character_boxes_;
    // Only the pointer is taken, so the source layer must outlive this one; the copied boxes index
    // the source's textures.
    textures_in_use_ = clone->textures_in_use_;
    // A clone with equal fingerprint keeps the copied origins as they are; otherwise the effect
    // shifts them below.
    if (clone_glyph_origins || !effect_ || glyphs.empty()) return true;
    for (auto& [key, box] : character_boxes_) {
      auto glyph = glyphs.find(key);
      if (glyph == glyphs.end()) continue;
      Vector2i origin{int(box.origin.x), int(box.origin.y)};
      Vector2i dimensions{int(box.dimensions.x), int(box.dimensions.y)};
      if (effect_->GetGlyphMetrics(origin, dimensions, glyph->second))
        box.origin = {float(origin.x), float(origin.y)};
      else
        box.texture_index = -1;
    }
    return true;
  }

  character_boxes_.reserve(glyphs.size());
  for (const auto& [key, glyph] : glyphs) {
    Vector2i origin{0, 0};
    Vector2i dimensions = glyph.bitmap_dimensions;
    if (effect_ && !effect_->GetGlyphMetrics(origin, dimensions, glyph)) continue;
    TextureBox box;
    // Y runs downward from the baseline, so a bearing of 12 above it puts the top of the image at
    // -12, before the effect's own offset.
    box.origin = {float(origin.x + glyph.bearing.x), float(origin.y - glyph.bearing.y)};
    box.dimensions = {float(dimensions.x), float(dimensions.y)};
    character_boxes_[key] = box;
    // The key travels as the rectangle's id and is cast back below to find the box.
    texture_layout_.AddRectangle(int(key), dimensions);
  }
  if (!texture_layout_.GenerateLayout(kMaxTextureSide)) return false;

  for (int i = 0; i < texture_layout_.GetNumRectangles(); i++) {
    const TextureLayoutRectangle& rectangle = texture_layout_.GetRectangle(i);
    if (rectangle.GetTextureIndex() < 0) continue;  // an empty image is placed nowhere
    TextureBox& box = character_boxes_[GlyphKey(rectangle.GetId())];
    const Vector2i size = texture_layout_.GetTexture(rectangle.GetTextureIndex()).GetDimensions();
    const Vector2i position = rectangle.GetPosition(), dimensions = rectangle.GetDimensions();
    box.texture_index = rectangle.GetTextureIndex();
    // Texture coordinates are fractions of the atlas side: an image at x 64 in a 256 wide texture
    // starts at 0.25.
    box.texcoords[0] = {float(position.x) / float(size.x), float(position.y) / float(size.y)};
    box.texcoords[1] = {float(position.x + dimensions.x) / float(size.x),
                        float(position.y + dimensions.y) / float(size.y)};
  }

  layout_texture_count_ = texture_layout_.GetNumTextures();
  // Pixels are drawn only when a texture is asked for. The callbacks keep the addresses of the
  // layer and the handle, so both must stay in place while the sources exist, and source i must
  // match texture index i in the boxes.
  for (int i = 0; i < layout_texture_count_; i++)
    texture_sources_.emplace_back([handle, this, i](const CallbackTextureInterface& texture_interface) {
      Vector<byte> data;
      Vector2i size;
      if (!FillLayoutTexture(handle, i, data, size)) return false;
      return texture_interface.GenerateTexture(data, size);
    });
  return true;
}

Texture FontFaceLayer::GetTexture(RenderManager& render_manager, int index) {
  // Goes through the pointer so that a clone hands out its source's textures.
  return (*textures_in_use_)[size_t(index)].GetTexture(render_manager);
}

ColourbPremultiplied FontFaceLayer::GetColour(float opacity) const {
  // Colour channels are scaled by the alpha: at opacity 0.5 an opaque red of 200 gives alpha 127.5
  // and red 100, and the stored alpha is cut to 127.
  const float alpha = opacity * float(colour_.alpha);
  return {byte(float(colour_.red) * alpha / 255.f), byte(float(colour_.green) * alpha / 255.f),
          byte(float(colour_.blue) * alpha / 255.f), byte(alpha)};
}

const FontFaceLayer::TextureBox* FontFaceLayer::GetTextureBox(GlyphKey key) const {
  auto it = character_boxes_.find(key);
  return it == character_boxes_.end() ? nullptr : &it->second;
}

Vector2i FontFaceLayer::GetGrowthTextureSize(int index) const {
  // Counts growth textures alone, so index 0 is the first one after the layout textures.
  const GrowthTexture& texture = growth_textures_[size_t(index)];
  return {texture.width, texture.height};
}

// --- Growth ---

bool FontFaceLayer::AddGlyphsIncrementally(const FontFaceHandleDefault* handle) {
  // Adds the glyphs that have no box yet to growth textures and leaves the layout textures
  // untouched, so existing boxes and coordinates stay valid. False means a glyph is too large for
  // a growth texture, and Generate then starts over.
  struct NewGlyph {
    GlyphKey key;
    int width, height;
  };
  Vector<NewGlyph> new_glyphs;
  for (const auto& [key, glyph] : handle->GetGlyphs()) {
    if (character_boxes_.count(key)) continue;
    Vector2i origin{0, 0};
    Vector2i dimensions = glyph.bitmap_dimensions;
    // A rejected glyph gets an empty box, so the next call skips it instead of asking the effect
    // again.
    if (effect_ && !effect_->GetGlyphMetrics(origin, dimensions, glyph)) dimensions = {0, 0};
    if (dimensions.x > 0 && dimensions.y > 0) new_glyphs.push_back({key, dimensions.x, dimensions.y});
    TextureBox box;
    box.origin = {float(origin.x + glyph.bearing.x), float(origin.y - glyph.bearing.y)};
    box.dimensions = {float(dimensions.x), float(dimensions.y)};
    character_boxes_[key] = box;
  }
  if (new_glyphs.empty()) return true;
  // Tallest first, so glyphs of similar height share a row and less space is lost under the short
  // ones.
  std::sort(new_glyphs.begin(), new_glyphs.end(), [](const NewGlyph& a, const NewGlyph& b) { return a.height > b.height; });

  Vector<int> touched;
  for (const NewGlyph& glyph : new_glyphs) {
    GrowthTexture* texture = growth_textures_.empty() ? nullptr : &growth_textures_.back();
    // The extra 1 is a gap between neighbours. In a 256 wide texture with the cursor at 250, a
    // glyph 8 wide needs 259, so a new row starts below the current one.
    if (texture && texture->cursor_x + glyph.width + 1 > texture->width) {
      texture->row_y += texture->row_height;
      texture->cursor_x = 0;
      texture->row_height = 0;
    }
    // Only the last growth texture takes new glyphs; once it is too full, a new one is opened.
    const bool fits = texture && texture->row_y + glyph.height + 1 <= texture->height && glyph.width < texture->width;
    if (!fits) {
      // The n-th growth texture takes the n-th size of the table, and further ones repeat the last
      // size. The sides then double until the glyph and its gap fit.
      const size_t n = std::min(growth_textures_.size(), std::size(kGrowthTextureSizes) - 1);
      GrowthTexture next;
      next.width = kGrowthTextureSizes[n].x;
      next.height = kGrowthTextureSizes[n].y;
      while (next.width <= glyph.width) next.width *= 2;
      while (next.height <= glyph.height) next.height *= 2;
      if (next.width > kMaxTextureSide || next.height > kMaxTextureSide) return false;
      growth_textures_.push_back(std::move(next));
      texture = &growth_textures_.back();
    }
    const int x = texture->cursor_x, y = texture->row_y;
    texture->glyphs.push_back({glyph.key, x, y, glyph.width, glyph.height});
    texture->cursor_x += glyph.width + 1;
    texture->row_height = std::max(texture->row_height, glyph.height + 1);

    const int growth_index = int(growth_textures_.size()) - 1;
    TextureBox& box = character_boxes_[glyph.key];
    // Growth textures are numbered after the layout ones: with 2 layout textures, the first growth
    // texture is index 2.
    box.texture_index = layout_texture_count_ + growth_index;
    box.texcoords[0] = {float(x) / float(texture->width), float(y) / float(texture->height)};
    box.texcoords[1] = {float(x + glyph.width) / float(texture->width), float(y + glyph.height) / float(texture->height)};
    // The index never falls during the loop, so comparing with the last entry is enough to list a
    // texture once.
    if (touched.empty() || touched.back() != growth_index) touched.push_back(growth_index);
  }
  for (int index : touched) SetGrowthTexture(handle, index);
  return true;
}

void FontFaceLayer::SetGrowthTexture(const FontFaceHandleDefault* handle, int growth_index) {
  // A fresh source replaces the old one so that the texture is generated again with the added
  // glyphs.
  CallbackTextureSource source([handle, this, growth_index](const CallbackTextureInterface& texture_interface) {
    Vector<byte> data;
    Vector2i size;
    if (!FillGrowthTexture(handle, growth_index, data, size)) return false;
    return texture_interface.GenerateTexture(data, size);
  });
  // Growth textures are set in ascending order, so a new one lands exactly at the end of the list.
  const size_t slot = size_t(layout_texture_count_ + growth_index);
  if (slot < texture_sources_.size())
    texture_sources_[slot] = std::move(source);
  else
    texture_sources_.push_back(std::move(source));
}

// --- Pixels ---

void FontFaceLayer::DrawGlyph(const FontGlyph& glyph, byte* destination, Vector2i dimensions, int stride) const {
  // An effect writes its own pixels; the code below serves the plain text layer.
  if (effect_) {
    effect_->GenerateGlyphTexture(destination, dimensions, stride, glyph);
    return;
  }
  if (!glyph.bitmap_data) return;
  // Clamped to the smaller of box and bitmap, so neither is overrun.
  const int width = std::min(dimensions.x, glyph.bitmap_dimensions.x);
  const int height = std::min(dimensions.y, glyph.bitmap_dimensions.y);
  for (int y = 0; y < height; y++) {
    byte* out = destination + ptrdiff_t(y) * stride;
    if (glyph.color_format == ColorFormat::RGBA8) {
      std::memcpy(out, glyph.bitmap_data + size_t(y) * size_t(glyph.bitmap_dimensions.x) * 4, size_t(width) * 4);
      continue;
    }
    const byte* in = glyph.bitmap_data + size_t(y) * size_t(glyph.bitmap_dimensions.x);
    // One coverage byte fills the four channels, which is premultiplied white: 128 becomes 128,
    // 128, 128, 128.
    for (int x = 0; x < width; x++) std::memset(out + x * 4, in[x], 4);
  }
}

bool FontFaceLayer::FillLayoutTexture(const FontFaceHandleDefault* handle, int index, Vector<byte>& data,
                                      Vector2i& size) {
  if (index < 0 || index >= layout_texture_count_) return false;
  const TextureLayoutTexture& texture = texture_layout_.GetTexture(index);
  size = texture.GetDimensions();
  // Zeroed first, so gaps and skipped glyphs stay transparent.
  data.assign(size_t(size.x) * size_t(size.y) * 4, 0);
  const FontGlyphMap& glyphs = handle->GetGlyphs();
  for (int i = 0; i < texture_layout_.GetNumRectangles(); i++) {
    const TextureLayoutRectangle& rectangle = texture_layout_.GetRectangle(i);
    const GlyphKey key = GlyphKey(rectangle.GetId());
    auto box = character_boxes_.find(key);
    auto glyph = glyphs.find(key);
    // The layout lists the rectangles of all its textures together; those placed in another
    // texture are passed over.
    if (box == character_boxes_.end() || box->second.texture_index != index || glyph == glyphs.end()) continue;
    const Vector2i position = rectangle.GetPosition();
    // Four bytes a pixel: position 10, 2 in a 256 wide texture starts at (2 * 256 + 10) * 4 =
    // 2088.
    DrawGlyph(glyph->second, data.data() + (size_t(position.y) * size_t(size.x) + size_t(position.x)) * 4,
              rectangle.GetDimensions(), size.x * 4);
  }
  return true;
}

bool FontFaceLayer::FillGrowthTexture(const FontFaceHandleDefault* handle, int index, Vector<byte>& data,
                                      Vector2i& size) {
  if (index < 0 || index >= int(growth_textures_.size())) return false;
  const GrowthTexture& texture = growth_textures_[size_t(index)];
  size = {texture.width, texture.height};
  data.assign(size_t(size.x) * size_t(size.y) * 4, 0);
  const FontGlyphMap& glyphs = handle->GetGlyphs();
  // Draws the texture's whole glyph list, earlier additions included, because the new image
  // replaces the old one entirely.
  for (const PlacedGlyph& placed : texture.glyphs) {
    auto glyph = glyphs.find(placed.key);
    if (glyph == glyphs.end()) continue;
    DrawGlyph(glyph->second, data.data() + (size_t(placed.y) * size_t(size.x) + size_t(placed.x)) * 4,
              {placed.width, placed.height}, size.x * 4);
  }
  return true;
}

}  // namespace Rml
