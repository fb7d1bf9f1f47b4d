// --- Handles --- Geometry and CallbackTextureSource
// --- Geometry ---
// --- Textures --- file textures shared by source, callback textures made when first drawn
// --- State --- scissor and transform, set only when they change
#include "rml/render_manager.h"

#include "rml/core.h"
#include "rml/log.h"
#include "rml/system_interface.h"

#include <algorithm>

namespace Rml {
namespace {

// A manager's address paired with its serial. The address alone is not enough, since a new manager
// can be allocated where a destroyed one was.
struct LiveManager {
  RenderManager* manager;
  uint64_t serial;
};
// A static inside the function is built on first use, so the list exists even for a manager
// constructed during static initialisation.
Vector<LiveManager>& LiveManagers() {
  static Vector<LiveManager> managers;
  return managers;
}
uint64_t next_serial = 1;

}  // namespace

// Expects four bytes a pixel: a 2 by 3 image needs at least 24. The signs are tested before the
// casts, because a negative size would become a huge size_t, and the casts keep the product from
// overflowing int.
bool CallbackTextureInterface::GenerateTexture(Span<const byte> source, Vector2i dimensions) const {
  if (dimensions.x <= 0 || dimensions.y <= 0 || source.size() < size_t(dimensions.x) * size_t(dimensions.y) * 4)
    return false;
  handle_ = render_interface_.GenerateTexture(source, dimensions);
  if (handle_) dimensions_ = dimensions;
  return handle_ != 0;
}

// --- Handles ---

Geometry::Geometry(Geometry&& other) noexcept : render_manager_(other.render_manager_), id_(other.id_) {
  // A null manager marks a Geometry as empty, so the moved-from object releases nothing and the id
  // is given back once.
  other.render_manager_ = nullptr;
}

Geometry& Geometry::operator=(Geometry&& other) noexcept {
  if (this == &other) return *this;
  // The geometry held so far goes back to its manager before the id is overwritten, as nothing
  // else would release it.
  Release();
  render_manager_ = other.render_manager_;
  id_ = other.id_;
  other.render_manager_ = nullptr;
  return *this;
}

void Geometry::Render(Vector2f translation, Texture texture) const {
  if (render_manager_) render_manager_->RenderGeometry(id_, translation, texture);
}

void Geometry::Release() {
  if (!render_manager_) return;
  render_manager_->ReleaseGeometry(id_);
  render_manager_ = nullptr;
}

// The callback is shared with the texture slot of each manager that uses it, so moving this source
// does not disturb those slots.
CallbackTextureSource::CallbackTextureSource(CallbackTextureFunction&& callback)
    : callback_(std::make_shared<CallbackTextureFunction>(std::move(callback))) {}

CallbackTextureSource::~CallbackTextureSource() { ReleaseTextures(); }

CallbackTextureSource::CallbackTextureSource(CallbackTextureSource&& other) noexcept
    : callback_(std::move(other.callback_)), textures_(std::move(other.textures_)) {
  // Leaves the moved-from source with no entries, so its destructor cannot release textures that
  // now belong to this one.
  other.textures_.clear();
}

CallbackTextureSource& CallbackTextureSource::operator=(CallbackTextureSource&& other) noexcept {
  if (this == &other) return *this;
  ReleaseTextures();
  callback_ = std::move(other.callback_);
  textures_ = std::move(other.textures_);
  other.textures_.clear();
  return *this;
}

void CallbackTextureSource::ReleaseTextures() {
  // The manager may have been destroyed before this source, so its pointer is followed only once
  // IsAlive has confirmed it.
  for (const Entry& e : textures_)
    if (RenderManager::IsAlive(e.manager, e.serial)) e.manager->ReleaseCallbackTexture(e.id);
  textures_.clear();
}

// Keeps one texture per manager and makes it on the first request. The callback does not run here
// but in ResolveTexture, when the texture is first drawn or measured. Entries of destroyed
// managers may stay in the list, but their serial no longer matches.
Texture CallbackTextureSource::GetTexture(RenderManager& render_manager) const {
  if (!callback_) return {};
  for (const Entry& e : textures_)
    if (e.manager == &render_manager && e.serial == render_manager.GetSerial()) return Texture(&render_manager, e.id);
  const Texture texture = render_manager.MakeCallbackTexture(callback_);
  textures_.push_back({&render_manager, render_manager.GetSerial(), texture.GetResourceId()});
  return texture;
}

// --- RenderManager ---

RenderManager::RenderManager(RenderInterface* render_interface)
    : render_interface_(render_interface), serial_(next_serial++) {
  LiveManagers().push_back({this, serial_});
}

RenderManager::~RenderManager() {
  // A zero handle is a slot already released and waiting for reuse, so it is passed over.
  for (CompiledGeometryHandle handle : geometries_)
    if (handle && render_interface_) render_interface_->ReleaseGeometry(handle);
  for (TextureResource& t : textures_)
    if (t.in_use && t.handle && render_interface_) render_interface_->ReleaseTexture(t.handle);
  auto& live = LiveManagers();
  live.erase(std::remove_if(live.begin(), live.end(), [this](const LiveManager& m) { return m.manager == this; }),
             live.end());
}

// Only compares the pointer and never follows it, so a dangling one may be passed.
bool RenderManager::IsAlive(RenderManager* manager, uint64_t serial) {
  for (const LiveManager& m : LiveManagers())
    if (m.manager == manager && m.serial == serial) return true;
  return false;
}

// --- Geometry ---

Geometry RenderManager::MakeGeometry(Mesh&& mesh) {
  if (!render_interface_ || mesh.indices.empty()) return {};
  const CompiledGeometryHandle handle = render_interface_->CompileGeometry(mesh.vertices, mesh.indices);
  if (!handle) return {};
  int id;
  // Freed ids are used again, last freed first: after releasing 3 and then 5, the next geometry
  // gets 5. The vector grows only when no id is free.
  if (!free_geometries_.empty()) {
    id = free_geometries_.back();
    free_geometries_.pop_back();
    geometries_[size_t(id)] = handle;
  } else {
    id = int(geometries_.size());
    geometries_.push_back(handle);
  }
  ++live_geometries_;
  return Geometry(this, id);
}

void RenderManager::RenderGeometry(int geometry_id, Vector2f translation, Texture texture) {
  if (geometry_id < 0 || size_t(geometry_id) >= geometries_.size() || !geometries_[size_t(geometry_id)]) return;
  render_interface_->RenderGeometry(geometries_[size_t(geometry_id)], translation, ResolveTexture(texture));
}

void RenderManager::ReleaseGeometry(int geometry_id) {
  // The zero handle test also stops a second release of a freed id, which would put the id on the
  // free list twice and give it to two geometries.
  if (geometry_id < 0 || size_t(geometry_id) >= geometries_.size() || !geometries_[size_t(geometry_id)]) return;
  render_interface_->ReleaseGeometry(geometries_[size_t(geometry_id)]);
  geometries_[size_t(geometry_id)] = 0;
  free_geometries_.push_back(geometry_id);
  --live_geometries_;
}

// --- Textures ---

int RenderManager::NewTextureSlot() {
  int id;
  if (!free_textures_.empty()) {
    id = free_textures_.back();
    free_textures_.pop_back();
  } else {
    id = int(textures_.size());
    textures_.emplace_back();
  }
  // A reused slot is reset in full, so no source, callback or user count carries over from its
  // last texture.
  textures_[size_t(id)] = TextureResource();
  textures_[size_t(id)].in_use = true;
  return id;
}

void RenderManager::FreeTexture(int id) {
  TextureResource& t = textures_[size_t(id)];
  if (t.handle) {
    render_interface_->ReleaseTexture(t.handle);
    --live_textures_;
  }
  // The map entry must go before the slot is reset, since the reset clears the path that is its
  // key.
  if (!t.source.empty()) file_textures_.erase(t.source);
  t = TextureResource();
  free_textures_.push_back(id);
}

Texture RenderManager::LoadTexture(const String& source, const String& document_path) {
  if (!render_interface_ || source.empty()) return {};
  String path = source;
  // The joined path is the key for sharing, so two documents that reach one file by different
  // relative paths get the same texture.
  if (SystemInterface* system = GetSystemInterface()) system->JoinPath(path, document_path, source);
  if (auto it = file_textures_.find(path); it != file_textures_.end()) {
    TextureResource& t = textures_[size_t(it->second)];
    if (!t.handle) return {};
    ++t.users;
    return Texture(this, it->second);
  }
  const int id = NewTextureSlot();
  // Taken after NewTextureSlot, which can grow the vector and move its slots.
  TextureResource& t = textures_[size_t(id)];
  t.source = path;
  t.users = 1;
  t.generated = true;
  t.handle = render_interface_->LoadTexture(t.dimensions, path);
  file_textures_[path] = id;
  if (!t.handle) {
    Log::Message(Log::LT_WARNING, "Could not load texture '%s'", path.c_str());
    // Also removes the path from the map, so a later request tries the file again.
    FreeTexture(id);
    return {};
  }
  ++live_textures_;
  return Texture(this, id);
}

void RenderManager::ReleaseTextureReference(Texture texture) {
  if (texture.GetRenderManager() != this) return;
  const int id = texture.GetResourceId();
  if (id < 0 || size_t(id) >= textures_.size() || !textures_[size_t(id)].in_use) return;
  TextureResource& t = textures_[size_t(id)];
  // Callback textures are not counted and leave only through ReleaseCallbackTexture. A file loaded
  // twice has two users: the first release leaves one and keeps it, the second reaches zero and
  // frees it.
  if (t.callback || --t.users > 0) return;
  FreeTexture(id);
}

Vector2i RenderManager::GetTextureDimensions(Texture texture) {
  // Resolved first because a callback texture has no size until its callback has run, so asking
  // for the size can generate the texture.
  ResolveTexture(texture);
  const int id = texture.GetResourceId();
  if (texture.GetRenderManager() != this || id < 0 || size_t(id) >= textures_.size()) return {};
  return textures_[size_t(id)].dimensions;
}

Texture RenderManager::MakeCallbackTexture(SharedPtr<CallbackTextureFunction> callback) {
  const int id = NewTextureSlot();
  textures_[size_t(id)].callback = std::move(callback);
  return Texture(this, id);
}

void RenderManager::ReleaseCallbackTexture(int resource_id) {
  if (resource_id < 0 || size_t(resource_id) >= textures_.size() || !textures_[size_t(resource_id)].in_use) return;
  FreeTexture(resource_id);
}

TextureHandle RenderManager::ResolveTexture(Texture texture) {
  if (texture.GetRenderManager() != this) return 0;
  const int id = texture.GetResourceId();
  if (id < 0 || size_t(id) >= textures_.size() || !textures_[size_t(id)].in_use) return 0;
  TextureResource& t = textures_[size_t(id)];
  if (!t.generated && t.callback && render_interface_) {
    t.generated = true;  // a callback that fails is not tried again every frame
    // Gives the callback access to this slot's handle and dimensions, which its GenerateTexture
    // call fills in.
    CallbackTextureInterface texture_interface(*render_interface_, t.handle, t.dimensions);
    if ((*t.callback)(texture_interface) && t.handle) ++live_textures_;
  }
  return t.handle;
}

// --- State ---

void RenderManager::SetScissorRegion(Rectanglei region) {
  if (!render_interface_) return;
  // Enabling is checked before the region is compared: when the same region returns after a
  // disable, scissoring must be switched on although the region itself is not sent again.
  if (!scissor_enabled_) {
    render_interface_->EnableScissorRegion(true);
    scissor_enabled_ = true;
  }
  if (region == scissor_) return;
  scissor_ = region;
  render_interface_->SetScissorRegion(region);
}

void RenderManager::DisableScissorRegion() {
  if (!render_interface_ || !scissor_enabled_) return;
  render_interface_->EnableScissorRegion(false);
  scissor_enabled_ = false;
}

void RenderManager::SetTransform(const Matrix4f* transform) {
  // Only a repeated null is skipped. A matrix is passed on each time, since an equal pointer would
  // not show that its contents are unchanged.
  if (!render_interface_ || (!transform && !transform_active_)) return;
  render_interface_->SetTransform(transform);
  transform_active_ = transform != nullptr;
}

void RenderManager::ResetState() {
  // Both calls go through the tracked state, so nothing reaches the interface when scissor and
  // transform are already off.
  DisableScissorRegion();
  SetTransform(nullptr);
}

}  // namespace Rml
