// What the library draws through: compiled geometry, textures, the scissor
// region and transforms. Clip masks, layers, filters and shaders are optional
// and do nothing here. The virtual slots keep this order (0-22).
#pragma once

#include "rml/types.h"
#include "rml/variant.h"

namespace Rml {

// The colour has its alpha already multiplied in, so blending must not multiply by alpha again.
struct Vertex {
  Vector2f position;
  ColourbPremultiplied colour;
  Vector2f tex_coord;
};

enum class ClipMaskOperation { Set, SetInverse, Intersect };
enum class BlendMode { Blend, Replace };

// A new virtual belongs after the last one: inserting or reordering moves the slots that already
// compiled callers use.
class RenderInterface {
public:
  RenderInterface();
  virtual ~RenderInterface();  // slots 0, 1

  // Returns 0 on failure, and RenderManager then hands out an empty Geometry. Any other handle can
  // be drawn repeatedly until ReleaseGeometry.
  virtual CompiledGeometryHandle CompileGeometry(Span<const Vertex> vertices, Span<const int> indices) = 0;  // 2
  virtual void RenderGeometry(CompiledGeometryHandle geometry, Vector2f translation, TextureHandle texture) = 0;
  virtual void ReleaseGeometry(CompiledGeometryHandle geometry) = 0;
  // texture_dimensions is an output, kept by RenderManager as the size it reports. A return of 0
  // means the load failed.
  virtual TextureHandle LoadTexture(Vector2i& texture_dimensions, const String& source) = 0;  // 5
  virtual TextureHandle GenerateTexture(Span<const byte> source, Vector2i source_dimensions) = 0;
  virtual void ReleaseTexture(TextureHandle texture) = 0;
  virtual void EnableScissorRegion(bool enable) = 0;  // 8
  // RenderManager sends a region only when it changes, even if scissoring was switched off in
  // between, so an implementation must remember the last region while disabled.
  virtual void SetScissorRegion(Rectanglei region) = 0;

  virtual void EnableClipMask(bool enable);  // 10
  virtual void RenderToClipMask(ClipMaskOperation operation, CompiledGeometryHandle geometry, Vector2f translation);
  // Null means drawing without a transform.
  virtual void SetTransform(const Matrix4f* transform);  // 12

  virtual LayerHandle PushLayer();  // 13
  virtual void CompositeLayers(LayerHandle source, LayerHandle destination, BlendMode blend_mode,
                               Span<const CompiledFilterHandle> filters);
  virtual void PopLayer();
  virtual TextureHandle SaveLayerAsTexture();
  virtual CompiledFilterHandle SaveLayerAsMaskImage();  // 17

  virtual CompiledFilterHandle CompileFilter(const String& name, const Dictionary& parameters);  // 18
  virtual void ReleaseFilter(CompiledFilterHandle filter);
  virtual CompiledShaderHandle CompileShader(const String& name, const Dictionary& parameters);
  virtual void RenderShader(CompiledShaderHandle shader, CompiledGeometryHandle geometry, Vector2f translation,
                            TextureHandle texture);
  virtual void ReleaseShader(CompiledShaderHandle shader);  // 22
};

}  // namespace Rml
