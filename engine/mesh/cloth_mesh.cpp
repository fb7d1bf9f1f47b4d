// Cloth meshes: "CLMS" files and the "Cloth Mesh" cache.
#include "engine/mesh/cloth_mesh.h"

#include "engine/file/file.h"
#include "engine/memory/memc.h"
#include "engine/misc/path.h"
#include "engine/mesh/mesh_part.h"
#include "engine/mesh/skeleton.h"
#include "engine/render/display.h"

namespace OV {

// The shader and skeleton pointers are only nulled, since the mesh holds no count on the skeleton.
// Returning the mesh lets the loader write "return del(), false".
ClothMesh& ClothMesh::del() {
  base.del();
  render.del();
  material.clear();
  ind.del();
  for (Shader*& s : techniques) s = nullptr;
  for (Shader*& s : physTechniques) s = nullptr;
  skeleton = nullptr;
  bones.del();
  return *this;
}

// The pointer is stored even when the remap is skipped: for a null or empty skeleton, or a table
// that already matches it.
ClothMesh& ClothMesh::setSkeleton(const Skeleton* s) {
  skeleton = s;
  if (!s || !s->bones.elms() || bones.same(*s)) return *this;
  Memc<int16_t> map;
  // The map must come from the old table, so this runs before create() overwrites it. Both meshes
  // then take the same map and stay in step.
  bones.remap(*s, map, false);
  base.remapBones(map);
  render.remapBones(map);
  bones.create(*s);
  return *this;
}

// Every failure path empties the mesh, so no half-read state remains.
bool ClothMesh::load(File& f, const Str& path) {
  del();
  uint32_t magic = f.getT<uint32_t>();
  uint32_t version = f.getVarUInt();
  if (!f.ok || magic != Magic || version > Version) return del(), false;
  Str material_name = f.getStr32();
  if (!f.ok || !base.loadData(f) || !render.loadData(f)) return del(), false;
  bool ok = true;
  // Version 0 ends after the render data, 1 adds bones and a skeleton name, and 2 adds the index
  // buffer before them.
  if (version >= 2) ok = ind.load(f);
  if (ok && version >= 1) ok = version == 3 ? bones.load(f) : bones.loadPrev0(f);
  Str skeleton_name;
  if (ok && version >= 1) skeleton_name = f.getStr32();
  if (!ok || !f.ok) return del(), false;
  if (version <= 1 && base.tris) {
    // The physical index buffer from the triangles; 16-bit up to 65,536 vertexes.
    const bool bit16 = base.vtxs <= 65536;
    if (!ind.create(base.tris * 3, bit16, false)) return del(), false;
    if (void* data = ind.lock(LOCK_WRITE)) {
      // The triangles are read as one flat run of ints, so 2 triangles give 6 indexes.
      const int* src = &base.triInd[0].x;
      if (bit16)
        for (int i = 0; i < base.tris * 3; i++) static_cast<uint16_t*>(data)[i] = uint16_t(src[i]);
      else
        for (int i = 0; i < base.tris * 3; i++) static_cast<uint32_t*>(data)[i] = uint32_t(src[i]);
      ind.unlock();
    }
  }
  GetMaterial(material, material_name, path);
  const Skeleton* s =
      skeleton_name.is() ? SkeletonCache().get(skeleton_name.text(), path.is() ? path.text() : nullptr, false) : nullptr;
  setSkeleton(s);
  // Without a display both technique tables stay null, as del() left them.
  if (D.created()) {
    const Material* m = material ? material() : &MaterialDefault;
    MaterialShaderKey(m, uint32_t(render.flags & 0xFFFFFFFF), 0, false).resolve(&techniques);
    MaterialShaderKey(m, 0x23, 0, false).resolve(&physTechniques);
  }
  return true;
}

bool ClothMesh::load(const Str& name) {
  File f;
  if (!f.openRead(name)) return del(), false;
  // The file's own folder becomes the path for the material and skeleton lookups.
  return load(f, FileDir(name));
}

template <>
bool ClassFunc<ClothMesh>::LoadName(void* data, const Str& name) {
  return static_cast<ClothMesh*>(data)->load(name);
}

Cache<ClothMesh>& ClothMeshCache() {
  static Cache<ClothMesh> cache("Cloth Mesh", 64);
  return cache;
}

}  // namespace OV
