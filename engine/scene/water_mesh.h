// WaterMesh: one body of water a world area stores (lakes, rivers): its
// surface shape in CPU and GPU form, the level of its surface, its kind and
// its water material. The area's "Water" chunk holds one record per body:
//
//   var-uint version 0 | u8 type | f32 height | Box (24) | "MSHB" base |
//   "MSHR" render | 32-bit-length material name, relative to the area's folder
//
// Bodies may be held in a Memc: they move as bytes, and del() empties one
// for reuse.
#pragma once
#include <cstdint>

#include "engine/base/relocatable.h"
#include "engine/base/str.h"
#include "engine/geometry/box.h"
#include "engine/mesh/mesh_base.h"
#include "engine/mesh/mesh_render.h"
#include "engine/scene/water_mtrl.h"

namespace OV {

class File;

class WaterMesh {
 public:
  static constexpr uint32_t Version = 0;
  // What the surface keeps of a shape: position, UV set 0 and the triangle
  // and quad indexes.
  static constexpr uint64_t ShapeMask = MESH_VTX_POSITION | MESH_VTX_UV0 | MESH_TRI_INDEX | MESH_QUAD_INDEX;
  static constexpr uint8_t RenderCompress = MESH_COMPRESS_NORMAL | MESH_COMPRESS_TANGENT;

  float height = 0;
  int32_t type = 0;  // stored as its low byte
  Box box{};
  MeshBase base;
  MeshRender render;
  WaterMtrlPtr material;

  WaterMesh() = default;
  WaterMesh(const WaterMesh&) = delete;
  WaterMesh& operator=(const WaterMesh&) = delete;

  // The surface from shape (optimised, its bounds in box), its GPU form, and
  // a counted reference to material.
  void create(const MeshBase& shape, int type, const WaterMtrlPtr& material, float height);
  // Empty meshes, no material, height, type and box zero.
  void del();

  // path: the area file's folder, which the material's name is written
  // relative to. False when a mesh fails to save or the file reports an error.
  bool save(File& f, const Str& path);
  // Version 0 only. A material name that is absolute, climbs above the data
  // root or names no loadable material leaves material null. On failure the
  // body is emptied (del) and false returned.
  bool load(File& f, const Str& path);

 private:
  bool read(File& f, const Str& path);
};

// Its parts hold pointers to their own blocks only, never into the object.
template <> struct Relocatable<WaterMesh> : std::true_type {};

}  // namespace OV
