// MeshRender: creation from a CPU mesh (compression choice, vertex packing,
// quads split), empty buffers of a format, several meshes in one buffer pair,
// the exact copy, release, and the vertex-buffer passes (bounds, scale and
// move, bone renumbering).
#include "engine/mesh/mesh_render.h"

#include <cmath>
#include <initializer_list>
#include <cstring>

#include "engine/gpu/metal_buffer.h"
#include "engine/gpu/metal_meshlet_geom.h"
#include "engine/image/image_type.h"
#include "engine/memory/indexes.h"
#include "engine/memory/memt.h"
#include "engine/mesh/mesh_base.h"
#include "engine/mesh/vtx_layout.h"
#include "engine/render/display.h"
#include "engine/render/vtx_format.h"

namespace OV {

namespace {

// Fills and edits the vertex and index buffers a mesh is drawn from. The create overloads pack a
// CPU mesh straight into locked buffers, make storage without contents, join several render
// meshes, or copy one exactly. The byte layout of a vertex follows from flags and compress through
// VtxLayout, so the later passes rebuild it from those two fields, which must therefore always
// match the buffer. Creation sets them after the buffers exist, and a create that fails ends in
// del(), leaving no half-built mesh. Changes to meshlets or their buffers go through the
// bookkeeping at the end.
constexpr int64_t MaxBytes = INT32_MAX;

// The backend's meshlet geometry for this mesh (none is built without mesh
// shading; the release is counted).
void ReleaseMeshletGeometry(MeshRender& r) { MetalReleaseMeshletGeom(&r); }

// --- Compression choice ---

// Both position bits asked: floats when a coordinate reaches 256 (or is not a
// number), 16-bit normalised when all lie within 1 + 1/1024, else half floats.
uint8_t ChoosePosition(const MeshBase& b) {
  // With nothing to measure the smallest form is taken.
  if (!b.vtxPos || b.vtxs <= 0) return MESH_COMPRESS_POS_SNORM16;
  bool unit = true;
  for (int i = b.vtxs - 1; i >= 0; i--)
    for (int a = 0; a < 3; a++) {
      float c = std::fabs(b.vtxPos[i][a]);
      // Neither bit set means floats, and one such coordinate settles it. For example, a largest
      // coordinate of 1.0005 still gives the normalised form, 1.5 gives half floats and 300 gives
      // floats.
      if (!(c < 256)) return 0;
      if (!(c < 1.0009765625f)) unit = false;
    }
  return unit ? MESH_COMPRESS_POS_SNORM16 : MESH_COMPRESS_POS_HALF;
}

uint8_t ChooseUV(const MeshBase& b) {
  const Vec2* uv = b.vtxUV[0];
  if (!uv || b.vtxs <= 0) return MESH_COMPRESS_UV_UNORM16;
  bool unit = true;
  for (int i = b.vtxs - 1; i >= 0; i--)
    for (float c : {uv[i].x, uv[i].y}) {
      if (!(std::fabs(c) < 256)) return 0;
      if (!(c >= -1.0f / 4096 && c <= 1 + 1.0f / 4096)) unit = false;
    }
  return unit ? MESH_COMPRESS_UV_UNORM16 : MESH_COMPRESS_UV_HALF;
}

// Only a pair with both bits set is a request to choose. A single bit, or none, is a fixed demand
// and passes through without looking at the mesh.
uint8_t ChooseCompression(const MeshBase& b, uint8_t z) {
  constexpr uint8_t Pos = MESH_COMPRESS_POS_HALF | MESH_COMPRESS_POS_SNORM16;
  constexpr uint8_t UV = MESH_COMPRESS_UV_HALF | MESH_COMPRESS_UV_UNORM16;
  if ((z & Pos) == Pos) z = (z & ~Pos) | ChoosePosition(b);
  if ((z & UV) == UV) z = (z & ~UV) | ChooseUV(b);
  return z;
}

// --- Packing ---

// Floats are copied here rather than through the encoders, which stay for the packed forms.
inline void PutPos(uint8_t enc, const Vec& p, uint8_t* d) {
  if (enc == VTX_FLOAT) std::memcpy(d, &p, 12);
  else EncodePos(enc, p, d);
}
inline void PutUV(uint8_t enc, const Vec2& uv, uint8_t* d) {
  if (enc == VTX_FLOAT) std::memcpy(d, &uv, 8);
  else EncodeUV(enc, uv, d);
}

// Every field is read into a local first: stores through the byte pointer may
// alias anything, and would make the compiler reload the layout and the arrays
// for every component of every vertex.
void PackVertexes(const MeshBase& b, const VtxLayout& l, uint8_t* out) {
  const int size = l.size, n = b.vtxs;
  const int o_pos = l.pos, o_nrm = l.nrm, o_tan = l.tan, o_bin = l.bin, o_pos2 = l.pos2;
  const int o_bones = l.bones, o_weights = l.weights, o_scalar = l.scalar, o_mtrl = l.material, o_color = l.color;
  const uint8_t pos_enc = l.posEnc, uv_enc = l.uvEnc;
  const bool nrm_packed = l.nrmPacked, tan_packed = l.tanPacked && o_tan >= 0;
  const Vec *pos = b.vtxPos, *pos2 = b.vtxPos2, *nrm = b.vtxNrm, *bin = b.vtxBin;
  const Vec* tan = o_tan >= 0 ? b.vtxTan : nullptr;
  const VecUS4* bones = b.vtxBones;
  const VecB4 *weights = b.vtxWeights, *mtrl = b.vtxMaterial;
  const float* scalar = b.vtxScalar;
  const Color* color = b.vtxColor;
  int uv_count = 0, o_uv[4];
  const Vec2* uv[4];
  // Gathers the sets that the layout holds, so the vertex loop needs no test per set; with sets 0
  // and 2 present, uv_count is 2 and set 2 sits in entry 1.
  for (int s = 0; s < 4; s++)
    if (l.uv[s] >= 0) o_uv[uv_count] = l.uv[s], uv[uv_count++] = b.vtxUV[s];
  // An offset below zero marks a component the vertex lacks. The caller builds the layout from
  // components the mesh has, so an offset of zero or more also means that the source array exists.
  for (int i = 0; i < n; i++, out += size) {
    if (o_pos >= 0) PutPos(pos_enc, pos[i], out + o_pos);
    if (o_nrm >= 0) {
      if (nrm_packed) {
        VecSB4 p = EncodeNrmSB(nrm[i]);
        std::memcpy(out + o_nrm, &p, 4);
      } else {
        std::memcpy(out + o_nrm, &nrm[i], 12);
      }
    }
    // In the packed form the binormal goes into the encoder together with the tangent, so it gets
    // no field of its own here; an array that is absent is passed as null.
    if (tan_packed) {
      VecSB4 p = EncodeTanSB(tan ? &tan[i] : nullptr, bin ? &bin[i] : nullptr, nrm ? &nrm[i] : nullptr);
      std::memcpy(out + o_tan, &p, 4);
    } else {
      if (o_tan >= 0) std::memcpy(out + o_tan, &tan[i], 12);
      if (o_bin >= 0) std::memcpy(out + o_bin, &bin[i], 12);
    }
    if (o_pos2 >= 0) PutPos(pos_enc, pos2[i], out + o_pos2);
    for (int s = 0; s < uv_count; s++) PutUV(uv_enc, uv[s][i], out + o_uv[s]);
    if (o_bones >= 0) {
      // The vertex has one byte per bone, so only the low 8 bits of each 16-bit number are stored.
      const VecUS4 bi = bones[i];
      const uint8_t low[4] = {uint8_t(bi.x), uint8_t(bi.y), uint8_t(bi.z), uint8_t(bi.w)};
      std::memcpy(out + o_bones, low, 4);
    }
    if (o_weights >= 0) std::memcpy(out + o_weights, &weights[i], 4);
    if (o_scalar >= 0) std::memcpy(out + o_scalar, &scalar[i], 4);
    if (o_mtrl >= 0) std::memcpy(out + o_mtrl, &mtrl[i], 4);
    if (o_color >= 0) std::memcpy(out + o_color, &color[i], 4);
  }
}

// Position as floats, packed normal and colour, optionally UV set 0 as floats
// and material weights: the common shapes, in loops without per-component tests.
template <bool UV, bool MTRL>
void PackDirectLoop(const MeshBase& b, const VtxLayout& l, uint8_t* out) {
  const int size = l.size, n = b.vtxs, o_uv = l.uv[0], o_mtrl = l.material, o_color = l.color;
  const Vec *pos = b.vtxPos, *nrm = b.vtxNrm;
  const Vec2* uv = b.vtxUV[0];
  const VecB4* mtrl = b.vtxMaterial;
  const Color* color = b.vtxColor;
  for (int i = 0; i < n; i++, out += size) {
    // Offsets 0 and 12 are fixed: PackDirect lets in only float positions, which take 12 bytes,
    // followed by a packed normal. The other offsets still come from the layout.
    std::memcpy(out, &pos[i], 12);
    const VecSB4 p = EncodeNrmSB(nrm[i]);
    std::memcpy(out + 12, &p, 4);
    if constexpr (UV) std::memcpy(out + o_uv, &uv[i], 8);
    if constexpr (MTRL) std::memcpy(out + o_mtrl, &mtrl[i], 4);
    std::memcpy(out + o_color, &color[i], 4);
  }
}

// Tries the fast loops and returns false, with nothing written, when the vertex has another shape;
// the caller then uses PackVertexes. Position, normal and colour must all be there, and UV set 0
// and material weights are the only extras allowed.
bool PackDirect(const MeshBase& b, uint64_t c, const VtxLayout& l, uint8_t* out) {
  constexpr uint64_t Base = MESH_VTX_POSITION | MESH_VTX_NORMAL | MESH_VTX_COLOR;
  const uint64_t extra = c & ~Base;
  if ((c & Base) != Base || (extra & ~(MESH_VTX_UV0 | MESH_VTX_MATERIAL)) || !l.nrmPacked ||
      l.posEnc != VTX_FLOAT || ((extra & MESH_VTX_UV0) && l.uvEnc != VTX_FLOAT))
    return false;
  // The two tests are made once per mesh and become template arguments, which keeps them out of
  // the vertex loop.
  const bool uv = extra & MESH_VTX_UV0, mtrl = extra & MESH_VTX_MATERIAL;
  if (uv && mtrl) PackDirectLoop<true, true>(b, l, out);
  else if (uv) PackDirectLoop<true, false>(b, l, out);
  else if (mtrl) PackDirectLoop<false, true>(b, l, out);
  else PackDirectLoop<false, false>(b, l, out);
  return true;
}

// Counts 4 bytes per index even where 16-bit indexes will be used, so the limit is 178956970
// triangles either way. It also keeps the triangle count times 3 within an int32.
bool FitsIndexes(int64_t tris) { return tris >= 0 && tris * 3 * 4 <= MaxBytes; }

}  // namespace

int VtxOfs(uint64_t flags, uint8_t compress, uint64_t component) { return VtxLayout(flags, compress).ofs(component); }

int MeshRender::vtxOfs(uint64_t component) const { return VtxOfs(flags, compress, component); }

// --- Format ---

bool MeshRender::setFormat(uint64_t old_flags, uint8_t old_compress) {
  // The format is kept only if neither field has changed. A missing format is accepted as long as
  // the display has not been created, since none can be fetched then.
  if (flags == old_flags && compress == old_compress && (format || !D.created())) return true;
  if (!D.created()) {
    format = nullptr;  // a format of the old layout would describe other bytes
    return true;
  }
  format = GetVtxFormat(VtxFormatKey{flags, compress});
  return format != nullptr;
}

// --- Create from a CPU mesh ---

bool MeshRender::create(const MeshBase& base, uint64_t mask, uint8_t z) {
  // Kept because flags and compress are overwritten before setFormat, which compares old with new
  // to see whether the format still fits.
  const uint64_t old_flags = flags;
  const uint8_t old_compress = compress;
  z = ChooseCompression(base, z);
  // A component is stored only if the caller asks for it, the mesh has it and the GPU vertex can
  // carry it.
  const uint64_t c = mask & base.componentMask() & MESH_GPU_VTX;
  const VtxLayout l(c, z);
  // Widened to 64 bits before the sum, so the size checks below see the true count and not a
  // wrapped one.
  const int64_t face_tris = int64_t(base.tris) + 2 * int64_t(base.quads);
  if (int64_t(l.size) * base.vtxs > MaxBytes || !FitsIndexes(face_tris)) {
    del();
    return false;
  }
  // Packed and indexed straight into the new buffers: no copy of the mesh in between.
  uint8_t* out = nullptr;
  // An empty mesh is valid: its buffer is not locked and out stays null. A null pointer counts as
  // failure only when there are bytes to write.
  if (!vb.createRaw(l.size, base.vtxs, false) ||
      (base.vtxs && l.size && !(out = static_cast<uint8_t*>(vb.lock(LOCK_WRITE))))) {
    del();
    return false;
  }
  if (out) {
    if (!PackDirect(base, c, l, out)) PackVertexes(base, l, out);
    vb.unlock();
  }
  // With 65536 vertices the highest index is 65535, which still fits 16 bits.
  const bool bit16 = base.vtxs <= 65536;
  // Faces without an index array add nothing to the index buffer.
  const int tri_count = base.triInd ? base.tris : 0, quad_count = base.quadInd ? base.quads : 0;
  // Each quad counts as two triangles: 10 triangles and 4 quads give 54 indexes, and tris becomes
  // 18.
  const int64_t count = (int64_t(tri_count) + 2 * int64_t(quad_count)) * 3;
  void* ind = nullptr;
  if (!ib.create(int32_t(count), bit16, false) || (count && !(ind = ib.lock(LOCK_WRITE)))) {
    del();
    return false;
  }
  if (ind) {
    CopyFaceIndexes(ind, tri_count ? &base.triInd[0].x : nullptr, tri_count, quad_count ? &base.quadInd[0].x : nullptr,
                    quad_count, bit16);
    ib.unlock();
  }
  tris = int32_t(count / 3);
  compress = z;
  flags = c;
  if (setFormat(old_flags, old_compress)) return true;
  del();
  return false;
}

// --- Empty buffers of a format ---

bool MeshRender::create(int vtx_count, int tri_count, uint64_t f, uint8_t z) {
  constexpr uint8_t Pos = MESH_COMPRESS_POS_HALF | MESH_COMPRESS_POS_SNORM16;
  constexpr uint8_t UV = MESH_COMPRESS_UV_HALF | MESH_COMPRESS_UV_UNORM16;
  // There is no mesh to measure here, so a request to choose falls back to floats.
  if ((z & Pos) == Pos) z &= ~Pos;
  if ((z & UV) == UV) z &= ~UV;
  f &= MESH_GPU_VTX;
  const uint64_t old_flags = flags;
  const uint8_t old_compress = compress;
  // The vertex buffer is reused when layout and count are unchanged, it is not locked and it has
  // memory; its old contents then remain. This has to be worked out before flags and compress are
  // overwritten. The index buffer is made anew in either case.
  const bool keep = f == flags && z == compress && vtx_count == vb.vtxNum && !vb.lockCount && vb.hasMemory();
  // FitsIndexes comes first so that tri_count * 3 below cannot overflow.
  if (!FitsIndexes(tri_count) || (!keep && !vb.create(vtx_count, f, z, false)) ||
      !ib.create(tri_count * 3, vtx_count <= 65536, false)) {
    del();
    return false;
  }
  flags = f;
  compress = z;
  tris = tri_count;
  if (setFormat(old_flags, old_compress)) return true;
  del();
  return false;
}

// --- Several meshes in one buffer pair ---

namespace {

// Both bits of a pair asked: narrowed by the sources, walked from the last;
// strong is the bit that wins when both remain.
uint8_t NarrowPair(uint8_t z, uint8_t pair, uint8_t strong, const MeshRender* const* m, int n) {
  // Picks a form that no source exceeds. One float source clears both bits; a mix of half and
  // normalised sources clears the strong bit and leaves half; if all are normalised both bits
  // survive the walk, and the line after it drops the weaker one.
  if ((z & pair) != pair) return z;
  for (int i = n - 1; i >= 0; i--) {
    if (!m[i]) continue;
    if (!(m[i]->compress & pair)) z &= ~pair;
    else if (!(m[i]->compress & strong)) z &= ~strong;
  }
  if ((z & pair) == pair) z &= ~(pair & ~strong);
  return z;
}

}  // namespace

bool MeshRender::create(const MeshRender* const* m, int n, uint64_t mask, uint8_t z) {
  z = NarrowPair(z, MESH_COMPRESS_POS_HALF | MESH_COMPRESS_POS_SNORM16, MESH_COMPRESS_POS_SNORM16, m, n);
  z = NarrowPair(z, MESH_COMPRESS_UV_HALF | MESH_COMPRESS_UV_UNORM16, MESH_COMPRESS_UV_UNORM16, m, n);
  uint64_t all = 0;
  int64_t vtx_total = 0, tri_total = 0;
  for (int i = 0; i < n; i++) {
    // The target itself is skipped, as its buffers are about to be replaced. The copying loop
    // below must skip the same entries, or the totals would not match what is written.
    if (!m[i] || m[i] == this) continue;
    // The union of the sources: a component that only one of them has is still stored for all
    // vertices.
    all |= m[i]->flags;
    vtx_total += m[i]->vb.vtxNum;
    tri_total += m[i]->ib.indNum / 3;
  }
  const uint64_t c = mask & all & MESH_GPU_VTX;
  const VtxLayout out(c, z);
  if (vtx_total > INT32_MAX || int64_t(out.size) * vtx_total > MaxBytes || !FitsIndexes(tri_total)) {
    del();
    return false;
  }
  const bool bit16 = vtx_total <= 65536;
  // Everything is gathered in CPU memory first, and this mesh's own buffers are replaced only once
  // all sources have been read.
  Mems<uint8_t> vdata, idata;
  vdata.setNumDiscard(int(out.size * vtx_total));
  idata.setNumDiscard(int(tri_total * 3 * (bit16 ? 2 : 4)));
  int64_t vbase = 0, ipos = 0;
  for (int i = 0; i < n; i++) {
    MeshRender* s = const_cast<MeshRender*>(m[i]);
    if (!s || s == this) continue;
    // Rounded down to whole triangles, as in the total above: 10 indexes count as 9.
    const int32_t vn = s->vb.vtxNum, in = s->ib.indNum / 3 * 3;
    const uint8_t* src_v = vn ? static_cast<const uint8_t*>(s->vb.lockInPlace()) : nullptr;
    const uint8_t* src_i = in ? static_cast<const uint8_t*>(s->ib.lockInPlace()) : nullptr;
    // One lock may have succeeded where the other failed, so each is released on its own before
    // giving up.
    if ((vn && !src_v) || (in && !src_i)) {
      if (src_v) s->vb.unlock();
      if (src_i) s->ib.unlock();
      del();
      return false;
    }
    for (int32_t k = 0; k < in; k++) {
      // Indexes shift by the vertices already written: after a first mesh of 100 vertices, index 5
      // of the second becomes 105. The source's index width is read per mesh and may differ from
      // the output's.
      int64_t v = (s->ib.bit16 ? reinterpret_cast<const uint16_t*>(src_i)[k] : reinterpret_cast<const uint32_t*>(src_i)[k]) + vbase;
      if (bit16) reinterpret_cast<uint16_t*>(idata.data())[ipos++] = uint16_t(v);
      else reinterpret_cast<uint32_t*>(idata.data())[ipos++] = uint32_t(v);
    }
    uint8_t* dst = vdata.data() + vbase * out.size;
    // With the same components, encoding and stride the bytes can be copied as they stand;
    // otherwise each vertex is decoded and encoded again.
    if (s->flags == c && s->compress == z && s->vb.vtxSize == out.size) {
      if (vn) std::memcpy(dst, src_v, size_t(vn) * size_t(out.size));
    } else {
      const VtxLayout in_l(s->flags, s->compress);
      const bool fits = in_l.size <= s->vb.vtxSize;  // never decode past a vertex
      for (int32_t k = 0; k < vn; k++) {
        // Fresh for each vertex, so a component the source lacks gets the default value and not
        // the one left by the vertex before.
        VtxValues values;
        if (fits) DecodeVtx(in_l, src_v + size_t(k) * size_t(s->vb.vtxSize), values);
        EncodeVtx(out, values, dst + size_t(k) * size_t(out.size));
      }
    }
    if (src_v) s->vb.unlock();
    if (src_i) s->ib.unlock();
    vbase += vn;
  }
  const uint64_t old_flags = flags;
  const uint8_t old_compress = compress;
  if (!vb.createRaw(out.size, int32_t(vtx_total), false, vdata.data()) ||
      !ib.create(int32_t(tri_total * 3), bit16, false, idata.data())) {
    del();
    return false;
  }
  flags = c;
  compress = z;
  tris = int32_t(tri_total);
  if (setFormat(old_flags, old_compress)) return true;
  del();
  return false;
}

// --- Exact copy ---

bool MeshRender::create(const MeshRender& src_c) {
  // Needed before del(), which would otherwise destroy the source.
  if (&src_c == this) return true;
  MeshRender& src = const_cast<MeshRender&>(src_c);  // reading a buffer locks it
  del();
  if (!vb.create(src.vb) || !ib.create(src.ib)) {
    del();
    return false;
  }
  compress = src.compress;
  tris = src.tris;
  flags = src.flags;
  // Copies raw bytes, so it suits only element types that may be copied that way. An empty array
  // skips memcpy, as its data pointer may be null.
  auto copy = [](auto& to, const auto& from) {
    to.setNumDiscard(from.elms());
    if (from.elms()) std::memcpy(to.data(), from.data(), size_t(from.elms()) * sizeof(from[0]));
  };
  copy(meshlets, src.meshlets);
  copy(meshletVertexes, src.meshletVertexes);
  copy(meshletTriangles, src.meshletTriangles);
  copy(bonePalette, src.bonePalette);
  copy(groups, src.groups);
  copy(groupMeshlets, src.groupMeshlets);
  lodLevels = src.lodLevels;
  skinned = src.skinned;
  // The copy has buffers of its own, so their serials are looked up afresh instead of being taken
  // from the source.
  if (hasMeshlets()) {
    linkMeshletBuffers();
    meshletsChanged();
  }
  // flags and compress equal the source's, so its format describes these bytes too and setFormat
  // is not needed.
  format = src.format;
  return true;
}

// --- Release ---

void MeshRender::del() {
  NoOp();
  ReleaseMeshletGeometry(*this);
  vb.del();
  ib.del();
  delMeshlets();
  compress = 0;
  tris = 0;
  flags = 0;
  format = nullptr;
}

// --- Vertex-buffer passes ---

bool MeshRender::getBox(Box& box) {
  const VtxLayout l(flags, compress);
  // Cleared before any check, so a caller that gets false also gets a zero box.
  box.zero();
  // A float position takes 12 bytes and the 16-bit forms 8; it must end within the stride, or the
  // last vertex would be read past the buffer.
  if (l.pos < 0 || vb.vtxNum <= 0 || l.pos + (l.posEnc == VTX_FLOAT ? 12 : 8) > vb.vtxSize) return false;
  const uint8_t* v = static_cast<const uint8_t*>(vb.lockInPlace());
  if (!v) return false;
  for (int i = 0; i < vb.vtxNum; i++) {
    Vec p = DecodePos(l.posEnc, v + size_t(i) * size_t(vb.vtxSize) + l.pos);
    // The first vertex sets both corners; growing the zeroed box instead would always take in the
    // origin.
    if (i) box.includeUnordered(p);
    else box.min = box.max = p;
  }
  vb.unlock();
  return true;
}

// Changes the stored positions in place, the second position as well as the first. Each is
// decoded, transformed and encoded again in the form it had, so larger coordinates do not bring
// about a wider encoding.
void MeshRender::scaleMove(const Vec& scale, const Vec& move) {
  const VtxLayout l(flags, compress);
  if ((l.pos < 0 && l.pos2 < 0) || vb.vtxNum <= 0 || l.size > vb.vtxSize) return;
  uint8_t* v = static_cast<uint8_t*>(vb.lock(LOCK_READ_WRITE));
  if (!v) return;
  for (int i = 0; i < vb.vtxNum; i++)
    for (int o : {l.pos, l.pos2}) {
      if (o < 0) continue;
      uint8_t* at = v + size_t(i) * size_t(vb.vtxSize) + o;
      EncodePos(l.posEnc, DecodePos(l.posEnc, at) * scale + move, at);  // 16-bit values clamp to -1..1
    }
  vb.unlock();
}

// Stored bone numbers are one higher than the map's index, and 0 means no bone. With the map {2,
// 0}, a stored 1 becomes 3, a stored 2 becomes 1, and a stored 5 lies outside the map and becomes
// 0.
MeshRender& MeshRender::remapBones(CMemPtr<int16_t> map) {
  const VtxLayout l(flags, compress);
  if (l.bones < 0 || vb.vtxNum <= 0 || l.size > vb.vtxSize) return *this;
  uint8_t* v = static_cast<uint8_t*>(vb.lock(LOCK_READ_WRITE));
  if (!v) return *this;
  const int n = map.count();
  for (int i = 0; i < vb.vtxNum; i++) {
    uint8_t* vtx = v + size_t(i) * size_t(vb.vtxSize);
    VecB4 bones;
    std::memcpy(&bones, vtx + l.bones, 4);
    uint8_t* slot = &bones.x;
    for (int s = 3; s >= 0; s--) {
      int b = slot[s];
      if (!b) continue;
      // The unsigned cast turns a negative entry into a large number, so one test against 255
      // drops both negative targets and those that would not fit a byte after adding 1.
      uint16_t to = b - 1 < n ? uint16_t(map[b - 1]) : 0xFFFF;
      slot[s] = b - 1 < n && to < 255 ? uint8_t(to + 1) : 0;
    }
    if (l.weights >= 0) {
      VecB4 weights;
      std::memcpy(&weights, vtx + l.weights, 4);
      // Two slots may name the same bone after renumbering. The merge works on bones and weights
      // together, so the bones are written back only after it.
      MtrlBlendMerge(bones, weights);
      std::memcpy(vtx + l.weights, &weights, 4);
    }
    std::memcpy(vtx + l.bones, &bones, 4);
  }
  vb.unlock();
  return *this;
}

// --- Meshlet bookkeeping ---

void MeshRender::meshletsChanged() {
  // When the increment gives 0, 1 is taken instead, so 0 is never a current revision and the
  // cleared validatedRevision cannot match one.
  revision = revision + 1 ? revision + 1 : 1;
  validatedRevision = 0;
  valid = 0;
  bonesUsed = 0;
}

// Notes which buffers the meshlets belong to, so it must run after both buffers are in place.
void MeshRender::linkMeshletBuffers() {
  uint32_t unused;
  MetalBufferSerial(vb.buffer, vbSerial, unused);
  MetalBufferSerial(ib.buffer, ibSerial, unused);
  serialWords[0] = serialWords[1] = 0;
}

void MeshRender::delMeshlets() {
  // Has to come before the arrays are emptied, while it can still be seen that there were
  // meshlets.
  if (hasMeshlets()) ReleaseMeshletGeometry(*this);
  meshlets.del();
  meshletVertexes.del();
  meshletTriangles.del();
  bonePalette.del();
  groups.del();
  groupMeshlets.del();
  quantVertexes.del();
  skinVertexes.del();
  for (float* a : {posOffset, posScale}) std::memset(a, 0, 16);
  for (float* a : {uvOffset, uvScale}) std::memset(a, 0, 8);
  lodLevels = skinned = 0;
  vbSerial = ibSerial = 0;
  serialWords[0] = serialWords[1] = 0;
  quantStreamPos = skinStreamPos = 0;
  source.clear();
  // Counts as a change too, so nothing validated for the old meshlets still matches.
  meshletsChanged();
}

}  // namespace OV
