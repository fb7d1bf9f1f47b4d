// MeshBase combination, the conversions from parts and levels, and the
// material and skin weight converters.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/memory/memc.h"
#include "engine/memory/memt.h"
#include "engine/mesh/mesh.h"
#include "engine/mesh/skeleton.h"

namespace OV {

namespace {


// Every array of a MeshBase with its flag, element size and kind.
template <typename F> void ForEachArray(MeshBase& m, F f) {
  // The callback gets the flag, a reference to the pointer, the bytes per element and the kind: 0
  // vertex, 1 edge, 2 triangle, 3 quad. combine pairs two walks by position, so the order must be
  // the same for any mesh, with null arrays visited too.
  f(MESH_VTX_POSITION, (void*&)m.vtxPos, 12, 0);
  f(MESH_VTX_POSITION2, (void*&)m.vtxPos2, 12, 0);
  f(MESH_VTX_NORMAL, (void*&)m.vtxNrm, 12, 0);
  f(MESH_VTX_TANGENT, (void*&)m.vtxTan, 12, 0);
  f(MESH_VTX_BINORMAL, (void*&)m.vtxBin, 12, 0);
  for (int s = 0; s < 4; s++) f(MESH_VTX_UV0 << s, (void*&)m.vtxUV[s], 8, 0);
  f(MESH_VTX_COLOR, (void*&)m.vtxColor, 4, 0);
  f(MESH_VTX_MATERIAL, (void*&)m.vtxMaterial, 4, 0);
  f(MESH_VTX_BONES, (void*&)m.vtxBones, 8, 0);
  f(MESH_VTX_WEIGHTS, (void*&)m.vtxWeights, 4, 0);
  f(MESH_VTX_SCALAR, (void*&)m.vtxScalar, 4, 0);
  f(MESH_VTX_FLAG, (void*&)m.vtxFlag, 1, 0);
  f(MESH_VTX_DUP, (void*&)m.vtxDup, 4, 0);
  f(MESH_EDGE_INDEX, (void*&)m.edgeInd, 8, 1);
  f(MESH_EDGE_ADJ_FACE, (void*&)m.edgeAdjFace, 8, 1);
  f(MESH_EDGE_NORMAL, (void*&)m.edgeNrm, 12, 1);
  f(MESH_EDGE_FLAG, (void*&)m.edgeFlag, 1, 1);
  f(MESH_EDGE_ID, (void*&)m.edgeId, 4, 1);
  f(MESH_TRI_INDEX, (void*&)m.triInd, 12, 2);
  f(MESH_TRI_ADJ_FACE, (void*&)m.triAdjFace, 12, 2);
  f(MESH_TRI_ADJ_EDGE, (void*&)m.triAdjEdge, 12, 2);
  f(MESH_TRI_NORMAL, (void*&)m.triNrm, 12, 2);
  f(MESH_TRI_FLAG, (void*&)m.triFlag, 1, 2);
  f(MESH_TRI_ID, (void*&)m.triId, 4, 2);
  f(MESH_QUAD_INDEX, (void*&)m.quadInd, 16, 3);
  f(MESH_QUAD_ADJ_FACE, (void*&)m.quadAdjFace, 16, 3);
  f(MESH_QUAD_ADJ_EDGE, (void*&)m.quadAdjEdge, 16, 3);
  f(MESH_QUAD_NORMAL, (void*&)m.quadNrm, 12, 3);
  f(MESH_QUAD_FLAG, (void*&)m.quadFlag, 1, 3);
  f(MESH_QUAD_ID, (void*&)m.quadId, 4, 3);
}

// Takes the same kind numbers that ForEachArray hands out; combine also uses them to index its
// totals and write positions.
int Count(const MeshBase& m, int kind) { return kind == 0 ? m.vtxs : kind == 1 ? m.edges : kind == 2 ? m.tris : m.quads; }

constexpr uint64_t IdFlags = MESH_EDGE_ID | MESH_TRI_ID | MESH_QUAD_ID;  // 0x104100000
// Arrays whose values are vertex numbers, which must be shifted when meshes are joined.
constexpr uint64_t IndexFlags = MESH_EDGE_INDEX | MESH_TRI_INDEX | MESH_QUAD_INDEX;

}  // namespace

// Joins the listed meshes end to end. Null entries are skipped but keep their place in the
// numbering used for ids. The result is built aside and swapped in at the end, so this mesh may
// itself be in the list.
MeshBase& MeshBase::combine(const MeshBase* const* list, int n, uint64_t mask, bool ids) {
  // Summed in 64 bits, so the check below sees the true total instead of a wrapped one.
  int64_t counts[4] = {};
  uint64_t present = 0;
  for (int i = 0; i < n; i++)
    if (const MeshBase* m = list[i]) {
      for (int k = 0; k < 4; k++) counts[k] += Count(*m, k);
      present |= m->componentMask();
    }
  for (int64_t c : counts)
    if (c > 0x7FFFFFFF) Exit(u"'MeshBase.combine' size too big");
  MeshBase out;
  // An array is made if the mask asks for it and at least one source has it. Adjacency is left out
  // because its face and edge numbers would not fit the joined mesh.
  out.create(int(counts[0]), int(counts[1]), int(counts[2]), int(counts[3]),
             (mask & present & ~MESH_ADJACENCY) | (ids ? IdFlags : 0));
  // Elements of each kind already written, which is where the next source begins.
  int64_t at[4] = {};
  for (int i = 0; i < n; i++) {
    const MeshBase* src = list[i];
    if (!src) continue;
    MeshBase& s = const_cast<MeshBase&>(*src);
    // The source's arrays by flag, read before any of its counts change.
    void* src_arrays[40] = {};
    // ForEachArray makes 33 calls, which fit the 40 places. The index restarts for the second walk
    // so that both name the same array.
    int idx = 0;
    ForEachArray(s, [&](uint64_t, void*& p, int, int) { src_arrays[idx++] = p; });
    idx = 0;
    const int vtx_base = int(at[0]);
    ForEachArray(out, [&](uint64_t flag, void*& p, int size, int kind) {
      // Advanced before the early returns; otherwise one array missing in the result would pair
      // all later ones wrongly.
      void* from = src_arrays[idx++];
      if (!p) return;
      const int64_t cnt = Count(s, kind);
      uint8_t* dest = static_cast<uint8_t*>(p) + at[kind] * size;
      if (!cnt) return;
      // Ids asked for by the caller replace those of the source: each element gets the list
      // position of its mesh.
      if (ids && (flag & IdFlags)) {
        std::fill_n(reinterpret_cast<int32_t*>(dest), cnt, i);
      } else if (!from) {
        // A source without this array still needs sensible values: full weight on the first bone
        // or material, color bytes of 255, and zero for the rest.
        if (flag == MESH_VTX_WEIGHTS || flag == MESH_VTX_MATERIAL) {
          for (int64_t v = 0; v < cnt; v++) reinterpret_cast<VecB4*>(dest)[v] = {255, 0, 0, 0};
        } else if (flag == MESH_VTX_COLOR) {
          std::memset(dest, 255, size_t(cnt * size));
        } else {
          std::memset(dest, 0, size_t(cnt * size));
        }
      } else if (flag & IndexFlags) {
        const int32_t* f = static_cast<const int32_t*>(from);
        int32_t* d = reinterpret_cast<int32_t*>(dest);
        // Size is in bytes, so a triangle of 12 bytes gives 3 values.
        const int64_t values = cnt * size / 4;
        // If the meshes before this one have 100 vertexes together, its corner 5 becomes 105.
        for (int64_t v = 0; v < values; v++) d[v] = f[v] + vtx_base;
      } else {
        std::memcpy(dest, from, size_t(cnt * size));
      }
    });
    // Moved on only after all arrays of this source are done, since they share these positions.
    for (int k = 0; k < 4; k++) at[k] += Count(s, k);
  }
  swap(out);  // the old arrays go with out
  return *this;
}

MeshBase& MeshBase::createFromArray(const MeshBase* array, int n, uint64_t mask, bool ids) {
  Memt<const MeshBase*, 8192> list;
  // A negative count gives an empty list, and combine then produces an empty mesh.
  list.setNum(n < 0 ? 0 : n);
  for (int i = 0; i < n; i++) list[i] = array + i;
  return combine(list.data(), n, mask, ids);
}

MeshBase& MeshBase::createFromPart(const MeshPart& part, uint64_t mask) {
  // Editable geometry wins over the render form, which is decoded only when the base has no
  // elements. A part with neither empties this mesh.
  if (part.base.hasElements()) return copy(part.base, mask);
  if (part.render.vtxs() || part.render.tris) return createFromRender(part.render, mask);
  return del();
}

MeshBase& MeshBase::createFromMesh(const MeshLod& lod, uint64_t mask, bool ids) {
  const int n = lod.parts.elms();
  Memt<const MeshBase*, 8192> list;
  Memc<MeshBase> temps;  // decoded renders, addresses stable once sized
  // Counted first so that temps is sized once: the list keeps pointers into it, and growing it
  // later could leave them dangling. The test must stay the same as in the loop below.
  int need = 0;
  for (const MeshPart& p : lod.parts)
    if (!p.base.hasElements() && (p.render.vtxs() || p.render.tris)) need++;
  temps.setNum(need);
  list.setNum(n);
  int t = 0;
  for (int i = 0; i < n; i++) {
    const MeshPart& p = lod.parts[i];
    if (!p.base.hasElements() && (p.render.vtxs() || p.render.tris)) {
      temps[t].createFromRender(p.render, mask);
      list[i] = &temps[t++];
    } else {
      // An empty part is listed too, so that list positions, and with them the ids, equal part
      // numbers.
      list[i] = &p.base;
    }
  }
  return combine(list.data(), n, mask, ids);
}

MeshBase& MeshBase::createFromMeshFiltered(const MeshLod& lod, uint64_t mask, bool ids, bool strict) {
  // Parts with the first filter bit are left out; strict also leaves out those with the second.
  const uint8_t filter = strict ? (MESH_PART_FILTER1 | MESH_PART_FILTER2) : MESH_PART_FILTER1;
  bool any = false;
  for (const MeshPart& p : lod.parts) any = any || (p.drawFlags & filter);
  // With nothing to leave out, the plain conversion does the work and the parts keep their order.
  if (!any) return createFromMesh(lod, mask, ids);
  Memc<MeshBase> temps;
  int kept = 0;
  for (const MeshPart& p : lod.parts) kept += !(p.drawFlags & filter);
  temps.setNum(kept);
  Memt<const MeshBase*, 234> list;
  list.setNum(kept);
  int t = 0;
  // Kept parts are taken from last to first: of parts 0, 1, 2 with 1 filtered, the result holds
  // part 2, then part 0.
  for (int i = lod.parts.elms() - 1; i >= 0; i--) {
    const MeshPart& p = lod.parts[i];
    if (p.drawFlags & filter) continue;
    MeshBase& m = temps[t];
    m.createFromPart(p, mask);
    if (ids) {
      // The part number is written here because list positions no longer match it after filtering
      // and reversing.
      m.include(MESH_TRI_ID | MESH_QUAD_ID);
      std::fill_n(m.triId, m.tris, i);
      std::fill_n(m.quadId, m.quads, i);
    }
    list[t] = &m;
    t++;
  }
  // The mask was already applied part by part, and ids stays false so that combine does not
  // overwrite the part numbers set above.
  return combine(list.data(), kept, ~uint64_t(0), false);
}

// --- Material weights ---

void VecB4ToMtrlBlend(const VecB4& w, float (&out)[5]) {
  out[0] = w.x / 255.f;
  out[1] = w.y / 255.f;
  out[2] = w.z / 255.f;
  out[3] = w.w / 255.f;
  // The fifth weight is not stored but is what the four bytes leave of 255: 100, 50, 50, 25 leave
  // 30, about 0.12.
  out[4] = (255 - w.x - w.y - w.z - w.w) / 255.f;
}

VecB4 MtrlBlendToVecB4(const float (&w)[5]) {
  uint8_t b[4] = {};
  int slots[5], n = 0;
  float total = 0;
  // Negative weights and NaN fail this test and count as absent.
  for (int i = 0; i < 5; i++)
    if (w[i] > 0) {
      slots[n++] = i;
      total += w[i];
    }
  // With no positive weight the first material takes everything, which also avoids dividing by
  // zero.
  if (!n) return {255, 0, 0, 0};
  int budget = 255;
  const float scale = 255 / total;
  // Shares are rounded from the last slot down and the first used slot gets the rest, so they add
  // up to exactly 255. For {1, 0, 0, 0, 1} the fifth takes 128 and the result is {127, 0, 0, 0}.
  for (int j = n - 1; j >= 1; j--) {
    int share = int(w[slots[j]] * scale + 0.5f);
    // Several shares rounded up could pass 255 together; the clamp keeps the budget from going
    // negative.
    if (share > budget) share = budget;
    // The fifth share has no byte but still uses up budget, which is how VecB4ToMtrlBlend gets it
    // back. If only the fifth is positive, all four bytes are 0.
    if (slots[j] < 4) b[slots[j]] = uint8_t(share);
    budget -= share;
  }
  if (slots[0] < 4) b[slots[0]] = uint8_t(budget);
  return {b[0], b[1], b[2], b[3]};
}

VecB4 MtrlBlendToVecB4(const int (&w)[5]) {
  // Only the ratios matter, so integer weights need no common total: {1, 1, 0, 0, 0} gives 127 and
  // 128.
  const float f[5] = {float(w[0]), float(w[1]), float(w[2]), float(w[3]), float(w[4])};
  return MtrlBlendToVecB4(f);
}

// --- Skin weights ---

int Compare(const IndexWeight& a, const IndexWeight& b) {
  // Heavier entries sort first and equal weights put the higher index first, so the outcome does
  // not depend on input order.
  if (a.weight != b.weight) return a.weight > b.weight ? -1 : 1;
  if (a.index != b.index) return a.index > b.index ? -1 : 1;
  return 0;
}

void BoneWeightsFromList(CMemPtr<IndexWeight> src, VecUS4& bones, VecB4& weights, const Skeleton* skel) {
  Memt<IndexWeight, 256> list;
  for (int i = 0; i < src.count(); i++) {
    const IndexWeight& e = src[i];
    // Indexes here are one above the skeleton's bone numbers, as the index - 1 below shows, so an
    // index equal to the bone count is the last bone.
    if (skel && e.index > skel->bones.elms()) continue;
    list.add(e);
  }
  auto remove = [&](int j) {
    for (int k = j; k + 1 < list.elms(); k++) list[k] = list[k + 1];
    list.removeLast();
  };
  // Entries of the same bone are added into the first one. Walking back from the end keeps a
  // removal from skipping an entry.
  for (int i = 0; i < list.elms(); i++)
    for (int j = list.elms() - 1; j > i; j--)
      if (list[j].index == list[i].index) {
        list[i].weight += list[j].weight;
        remove(j);
      }
  // Done after merging, so opposite weights of one bone can cancel first. The negated test also
  // drops NaN.
  for (int i = list.elms() - 1; i >= 0; i--)
    if (!(list[i].weight > 0)) remove(i);
  auto sort = [&] {
    std::stable_sort(list.data(), list.data() + list.elms(),
                     [](const IndexWeight& a, const IndexWeight& b) { return Compare(a, b) < 0; });
  };
  sort();
  if (skel)
    while (list.elms() > 4) {
      IndexWeight last = list[list.elms() - 1];
      list.removeLast();
      int best = 65536, count = 0;
      for (int i = 0; i < list.elms(); i++) {
        int d = skel->hierarchyDistance(last.index - 1, list[i].index - 1);
        if (d < best) best = d, count = 1;
        else if (d == best) count++;
      }
      // If no remaining bone is closer than 65536, the weight is dropped, and scaling by the new
      // sum makes up for it.
      if (count && best < 65536)
        for (int i = 0; i < list.elms(); i++)
          if (skel->hierarchyDistance(last.index - 1, list[i].index - 1) == best) list[i].weight += last.weight / count;
      // The added weight can change the order, and the next round relies on the lightest being
      // last.
      sort();
    }
  // Without a skeleton the entries past the fourth are simply cut off; dividing by the sum of
  // those kept restores the full total.
  const int n = list.elms() < 4 ? list.elms() : 4;
  float sum = 0;
  for (int i = 0; i < n; i++) sum += list[i].weight;
  // Result for an empty list: full weight on index 0.
  bones = {0, 0, 0, 0};
  weights = {255, 0, 0, 0};
  if (!n || !(sum > 0)) return;
  float w[4] = {};
  for (int i = 0; i < n; i++) w[i] = list[i].weight * (255 / sum);
  int b[4] = {255, 0, 0, 0};
  // The first and middle weights are rounded and the last takes what is left, so the bytes add up
  // to 255. Weights 2, 1, 1 scale to 127.5, 63.75, 63.75 and become 128, 64, 63.
  if (n >= 2) {
    b[0] = int(w[0] + 0.5f);
    if (b[0] > 255) b[0] = 255;
    int left = 255 - b[0];
    for (int i = 1; i < n - 1; i++) {
      int r = int(w[i] + 0.5f);
      b[i] = r < 0 ? 0 : r > left ? left : r;
      left -= b[i];
    }
    b[n - 1] = left;
  }
  uint16_t ind[4] = {};
  // A weight that came out as 0 also loses its bone index, so unused slots look alike.
  for (int i = 0; i < n; i++) ind[i] = b[i] ? uint16_t(list[i].index) : 0;
  bones = {ind[0], ind[1], ind[2], ind[3]};
  weights = {uint8_t(b[0]), uint8_t(b[1]), uint8_t(b[2]), uint8_t(b[3])};
  if (n > 2) BoneWeightsMerge(bones, weights);
}

}  // namespace OV
