// RenderManager: what a context draws through. It owns the compiled geometry
// and the textures made through its render interface, hands out handles to
// them (Geometry, Texture), loads file textures once per source with a count
// of users, generates callback textures when they are first drawn, and keeps
// the scissor and transform state so that unchanged state is not set again.
#pragma once

#include "rml/font_engine_interface.h"
#include "rml/render_interface.h"
#include "rml/types.h"

#include <functional>

namespace Rml {

class RenderManager;

// Given to a texture callback: the callback passes the pixels it made here.
class CallbackTextureInterface {
public:
  CallbackTextureInterface(RenderInterface& render_interface, TextureHandle& handle, Vector2i& dimensions)
      : render_interface_(render_interface), handle_(handle), dimensions_(dimensions) {}
  // Premultiplied RGBA8 rows, packed. False when the interface made no texture.
  bool GenerateTexture(Span<const byte> source, Vector2i dimensions) const;

private:
  RenderInterface& render_interface_;
  TextureHandle& handle_;
  Vector2i& dimensions_;
};
using CallbackTextureFunction = std::function<bool(const CallbackTextureInterface& texture_interface)>;

// A compiled mesh; released with the handle.
class Geometry {
public:
  Geometry() = default;
  Geometry(RenderManager* render_manager, int resource_id) : render_manager_(render_manager), id_(resource_id) {}
  ~Geometry() { Release(); }
  Geometry(Geometry&& other) noexcept;
  Geometry& operator=(Geometry&& other) noexcept;
  Geometry(const Geometry&) = delete;
  Geometry& operator=(const Geometry&) = delete;

  void Render(Vector2f translation, Texture texture = {}) const;
  void Release();
  explicit operator bool() const { return render_manager_ != nullptr; }

private:
  RenderManager* render_manager_ = nullptr;
  int id_ = -1;
};

// A texture whose pixels a callback makes, once per render manager, when it
// is first drawn. Destroying or replacing the source releases its textures.
class CallbackTextureSource {
public:
  CallbackTextureSource() = default;
  explicit CallbackTextureSource(CallbackTextureFunction&& callback);
  ~CallbackTextureSource();
  CallbackTextureSource(CallbackTextureSource&& other) noexcept;
  CallbackTextureSource& operator=(CallbackTextureSource&& other) noexcept;
  CallbackTextureSource(const CallbackTextureSource&) = delete;
  CallbackTextureSource& operator=(const CallbackTextureSource&) = delete;

  Texture GetTexture(RenderManager& render_manager) const;

private:
  void ReleaseTextures();
  struct Entry {
    RenderManager* manager;
    uint64_t serial;  // tells a manager from a later one at the same address
    int id;
  };
  SharedPtr<CallbackTextureFunction> callback_;
  mutable Vector<Entry> textures_;
};

class RenderManager {
public:
  explicit RenderManager(RenderInterface* render_interface);
  ~RenderManager();
  RenderManager(const RenderManager&) = delete;
  RenderManager& operator=(const RenderManager&) = delete;

  RenderInterface* GetRenderInterface() const { return render_interface_; }

  // --- Geometry ---
  // An empty mesh gives an empty handle.
  Geometry MakeGeometry(Mesh&& mesh);

  // --- Textures ---
  // A file texture: the source goes through the system interface's JoinPath
  // with the document's path. Each call adds a user; a source loaded before is
  // shared. A texture that failed to load is an empty Texture.
  Texture LoadTexture(const String& source, const String& document_path);
  // Drops one user of a file texture; the last releases it.
  void ReleaseTextureReference(Texture texture);
  Vector2i GetTextureDimensions(Texture texture);
  // A texture made by a callback when first drawn.
  Texture MakeCallbackTexture(SharedPtr<CallbackTextureFunction> callback);
  void ReleaseCallbackTexture(int resource_id);

  // --- State ---
  void SetScissorRegion(Rectanglei region);
  void DisableScissorRegion();
  void SetTransform(const Matrix4f* transform);
  // Leaves the scissor off and the transform reset, as a frame starts.
  void ResetState();

  // Live resources, for tests and the shutdown check.
  int GetNumGeometries() const { return live_geometries_; }
  int GetNumTextures() const { return live_textures_; }
  uint64_t GetSerial() const { return serial_; }
  static bool IsAlive(RenderManager* manager, uint64_t serial);

  // --- Internal: used by the handles ---
  void RenderGeometry(int geometry_id, Vector2f translation, Texture texture);
  void ReleaseGeometry(int geometry_id);

private:
  struct TextureResource {
    TextureHandle handle = 0;
    Vector2i dimensions;
    String source;  // file textures
    int users = 0;
    SharedPtr<CallbackTextureFunction> callback;  // callback textures
    bool generated = false;
    bool in_use = false;
  };
  TextureHandle ResolveTexture(Texture texture);
  int NewTextureSlot();
  void FreeTexture(int id);

  RenderInterface* render_interface_;
  uint64_t serial_;
  Vector<CompiledGeometryHandle> geometries_;
  Vector<int> free_geometries_;
  Vector<TextureResource> textures_;
  Vector<int> free_textures_;
  UnorderedMap<String, int> file_textures_;
  int live_geometries_ = 0;
  int live_textures_ = 0;
  bool scissor_enabled_ = false;
  Rectanglei scissor_{{-1, -1}, {-1, -1}};
  bool transform_active_ = false;
};

}  // namespace Rml
