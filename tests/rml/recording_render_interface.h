// A render interface for tests: it logs every call, keeps count of live
// geometries and textures and of draw batches (runs of draws with one texture
// and no state change between), and rasterises the triangles it is given into
// a premultiplied RGBA canvas in software, which it can write as PNG.
#pragma once

#include "rml/render_interface.h"

#include <map>

namespace rmltest {

struct Canvas {
  int width = 0, height = 0;
  Rml::Vector<Rml::byte> pixels;  // RGBA, premultiplied
  Rml::Colourb At(int x, int y) const;
};

bool WritePng(const Rml::String& path, const Canvas& canvas);
bool ReadPng(const Rml::String& path, Canvas& canvas);
// The largest difference of any channel of any pixel; -1 when the sizes differ.
int MaxChannelDifference(const Canvas& a, const Canvas& b);

class RecordingRenderInterface : public Rml::RenderInterface {
public:
  RecordingRenderInterface(int width, int height);
  ~RecordingRenderInterface() override;

  Rml::CompiledGeometryHandle CompileGeometry(Rml::Span<const Rml::Vertex> vertices, Rml::Span<const int> indices) override;
  void RenderGeometry(Rml::CompiledGeometryHandle geometry, Rml::Vector2f translation, Rml::TextureHandle texture) override;
  void ReleaseGeometry(Rml::CompiledGeometryHandle geometry) override;
  // Sources ending in ".png" are read from disk; "solid:RRGGBBAA:WxH" makes a
  // texture of one colour. Anything else fails.
  Rml::TextureHandle LoadTexture(Rml::Vector2i& dimensions, const Rml::String& source) override;
  Rml::TextureHandle GenerateTexture(Rml::Span<const Rml::byte> source, Rml::Vector2i dimensions) override;
  void ReleaseTexture(Rml::TextureHandle texture) override;
  void EnableScissorRegion(bool enable) override;
  void SetScissorRegion(Rml::Rectanglei region) override;
  void SetTransform(const Rml::Matrix4f* transform) override;

  // Clears the canvas and the per-frame counters; the log goes on.
  void BeginFrame(Rml::Colourb clear = {0, 0, 0, 0});
  const Canvas& GetCanvas() const { return canvas_; }

  Rml::StringList log;
  int live_geometries = 0;
  int live_textures = 0;
  int compiles = 0;  // since BeginFrame
  int draws = 0;
  int batches = 0;
  Rml::StringList loaded_sources;

private:
  struct Geometry {
    Rml::Vector<Rml::Vertex> vertices;
    Rml::Vector<int> indices;
  };
  struct Texture {
    int width = 0, height = 0;
    Rml::Vector<Rml::byte> pixels;  // premultiplied RGBA
  };
  void Rasterise(const Geometry& geometry, Rml::Vector2f translation, const Texture* texture);

  Canvas canvas_;
  std::map<Rml::CompiledGeometryHandle, Geometry> geometries_;
  std::map<Rml::TextureHandle, Texture> textures_;
  uintptr_t next_handle_ = 1;
  bool scissor_ = false;
  Rml::Rectanglei scissor_region_;
  bool transform_active_ = false;
  Rml::Matrix4f transform_;
  bool state_changed_ = true;
  Rml::TextureHandle last_texture_ = ~Rml::TextureHandle(0);
};

}  // namespace rmltest
