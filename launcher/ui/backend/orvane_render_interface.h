// The document library's render interface on the engine: geometry with its
// colours premultiplied in linear light, textures as engine images ("icon:"
// and "tex:" sources from the image cache, picture files within the texture
// size limit, generated pixels such as glyph atlases), the scissor region as
// the display's 2D clip and 2D transforms. Consecutive geometry with the same
// texture shares one immediate batch; a texture, scissor or transform change
// ends it. Main thread only.
#pragma once
#include <cstdint>

#include "engine/image/image.h"
#include "engine/math/rect.h"
#include "engine/memory/memc.h"
#include "launcher/ui/backend/immediate_batch.h"
#include "rml/render_interface.h"

namespace OV {

struct RmlUiGeometry {
  Memc<UiVertex> vertices;
  Memc<uint32_t> indices;
};

struct RmlUiTexture {
  Image image;              // the GPU copy of icons, files and generated pixels
  Image* cached = nullptr;  // a counted image of the image cache ("tex:"), drawn instead
  const Image& drawn() const { return cached ? *cached : image; }
};

// Colour bytes premultiplied by alpha in linear light and stored sRGB-encoded.
// premultiplied: the bytes already carry alpha (vertex colours, generated
// pixels); else they are straight alpha (icons, picture files).
void PremultiplyColorLinear(uint8_t rgba[4], bool premultiplied);
// The same for every pixel of a soft R8G8B8A8 (or _SRGB) image.
bool PremultiplyAlphaLinear(Image& image, bool premultiplied);

class OrvaneRenderInterface : public Rml::RenderInterface {
 public:
  Rml::CompiledGeometryHandle CompileGeometry(Rml::Span<const Rml::Vertex> vertices,
                                              Rml::Span<const int> indices) override;
  void RenderGeometry(Rml::CompiledGeometryHandle geometry, Rml::Vector2f translation,
                      Rml::TextureHandle texture) override;
  void ReleaseGeometry(Rml::CompiledGeometryHandle geometry) override;
  Rml::TextureHandle LoadTexture(Rml::Vector2i& dimensions, const Rml::String& source) override;
  Rml::TextureHandle GenerateTexture(Rml::Span<const Rml::byte> source, Rml::Vector2i dimensions) override;
  void ReleaseTexture(Rml::TextureHandle texture) override;
  void EnableScissorRegion(bool enable) override;
  void SetScissorRegion(Rml::Rectanglei region) override;
  void SetTransform(const Rml::Matrix4f* transform) override;

  void endBatch();  // ends the open batch, if any
  bool batchOpen() const { return batchOpen_; }

 private:
  RmlUiTexture* newTexture();
  void giveUp(RmlUiTexture* texture);
  bool loadIcon(RmlUiTexture& texture, const Rml::String& source, Rml::Vector2i& dimensions);
  bool loadCached(RmlUiTexture& texture, const Rml::String& source, Rml::Vector2i& dimensions);
  bool loadFile(RmlUiTexture& texture, const Rml::String& path, Rml::Vector2i& dimensions);
  Vec2 toScreen(Rml::Vector2f pixel) const;

  bool scissorEnabled_ = false;
  Rect scissor_{0, 0, 0, 0};  // screen coordinates
  bool batchOpen_ = false;
  const RmlUiTexture* batchTexture_ = nullptr;
  bool transformActive_ = false;
  float transform_[16] = {};  // column-major, as the library gives it
};

}  // namespace OV
