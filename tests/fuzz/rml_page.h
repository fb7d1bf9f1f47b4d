// A document laid out and painted without a window: the library started with
// a silent system interface, a file interface that opens nothing (a document
// names no file of this machine), the fixed-advance font as "sans", and a
// render interface that only counts. After the library shuts down, every
// geometry, texture and filter it made has been released.
#pragma once
#include <cstdint>
#include <string>

#include "rml/rml.h"

namespace ov_fuzz {

inline void Require(bool holds) {
  if (!holds) __builtin_trap();
}

class CountingRender : public Rml::RenderInterface {
 public:
  int geometries = 0, textures = 0, handles = 0;
  Rml::CompiledGeometryHandle CompileGeometry(Rml::Span<const Rml::Vertex> vertices, Rml::Span<const int> indices) override {
    for (int i : indices) Require(i >= 0 && size_t(i) < vertices.size());
    geometries++;
    return ++handles;
  }
  void RenderGeometry(Rml::CompiledGeometryHandle g, Rml::Vector2f, Rml::TextureHandle) override { Require(g != 0); }
  void ReleaseGeometry(Rml::CompiledGeometryHandle g) override {
    Require(g != 0);
    geometries--;
  }
  Rml::TextureHandle LoadTexture(Rml::Vector2i& dimensions, const Rml::String& source) override {
    if (source.size() % 3) return 0;  // some load, some fail
    dimensions = {int(source.size() % 17) + 1, 4};
    textures++;
    return ++handles;
  }
  Rml::TextureHandle GenerateTexture(Rml::Span<const Rml::byte> source, Rml::Vector2i d) override {
    Require(d.x >= 0 && d.y >= 0 && source.size() == size_t(d.x) * size_t(d.y) * 4);
    textures++;
    return ++handles;
  }
  void ReleaseTexture(Rml::TextureHandle) override { textures--; }
  void EnableScissorRegion(bool) override {}
  void SetScissorRegion(Rml::Rectanglei) override {}
};

class SilentSystem : public Rml::SystemInterface {
 public:
  bool LogMessage(Rml::Log::Type, const Rml::String&) override { return true; }
};

class NoFiles : public Rml::FileInterface {
 public:
  Rml::FileHandle Open(const Rml::String&) override { return 0; }
  void Close(Rml::FileHandle) override {}
  size_t Read(void*, size_t, Rml::FileHandle) override { return 0; }
  bool Seek(Rml::FileHandle, long, int) override { return false; }
  size_t Tell(Rml::FileHandle) override { return 0; }
};

// Loads the document text, shows it, lays it out, paints it twice (the second
// frame after a resize), unloads it and shuts the library down.
inline void LayOutAndPaint(const std::string& rml) {
  static SilentSystem system;
  static NoFiles files;
  static const Rml::byte face[] = {0};
  CountingRender render;
  Rml::SetSystemInterface(&system);
  Rml::SetFileInterface(&files);
  Rml::SetRenderInterface(&render);
  Require(Rml::Initialise());
  Require(Rml::LoadFontFace(Rml::Span<const Rml::byte>(face), "sans", Rml::Style::FontStyle::Normal));
  Rml::Context* context = Rml::CreateContext("fuzz", {640, 480});
  Require(context != nullptr);
  if (Rml::ElementDocument* doc = context->LoadDocumentFromMemory(rml)) {
    doc->Show();
    context->Update();
    context->Render();
    context->SetDimensions({97, 1013});
    context->Update();
    context->Render();
    context->UnloadDocument(doc);
    context->Update();
  }
  Rml::Shutdown();
  Require(render.geometries == 0 && render.textures == 0);
}

}  // namespace ov_fuzz
