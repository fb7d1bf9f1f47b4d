// Writing a simplified result: into one MeshBase, or by part into a level's
// parts; and the entry points MeshBase::simplify, MeshLod::simplify and
// Mesh::simplify.
#include <algorithm>
#include <cmath>

#include "engine/mesh/mesh.h"
#include "engine/mesh/mesh_part.h"
#include "engine/mesh/simplify.h"
#include "engine/mesh/simplify_types.h"
#include "engine/mesh/vtx_dup.h"

namespace OV {

namespace {

// Everything a result vertex may carry: no tangents, binormals or duplicates.
constexpr uint64_t StoreFlags = 0x7FF3;
constexpr uint64_t TangentFlags = MESH_VTX_TANGENT | MESH_VTX_BINORMAL;

// Maps 0..1 to 0..255, rounding to nearest and clamping: 0.5 gives 127.5 + 0.5 = 128, and 1 gives
// 255.5, cut to 255. NaN fails the first comparison and becomes 0.
uint8_t ToByte(float v) {
  const float s = v * 255 + 0.5f;
  return uint8_t(s > 0 ? (s < 255 ? s : 255) : 0);
}

// Tangents rebuilt when asked for and present in the source, then the weld.
void Finish(MeshBase& m, uint64_t requested, uint64_t present, float weld_eps) {
  const uint64_t tangents = requested & present & TangentFlags;
  if (tangents) {
    m.setTangents();
    // When just one of the two is wanted, this mask names the other one; when both are, it is 0.
    m.exclude(TangentFlags & ~tangents);
  }
  // The weld comes last because writeTriangles gives each triangle three vertexes of its own, and
  // it compares the rebuilt tangents too.
  m.weldVtx(~uint64_t(0), weld_eps, 0.9999995f);
}

}  // namespace

void Simplify::writeTriangles(MeshBase& dest, uint64_t flags, int part) {
  int n = 0;
  for (const Triangle& t : tris_) n += t.alive && (part < 0 || partOf(t) == part);
  dest.create(3 * n, 0, n, 0, flags);
  int o = 0;
  for (size_t ti = 0; ti < tris_.size(); ti++) {
    const Triangle& t = tris_[ti];
    if (!t.alive || (part >= 0 && partOf(t) != part)) continue;
    for (int k = 0; k < 3; k++, o++) {
      dest.vtxPos[o] = pos_[size_t(t.v[k])];
      if (corners_.empty()) {
        if (dest.vtxWeights) dest.vtxWeights[o] = {255, 0, 0, 0};
        if (dest.vtxColor) dest.vtxColor[o] = Color(255, 255, 255, 255);
        if (dest.vtxMaterial) dest.vtxMaterial[o] = {255, 0, 0, 0};
        continue;
      }
      const Corner& c = corners_[ti * 3 + size_t(k)];
      if (dest.vtxPos2) dest.vtxPos2[o] = c.pos2;
      if (dest.vtxNrm) dest.vtxNrm[o] = c.nrm.length2() < 0.25f ? Vec(0, 1, 0) : c.nrm;
      for (int s = 0; s < 4; s++)
        if (dest.vtxUV[s]) dest.vtxUV[s][o] = c.uv[s];
      if (dest.vtxColor)
        dest.vtxColor[o] = Color(ToByte(c.color[0]), ToByte(c.color[1]), ToByte(c.color[2]), ToByte(c.color[3]));
      if (dest.vtxMaterial) dest.vtxMaterial[o] = MtrlBlendToVecB4(c.mtrl);
      if (dest.vtxBones) dest.vtxBones[o] = c.bones;
      if (dest.vtxWeights) dest.vtxWeights[o] = c.weights;
      if (dest.vtxScalar) dest.vtxScalar[o] = c.scalar;
    }
    dest.triInd[o / 3 - 1].set(o - 3, o - 2, o - 1);
  }
  if (dest.vtxFlag) std::fill(dest.vtxFlag, dest.vtxFlag + dest.vtxs, uint8_t(0));
}

// Positions alone: each vertex once, in the order the triangles first name
// it. That is what welding the corners gives when every position is finite
// and no two vertexes lie within the weld distance (checked); otherwise the
// corners are written and welded.
bool Simplify::writeVertexesOnce(MeshBase& dest, uint64_t flags, int part) {
  if (!corners_.empty() || flags != MESH_VTX_POSITION) return false;
  HugeVector<int32_t> index(pos_.size(), -1);
  std::vector<int32_t> order;
  int n = 0;
  for (const Triangle& t : tris_) {
    if (!t.alive || (part >= 0 && partOf(t) != part)) continue;
    for (int v : t.v) {
      if (index[size_t(v)] >= 0) continue;
      if (!SimplifyFinite(pos_[size_t(v)])) return false;
      index[size_t(v)] = int32_t(order.size());
      order.push_back(v);
    }
    n += t.v[0] != t.v[1] && t.v[1] != t.v[2] && t.v[2] != t.v[0];  // the weld drops the others
  }
  dest.create(int(order.size()), 0, n, 0, flags);
  for (size_t i = 0; i < order.size(); i++) dest.vtxPos[i] = pos_[size_t(order[i])];
  Box box;
  box.from(dest.vtxPos, dest.vtxs);
  HugeVector<int32_t> rep(order.size());
  if (DupSearch(dest.vtxs, box, &dest.vtxPos, sizeof(Vec), rep.data(), 4, settings_.weld_pos_eps) != dest.vtxs)
    return false;
  int o = 0;
  for (const Triangle& t : tris_) {
    if (!t.alive || (part >= 0 && partOf(t) != part)) continue;
    if (t.v[0] != t.v[1] && t.v[1] != t.v[2] && t.v[2] != t.v[0])
      dest.triInd[o++].set(index[size_t(t.v[0])], index[size_t(t.v[1])], index[size_t(t.v[2])]);
  }
  return true;
}

void Simplify::store(MeshBase& dest, uint64_t mask) {
  uint64_t present = 0;
  for (const Triangle& t : tris_)
    if (t.alive) present |= maskOf(t);
  if (writeVertexesOnce(dest, mask & present & StoreFlags, -1)) return;
  writeTriangles(dest, mask & present & StoreFlags, -1);
  Finish(dest, mask, present, settings_.weld_pos_eps);
}

void Simplify::store(Mems<MeshPart>& dest, Mems<MeshPart>* src) {
  int parts = 0;
  for (const Triangle& t : tris_)
    if (t.alive) parts = std::max(parts, partOf(t) + 1);
  std::vector<uint64_t> present(size_t(parts), 0);
  for (const Triangle& t : tris_)
    if (t.alive && partOf(t) >= 0) present[size_t(partOf(t))] |= maskOf(t);
  dest.setNum(parts);
  std::vector<uint8_t> welded(size_t(parts), 0);
  for (int p = 0; p < parts; p++) {
    welded[size_t(p)] = writeVertexesOnce(dest[p].base, present[size_t(p)] & StoreFlags, p);
    if (!welded[size_t(p)]) writeTriangles(dest[p].base, present[size_t(p)] & StoreFlags, p);
  }
  for (int p = parts - 1; p >= 0; p--) {
    if (stopped()) return;
    MeshPart& part = dest[p];
    if (!welded[size_t(p)]) Finish(part.base, ~uint64_t(0), present[size_t(p)], settings_.weld_pos_eps);
    if (part.base.hasElements()) {
      part.render.del();
      if (src && src != &dest && p < src->elms()) part.copyParams((*src)[p], false);
      continue;
    }
    dest.remove(p);
  }
}

// --- Entry points ---

MeshBase& MeshBase::simplify(const SimplifySettings& settings, MeshBase* dest) {
  MeshBase& out = dest ? *dest : *this;
  // Written as a negation so that NaN also takes the plain copy.
  if (!(settings.intensity > 0)) {
    if (&out != this) out.copy(*this);
    return out;
  }
  Simplify s(settings);
  s.add(*this, 0, nullptr);
  s.simplify();
  s.store(out, ~uint64_t(0));
  return out;
}

MeshLod& MeshLod::simplify(const SimplifySettings& settings, MeshLod* dest, CMemPtr<float> part_weights) {
  MeshLod& out = dest ? *dest : *this;
  if (!(settings.intensity > 0)) {
    if (&out != this) out.copy(*this);
    return out;
  }
  if (&out != this) out.dist2 = dist2;
  auto stopped = [&] { return settings.stop && *settings.stop; };
  Simplify s(settings, part_weights);
  if (stopped()) return out;
  for (int i = 0; i < parts.elms(); i++) {
    // The part's index goes in with its triangles, and store uses it to write them back to the
    // same slot.
    s.add(parts[i].base, i, &parts[i]);
    if (stopped()) return out;
  }
  s.simplify();
  // Up to here a stop leaves out.parts as they were; store is the first step to change them.
  if (stopped()) return out;
  s.store(out.parts, &out == this ? nullptr : &parts);
  return out;
}

Mesh& Mesh::simplify(const SimplifySettings& settings) {
  // From the last level down, so removing one does not renumber those still to visit.
  for (int i = levels() - 1; i >= 0; i--) {
    lod(i).simplify(settings);
    // Tested before the emptiness check, so no level is removed once a stop is requested.
    if (settings.stop && *settings.stop) break;
    if (lod(i).parts.elms()) continue;
    const bool last = levels() == 1;
    removeLod(i);
    if (last) break;
  }
  return *this;
}

}  // namespace OV
