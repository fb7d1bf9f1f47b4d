// Water bodies: creation from a shape, and the record of an area's "Water"
// chunk (see water_mesh.h for its layout).
#include "engine/scene/water_mesh.h"

#include "engine/file/file.h"
#include "engine/render/material_file.h"
#include "engine/scene/water.h"

namespace OV {

namespace {

constexpr uint32_t MagicMSHB = 0x4248534D;  // "MSHB"
constexpr uint32_t Str32Wide = 0x80000000u;  // the length's flag for 16-bit units

// A 32-bit-length string whose length must fit the bytes left: a damaged
// length fails the read instead of swallowing the rest of the chunk.
bool GetName32(File& f, Str& name) {
  const int64_t at = f.pos();
  const uint32_t header = f.getT<uint32_t>();
  if (!f.ok) return false;
  const int64_t bytes = int64_t(header & ~Str32Wide) * ((header & Str32Wide) ? 2 : 1);
  if (bytes > f.left()) return false;
  f.pos(at);
  f.getStr32(name);
  return f.ok;
}

}  // namespace

// --- Creation ---

void WaterMesh::create(const MeshBase& shape, int body_type, const WaterMtrlPtr& mtrl, float level) {
  material = mtrl;
  type = body_type;
  height = level;
  base.copy(shape, ShapeMask).optimize();
  base.getBox(box);
  render.create(base, ~uint64_t(0), RenderCompress);
  Water.bindShader();
}

void WaterMesh::del() {
  base.del();
  render.del();
  material.clear();
  height = 0;
  type = 0;
  box.zero();
}

// --- The chunk record ---

bool WaterMesh::save(File& f, const Str& path) {
  f.putVarUInt(Version);
  f.put(uint8_t(type));
  f.put(height);
  f.put(box);
  if (!base.save(f) || !render.save(f)) return false;
  const char16_t* name = material ? WaterMtrlCache().name(material(), path.is() ? path.text() : nullptr) : nullptr;
  f.putStr32(Str(name));
  return f.ok;
}

bool WaterMesh::read(File& f, const Str& path) {
  if (f.getVarUInt() != Version || !f.ok) return false;
  type = f.getT<uint8_t>();
  f.get(height);
  f.get(box);
  if (!f.ok) return false;
  // The body's own shape: a whole "MESH" asset is no water surface.
  if (f.getT<uint32_t>() != MagicMSHB || !f.ok || !base.loadData(f)) return false;
  if (!render.load(f)) return false;
  Str name;
  if (!GetName32(f, name)) return false;
  if (name.is() && MaterialTextureNameAllowed(path, name)) material.get(name, path.is() ? path.text() : nullptr);
  return f.ok;
}

bool WaterMesh::load(File& f, const Str& path) {
  del();
  if (!read(f, path)) {
    del();
    return false;
  }
  Water.bindShader();
  return true;
}

}  // namespace OV
