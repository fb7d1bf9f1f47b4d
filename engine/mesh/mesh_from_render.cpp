// A CPU mesh decoded from a GPU mesh: its vertexes (every stored component the
// mask asks for) and its triangles.
#include <cstring>

#include "engine/mesh/mesh_base.h"
#include "engine/mesh/mesh_render.h"
#include "engine/mesh/vtx_layout.h"

namespace OV {

namespace {

// A mesh with no stored vertexes is a success that leaves the CPU side without vertexes, so
// FacesFromRender still runs after it. False means a stride too small for the layout or a failed
// lock.
bool VertexesFromRender(MeshBase& b, MeshRender& r, uint64_t mask) {
  b.exclude(MESH_VTX_ALL);
  if (r.vb.vtxNum <= 0) return true;
  const VtxLayout l(r.flags, r.compress);
  if (l.size > r.vb.vtxSize) return false;  // the records would be read past their end
  const uint8_t* v = static_cast<const uint8_t*>(r.vb.lockInPlace());
  if (!v) return false;
  // The count is set before include, because the loop writes this many entries into each array
  // that include makes.
  b.vtxs = r.vb.vtxNum;
  b.include(r.flags & mask & MESH_VTX_ALL);
  for (int i = 0; i < b.vtxs; i++) {
    VtxValues o;
    DecodeVtx(l, v + size_t(i) * size_t(r.vb.vtxSize), o);
    // An array stays null when its component is not stored or the mask left it out, and that value
    // is then dropped.
    if (b.vtxPos) b.vtxPos[i] = o.pos;
    if (b.vtxPos2) b.vtxPos2[i] = o.pos2;
    if (b.vtxNrm) b.vtxNrm[i] = o.nrm;
    if (b.vtxTan) b.vtxTan[i] = o.tan;
    if (b.vtxBin) b.vtxBin[i] = o.bin;
    for (int s = 0; s < 4; s++)
      if (b.vtxUV[s]) b.vtxUV[s][i] = o.uv[s];
    if (b.vtxBones) b.vtxBones[i] = {o.bones[0], o.bones[1], o.bones[2], o.bones[3]};
    if (b.vtxWeights) std::memcpy(&b.vtxWeights[i], o.weights, 4);
    if (b.vtxScalar) b.vtxScalar[i] = o.scalar;
    if (b.vtxMaterial) std::memcpy(&b.vtxMaterial[i], o.material, 4);
    if (b.vtxColor) b.vtxColor[i] = o.color;
  }
  r.vb.unlock();
  return true;
}

bool FacesFromRender(MeshBase& b, MeshRender& r) {
  b.exclude(MESH_TRI_ALL | MESH_QUAD_ALL | MESH_EDGE_ADJ_FACE);
  // Fewer than three indexes make no triangle and count as success. Leftovers are dropped too: 8
  // indexes give 2 triangles.
  if (r.ib.indNum <= 2) return true;
  const uint8_t* ind = static_cast<const uint8_t*>(r.ib.lockInPlace());
  if (!ind) return false;
  b.tris = r.ib.indNum / 3;
  b.include(MESH_TRI_INDEX);
  // The triangles are filled as one flat run of ints. 16-bit indexes widen as unsigned, so 65535
  // stays 65535 and does not become -1.
  int* out = &b.triInd[0].x;
  for (int i = 0; i < b.tris * 3; i++)
    out[i] = r.ib.bit16 ? reinterpret_cast<const uint16_t*>(ind)[i] : reinterpret_cast<const int32_t*>(ind)[i];
  r.ib.unlock();
  return true;
}

}  // namespace

MeshBase& MeshBase::createFromRender(const MeshRender& render, uint64_t mask) {
  del();
  MeshRender& r = const_cast<MeshRender&>(render);  // mapping a buffer counts a lock
  if (VertexesFromRender(*this, r, mask)) FacesFromRender(*this, r);
  return *this;
}

}  // namespace OV
