// Mesh and MeshLod: levels, bounds, merging, skeleton and group binding,
// variations, and the "Mesh" cache.
#include "engine/mesh/mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "engine/base/text.h"
#include "engine/memory/memc.h"
#include "engine/mesh/cloth_mesh.h"
#include "engine/mesh/enum.h"
#include "engine/mesh/skeleton.h"

namespace OV {

// --- MeshLod ---

MeshLod& MeshLod::del() {
  parts.del();
  dist2 = 0;
  return *this;
}

// Old parts are deleted first, so none of them carries over into the new array. dist2 is left as
// it was; copy sets it separately.
MeshLod& MeshLod::create(int n) {
  parts.del();
  parts.setNum(n);
  return *this;
}

MeshLod& MeshLod::copy(const MeshLod& src, uint64_t mask) {
  // Copying onto itself has to narrow the parts in place, because create would delete the very
  // parts being read.
  if (&src == this) {
    for (MeshPart& p : parts) p.keepOnly(mask);
    return *this;
  }
  create(src.parts.elms());
  dist2 = src.dist2;
  for (int i = 0; i < parts.elms(); i++) parts[i].create(src.parts[i], mask);
  return *this;
}

int MeshLod::vtxs() const {
  int n = 0;
  for (const MeshPart& p : parts) n += p.vtxs();
  return n;
}

bool MeshLod::getBox(Box& box, bool skip_flagged) {
  bool found = false;
  for (MeshPart& p : parts) {
    if (skip_flagged && (p.drawFlags & MESH_PART_FILTER2)) continue;
    Box b;
    if (!p.getBox(b)) continue;
    // The first box found is assigned rather than merged, so the default box never enters the
    // union. When no part yields a box, the result is zeroed and false is returned.
    if (found)
      box.include(b);
    else
      box = b;
    found = true;
  }
  if (!found) box.zero();
  return found;
}

MeshLod& MeshLod::setRender(uint8_t compress, int lod) {
  for (MeshPart& p : parts) p.setRender(compress, lod);
  return *this;
}
MeshLod& MeshLod::setShaders(int lod) {
  for (MeshPart& p : parts) p.setShaders(lod);
  return *this;
}
MeshLod& MeshLod::optimize(bool faces, bool vertexes) {
  for (MeshPart& p : parts) p.base.optimize(faces, vertexes);
  return *this;
}
MeshLod& MeshLod::remapBones(CMemPtr<int16_t> map) {
  for (MeshPart& p : parts) p.remapBones(map);
  return *this;
}
MeshLod& MeshLod::releaseMaterials() {
  for (MeshPart& p : parts) p.clearMaterials();
  return *this;
}

MeshLod& MeshLod::scaleMove(const Vec& scale, const Vec& move) {
  for (MeshPart& p : parts) p.scaleMove(scale, move);
  // dist2 is a squared distance, so it grows by the square of the largest absolute axis scale.
  // With scale (1, -3, 2), s is 3 and dist2 is multiplied by 9.
  float s = std::fmax(std::fabs(scale.x), std::fmax(std::fabs(scale.y), std::fabs(scale.z)));
  dist2 *= s * s;
  return *this;
}

// Slots ordered by material name, greatest first; then parts chained so each
// is followed by the later part sharing most of its materials.
MeshLod& MeshLod::sortByMaterial() {
  for (MeshPart& p : parts) {
    bool extra = false;
    for (const MaterialPtr& m : p.materials) extra = extra || m;
    if (!extra) continue;
    MaterialIndex records[5];
    for (int k = 0; k < 5; k++) {
      const MaterialPtr& m = p.material(k);
      records[k].name = m ? MaterialCache().name(m()) : Str();
      records[k].index = k;
    }
    // Compare is negated, which puts the greatest name first. The sort is stable, so slots with
    // equal names keep their relative order.
    std::stable_sort(records, records + 5,
                     [](const MaterialIndex& a, const MaterialIndex& b) { return MaterialIndex::Compare(a, b) < 0; });
    int order[5];
    for (int k = 0; k < 5; k++) order[k] = records[k].index;
    p.reorderMaterials(order);
  }
  // A greedy chain: part j is fixed, and each later part scores one point per filled slot of j
  // whose material it also holds. Only a strictly higher score wins, so ties go to the earlier
  // part. With scores 1, 2, 2 for parts j+1 to j+3, part j+2 is swapped into place j+1.
  for (int j = 0; j + 1 < parts.elms(); j++) {
    int best = -1, best_score = 0;
    for (int k = j + 1; k < parts.elms(); k++) {
      int score = 0;
      for (int a = 0; a < 5; a++) {
        const Material* m = parts[j].material(a)();
        if (!m) continue;
        for (int b = 0; b < 5; b++)
          if (parts[k].material(b)() == m) {
            score++;
            break;
          }
      }
      if (score > best_score) best_score = score, best = k;
    }
    // best is -1 when no later part shares a material, and j + 1 when the right part already
    // follows; neither needs a swap.
    if (best > j + 1) {
      // Parts own only blocks, never pointers into themselves: swap their bytes.
      alignas(MeshPart) unsigned char temp[sizeof(MeshPart)];
      std::memcpy(temp, static_cast<void*>(&parts[j + 1]), sizeof(MeshPart));
      std::memcpy(static_cast<void*>(&parts[j + 1]), static_cast<void*>(&parts[best]), sizeof(MeshPart));
      std::memcpy(static_cast<void*>(&parts[best]), temp, sizeof(MeshPart));
    }
  }
  return *this;
}

int MaterialIndex::Compare(const MaterialIndex& a, const MaterialIndex& b) {
  return -PathCompare(a.name.text(), b.name.text(), false);
}

// --- Mesh ---

Mesh& Mesh::del() {
  // Materials first, under one hold of the material cache's list lock. The
  // skeleton and enumeration pointers may already dangle (their caches are
  // emptied before this one): they are only cleared.
  bool any = false;
  // Only looks for one part that holds a material or variations, stopping at the first hit, so
  // that a mesh without them never takes the cache lock.
  for (int l = levels() - 1; l >= 0 && !any; l--)
    for (int p = lod(l).parts.elms() - 1; p >= 0 && !any; p--) {
      MeshPart& part = lod(l).parts[p];
      any = part.variation.material || part.variation.pendingId.valid() || part.materials[0] ||
            part.variations.elms();
    }
  if (any && MaterialCache().elms()) {
    MaterialCache().lockList();
    for (int l = 0; l < levels(); l++) lod(l).releaseMaterials();
    MaterialCache().unlockList();
  }
  lods.del();
  MeshLod::del();
  boneTable.del();
  variationTable.del();
  ext = Extent(VecZero, VecZero);
  lodCenter = VecZero;
  skel = nullptr;
  groups = nullptr;
  return *this;
}

Mesh& Mesh::create(int n) {
  del();
  MeshLod::create(n);
  return *this;
}

Mesh& Mesh::setLods(int n) {
  // Level 0 is the MeshLod this class derives from, and lods holds only the levels after it: n = 3
  // gives two entries in lods. Zero or less empties the whole mesh, not just its levels.
  if (n <= 0) return del();
  lods.setNum(n - 1);
  return *this;
}

Mesh& Mesh::removeLod(int i) {
  // i == lods.elms() is still valid, since level i is stored at lods[i - 1].
  if (i < 0 || i > lods.elms()) return *this;
  if (i == 0) {
    if (!lods.elms()) return del();
    // Level 0 cannot be taken out of an array, so level 1 moves into it. The three swaps pass the
    // blocks through the empty local: it picks up level 1's parts, trades them for level 0's, and
    // leaves those in lods[0]. Removing that entry then frees the old level 0, and the local ends
    // up empty again.
    MeshPart* block = nullptr;
    int32_t count = 0;
    lods[0].parts.swapBlock(block, count);
    parts.swapBlock(block, count);
    lods[0].parts.swapBlock(block, count);
    std::swap(dist2, lods[0].dist2);
    lods.remove(0);
  } else {
    lods.remove(i - 1);
  }
  return *this;
}

bool Mesh::setBox(bool skip_flagged) {
  Box box;
  // Only level 0 is measured; the other levels do not affect the bounds.
  if (!MeshLod::getBox(box, skip_flagged)) {
    ext = Extent(VecZero, VecZero);
    lodCenter = VecZero;
    return false;
  }
  ext = Extent(box);
  lodCenter = box.center();
  return true;
}

Mesh& Mesh::setRender(uint8_t compress) {
  for (int l = levels() - 1; l >= 0; l--) lod(l).setRender(compress, l);
  return *this;
}

Mesh& Mesh::setShaders() {
  for (int l = 0; l < levels(); l++) lod(l).setShaders(l);
  return *this;
}

Mesh& Mesh::scaleMove(const Vec& scale, const Vec& move) {
  for (int l = 0; l < levels(); l++) lod(l).scaleMove(scale, move);
  // Sizes take the absolute scale so that mirroring cannot make them negative, while positions
  // keep the sign and also move. With scale.x = -2 and move.x = 1, a size of 3 becomes 6 and a
  // position of 4 becomes -7.
  ext.ext = Vec(ext.ext.x * std::fabs(scale.x), ext.ext.y * std::fabs(scale.y), ext.ext.z * std::fabs(scale.z));
  ext.pos = Vec(ext.pos.x * scale.x, ext.pos.y * scale.y, ext.pos.z * scale.z) + move;
  lodCenter = Vec(lodCenter.x * scale.x, lodCenter.y * scale.y, lodCenter.z * scale.z) + move;
  return *this;
}

Mesh& Mesh::sortByMaterial() {
  for (int l = 0; l < levels(); l++) lod(l).sortByMaterial();
  return *this;
}

Mesh& Mesh::optimize(bool faces, bool vertexes) {
  for (int l = 0; l < levels(); l++) lod(l).optimize(faces, vertexes);
  return *this;
}

Mesh& Mesh::swap(Mesh& other) {
  // Every member holds only pointers to its blocks, never into itself.
  alignas(Mesh) unsigned char temp[sizeof(Mesh)];
  std::memcpy(temp, static_cast<void*>(this), sizeof(Mesh));
  std::memcpy(static_cast<void*>(this), static_cast<void*>(&other), sizeof(Mesh));
  std::memcpy(static_cast<void*>(&other), temp, sizeof(Mesh));
  return *this;
}

Mesh& Mesh::createFromMeshes(const Mesh* const* meshes, int n, uint64_t mask) {
  for (int i = 0; i < n; i++)
    if (meshes[i] == this) {
      // del below would empty a source that is also the destination, so the merge is built in a
      // temporary and swapped in. The temporary is not in the list, so this recurses only once.
      Mesh temp;
      temp.createFromMeshes(meshes, n, mask);
      return swap(temp);
    }
  del();
  const Mesh* first = nullptr;
  int level_count = 0;
  for (int i = 0; i < n; i++)
    if (meshes[i]) {
      // The first non-null mesh supplies the skeleton, groups, bone table and variation table.
      // Parts of the other meshes are added without any bone remapping here, so their bone numbers
      // must already fit that table.
      if (!first) first = meshes[i];
      if (meshes[i]->levels() > level_count) level_count = meshes[i]->levels();
    }
  if (!first) return *this;
  ext = first->ext;
  lodCenter = first->lodCenter;
  skel = first->skel;
  groups = first->groups;
  boneTable.copy(first->boneTable);
  variationTable.entries.setNum(first->variationTable.entries.elms());
  for (int i = 0; i < variationTable.entries.elms(); i++) variationTable.entries[i] = first->variationTable.entries[i];
  variationTable.names.setNum(first->variationTable.names.elms());
  if (variationTable.names.elms())
    std::memcpy(variationTable.names.data(), first->variationTable.names.data(), size_t(variationTable.names.elms()));
  setLods(level_count);
  for (int l = level_count - 1; l >= 0; l--) {
    // Parts are counted before being copied, so the array is sized once. A mesh with fewer levels
    // adds nothing to the higher ones: merging meshes of 3 and 1 levels leaves levels 1 and 2 with
    // the first mesh's parts alone. dist2 comes from the first mesh that has the level.
    int count = 0;
    bool dist_set = false;
    for (int i = 0; i < n; i++)
      if (meshes[i] && l < meshes[i]->levels()) {
        count += meshes[i]->lod(l).parts.elms();
        if (!dist_set) lod(l).dist2 = meshes[i]->lod(l).dist2, dist_set = true;
      }
    lod(l).parts.setNum(count);
    int at = 0;
    for (int i = 0; i < n; i++)
      if (meshes[i] && l < meshes[i]->levels())
        for (const MeshPart& p : meshes[i]->lod(l).parts) lod(l).parts[at++].create(p, mask);
  }
  Box box;
  int with = 0;
  const Mesh* only = nullptr;
  // Only meshes with vertexes in level 0 count towards the bounds, so an empty mesh's extent
  // cannot stretch the box. A single such mesh keeps its own lodCenter; if there are none, the
  // values taken from the first mesh stay.
  for (int i = 0; i < n; i++)
    if (meshes[i] && meshes[i]->MeshLod::vtxs() > 0) {
      Box b(meshes[i]->ext);
      if (with++)
        box.include(b);
      else
        box = b;
      only = meshes[i];
    }
  if (with) {
    ext = Extent(box);
    lodCenter = with == 1 ? only->lodCenter : box.center();
  }
  return *this;
}

Mesh& Mesh::skeleton(const Skeleton* s, bool by_name) {
  skel = s;
  // A null or empty skeleton changes only the pointer. The bone table stays, so a later skeleton
  // can still be matched against it.
  if (!s || (!s->bones.elms() && !s->slots.elms())) return *this;
  if (boneTable.same(*s)) return *this;
  if (boneTable.bones()) {
    Memc<int16_t> map;
    // The map must be made while boneTable still describes the old bones; create below replaces
    // them. Every level is remapped with the same map.
    boneTable.remap(*s, map, by_name);
    for (int l = 0; l < levels(); l++) lod(l).remapBones(map);
  }
  boneTable.create(*s);
  return *this;
}

Mesh& Mesh::groupEnum(const Enum* e, bool reset) {
  groups = e;
  for (int l = 0; l < levels(); l++)
    for (MeshPart& p : lod(l).parts) {
      // partValue[1] is the lookup key and partValue[0] receives the group as a single bit: index
      // 5 gives 0x20. Indexes above 31 have no bit and are treated like a missing element, which
      // falls back to bit 0 with reset and otherwise keeps its old value.
      int g = e ? e->find(p.partValue[1]) : -1;
      if (g >= 0 && g < 32)
        p.partValue[0] = 1u << g;
      else if (reset)
        p.partValue[0] = 1;
    }
  return *this;
}

int Mesh::variationFind(uint32_t id) const {
  // Index 0 stands for id 0, and table entries are numbered from 1, so a match at entries[1]
  // returns 2. The scan runs backwards, so the last of any duplicate ids wins.
  if (id == 0) return 0;
  for (int i = variationTable.elms() - 1; i >= 0; i--)
    if (variationTable.entries[i].id == id) return i + 1;
  return -1;
}

Mesh& Mesh::applyVariation(int index) {
  for (int l = 0; l < levels(); l++)
    for (MeshPart& p : lod(l).parts) p.keepVariation(index);
  // With the table gone, ids other than 0 are no longer found by variationFind.
  variationTable.del();
  return *this;
}

// --- The "Mesh" cache ---

template <>
bool ClassFunc<Mesh>::LoadName(void* data, const Str& name) {
  return static_cast<Mesh*>(data)->load(name);
}

Cache<Mesh>& MeshCache() {
  static Cache<Mesh> cache("Mesh", 64);
  return cache;
}

void ShutMeshes() {
  MeshCache().del();
  ClothMeshCache().del();
}

void (*MeshShadersWorldHook)() = nullptr;

void ResetMeshShaders() {
  Cache<Mesh>& cache = MeshCache();
  // The lock is held across the loop so that the element count and the indexes stay valid while
  // shaders are set.
  cache.lock();
  for (int i = 0; i < cache.elms(); i++) static_cast<Mesh*>(cache.elm(i))->setShaders();
  cache.unlock();
  if (MeshShadersWorldHook) MeshShadersWorldHook();  // outside the cache lock: the world lock comes first
}

}  // namespace OV
