// Mesh: the mesh asset. Levels of detail (level 0 is the mesh itself), each a
// list of parts; bounds, the point level distances are measured from, an
// optional skeleton and group enumeration (pointers into their caches, taken
// uncounted and never dereferenced on emptying), a bone table and a table of
// material variations. Shared by name through the "Mesh" cache.
//
// Files (mesh_file.cpp): the "MESH" body (version 9 written, 0..9 read), the
// level body ("MSHL" standalone), and loading by magic: MSHB, MSHR, MSHL,
// MSHG, MESH.
#pragma once
#include <cstdint>

#include "engine/base/str.h"
#include "engine/file/cache.h"
#include "engine/geometry/box.h"
#include "engine/memory/mems.h"
#include "engine/mesh/mesh_bone_table.h"
#include "engine/mesh/mesh_part.h"

namespace OV {

class Enum;
class File;
class Skeleton;

// The sort record of a level's material order: a slot's material name and the slot.
struct MaterialIndex {
  Str name;
  int index = 0;
  static int Compare(const MaterialIndex& a, const MaterialIndex& b);  // the greater name (any case) first
};

class MeshLod {
 public:
  float dist2 = 0;  // sign(d) x d^2
  Mems<MeshPart> parts;

  MeshLod& del();
  MeshLod& create(int n);
  MeshLod& copy(const MeshLod& src, uint64_t mask = ~uint64_t(0));
  MeshLod& setDist(float d) {
    dist2 = d < 0 ? -(d * d) : d * d;
    return *this;
  }
  int vtxs() const;
  bool getBox(Box& box, bool skip_flagged = false);
  MeshLod& setRender(uint8_t compress, int lod);
  MeshLod& setShaders(int lod);
  MeshLod& optimize(bool faces = true, bool vertexes = true);
  MeshLod& remapBones(CMemPtr<int16_t> map);
  MeshLod& releaseMaterials();
  MeshLod& scaleMove(const Vec& scale, const Vec& move);
  MeshLod& sortByMaterial();
  // Every part at once (simplify.h); dest null: into this level. A part whose
  // weight is 0 vanishes; parts past the weights' end weigh 1.
  MeshLod& simplify(const SimplifySettings& settings, MeshLod* dest = nullptr, CMemPtr<float> part_weights = {});

  // Level body: var-uint 0, u32 part count, float dist2, the part bodies.
  static constexpr int MinBodyBytes = 9;  // no parts
  bool saveData(File& f) const;
  bool loadData(File& f, const Str& path, int lod);
};
template <> struct Relocatable<MeshLod> : std::true_type {};

// Entries {u32 id; u32 name offset} and the zero-terminated 8-bit names.
struct MeshVariationTable {
  struct Entry {
    uint32_t id, nameOffset;
  };
  Mems<Entry> entries;
  Mems<char> names;

  int elms() const { return entries.elms(); }
  const char* name(int i) const { return names.data() + entries[i].nameOffset; }
  void del() {
    entries.del();
    names.del();
  }
  bool save(File& f) const;
  bool load(File& f);
};

class Mesh : public MeshLod {
 public:
  static constexpr uint32_t Magic = 0x4853454D;  // "MESH"
  static constexpr uint32_t LodMagic = 0x4C48534D;  // "MSHL"
  static constexpr uint32_t Version = 9;

  Extent ext{VecZero, VecZero};
  Vec lodCenter = VecZero;
  const Skeleton* skel = nullptr;  // uncounted, into the Skeleton cache
  const Enum* groups = nullptr;    // uncounted, into the "Enum" cache
  Mems<MeshLod> lods;              // levels 1..n
  MeshBoneTable boneTable;
  MeshVariationTable variationTable;

  Mesh() = default;
  ~Mesh() { del(); }
  Mesh(const Mesh&) = delete;
  Mesh& operator=(const Mesh&) = delete;

  Mesh& del();
  Mesh& create(int parts);
  int levels() const { return 1 + lods.elms(); }
  MeshLod& lod(int i) { return i == 0 ? static_cast<MeshLod&>(*this) : lods[i - 1]; }
  const MeshLod& lod(int i) const { return i == 0 ? static_cast<const MeshLod&>(*this) : lods[i - 1]; }
  Mesh& setLods(int n);
  Mesh& removeLod(int i);
  bool setBox(bool skip_flagged = false);
  Mesh& setRender(uint8_t compress);
  Mesh& setShaders();
  Mesh& scaleMove(const Vec& scale, const Vec& move);
  Mesh& optimize(bool faces = true, bool vertexes = true);
  Mesh& sortByMaterial();
  // Every level in place, last to first (simplify.h); a level left without
  // parts is removed (level 0: the next takes its place, or the mesh empties).
  Mesh& simplify(const SimplifySettings& settings);
  Mesh& createFromMeshes(const Mesh* const* meshes, int n, uint64_t mask = ~uint64_t(0));
  Mesh& skeleton(const Skeleton* skeleton, bool by_name = false);
  Mesh& groupEnum(const Enum* groups, bool reset = true);
  int variationFind(uint32_t id) const;
  Mesh& applyVariation(int index);
  Mesh& swap(Mesh& other);

  bool saveData(File& f) const;
  bool loadData(File& f, const Str& path);
  // The smallest body any version stores: version 0's header without parts.
  static constexpr int MinBodyBytes = 30;
  bool load(File& f, const Str& path);  // by magic
  bool load(const Str& name);

 private:
  bool loadVersion(File& f, const Str& path, uint32_t version);
};

Cache<Mesh>& MeshCache();  // "Mesh"
void ShutMeshes();  // the "Mesh" and "Cloth Mesh" caches
// The mesh shaders of every cached mesh rebuilt (the screen-space inputs
// changed), then the world's hook.
void ResetMeshShaders();
// The world's meshes outside the cache (its areas'); set by the world manager.
extern void (*MeshShadersWorldHook)();

}  // namespace OV
