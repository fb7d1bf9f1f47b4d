// MeshRender: creation from a CPU mesh (compression choice, vertex packing,
// quads split), empty buffers of a format, several meshes in one buffer pair,
// the exact copy, release, and the vertex-buffer passes (bounds, scale and
// move, bone renumbering).
#include "engine/mesh/mesh_render.h"

#include <cmath>
#include <initializer_list>
#include <cstring>

#include "engine/gpu/metal_buffer.h"
#include "engine/image/image_type.h"
#include "engine/memory/indexes.h"
#include "engine/memory/memt.h"
#include "engine/mesh/mesh_base.h"
#include "engine/mesh/vtx_layout.h"
#include "engine/render/display.h"
#include "engine/render/vtx_format.h"

namespace OV {

namespace {

constexpr int64_t MaxBytes = INT32_MAX;

// The renderer's meshlet geometry for this mesh. Nothing builds any in this
// engine yet (the meshlet draw path comes with a later part of the renderer),
// so there is nothing to retire.
void ReleaseMeshletGeometry(MeshRender&) {}

// --- Compression choice ---

// Both position bits asked: floats when a coordinate reaches 256 (or is not a
// number), 16-bit normalised when all lie within 1 + 1/1024, else half floats.
uint8_t ChoosePosition(const MeshBase& b) {
  if (!b.vtxPos || b.vtxs <= 0) return MESH_COMPRESS_POS_SNORM16;
  bool unit = true;
  for (int i = b.vtxs - 1; i >= 0; i--)
    for (int a = 0; a < 3; a++) {
      float c = std::fabs(b.vtxPos[i][a]);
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

uint8_t ChooseCompression(const MeshBase& b, uint8_t z) {
  constexpr uint8_t Pos = MESH_COMPRESS_POS_HALF | MESH_COMPRESS_POS_SNORM16;
  constexpr uint8_t UV = MESH_COMPRESS_UV_HALF | MESH_COMPRESS_UV_UNORM16;
  if ((z & Pos) == Pos) z = (z & ~Pos) | ChoosePosition(b);
  if ((z & UV) == UV) z = (z & ~UV) | ChooseUV(b);
  return z;
}

// --- Packing ---

void PackVertexes(const MeshBase& b, const VtxLayout& l, uint8_t* out) {
  const Vec* tan = l.tan >= 0 ? b.vtxTan : nullptr;
  for (int i = 0; i < b.vtxs; i++, out += l.size) {
    if (l.pos >= 0) EncodePos(l.posEnc, b.vtxPos[i], out + l.pos);
    if (l.nrm >= 0) {
      if (l.nrmPacked) {
        VecSB4 p = EncodeNrmSB(b.vtxNrm[i]);
        std::memcpy(out + l.nrm, &p, 4);
      } else {
        std::memcpy(out + l.nrm, &b.vtxNrm[i], 12);
      }
    }
    if (l.tanPacked && l.tan >= 0) {
      VecSB4 p = EncodeTanSB(tan ? &tan[i] : nullptr, b.vtxBin ? &b.vtxBin[i] : nullptr,
                             b.vtxNrm ? &b.vtxNrm[i] : nullptr);
      std::memcpy(out + l.tan, &p, 4);
    } else {
      if (l.tan >= 0) std::memcpy(out + l.tan, &b.vtxTan[i], 12);
      if (l.bin >= 0) std::memcpy(out + l.bin, &b.vtxBin[i], 12);
    }
    if (l.pos2 >= 0) EncodePos(l.posEnc, b.vtxPos2[i], out + l.pos2);
    for (int s = 0; s < 4; s++)
      if (l.uv[s] >= 0) EncodeUV(l.uvEnc, b.vtxUV[s][i], out + l.uv[s]);
    if (l.bones >= 0) {
      const VecUS4& bi = b.vtxBones[i];
      uint8_t low[4] = {uint8_t(bi.x), uint8_t(bi.y), uint8_t(bi.z), uint8_t(bi.w)};
      std::memcpy(out + l.bones, low, 4);
    }
    if (l.weights >= 0) std::memcpy(out + l.weights, &b.vtxWeights[i], 4);
    if (l.scalar >= 0) std::memcpy(out + l.scalar, &b.vtxScalar[i], 4);
    if (l.material >= 0) std::memcpy(out + l.material, &b.vtxMaterial[i], 4);
    if (l.color >= 0) std::memcpy(out + l.color, &b.vtxColor[i], 4);
  }
}

// Position, packed normal and colour (optionally material weights), positions
// as floats: the common shape, in a loop without per-component tests.
bool PackDirect(const MeshBase& b, uint64_t c, const VtxLayout& l, uint8_t* out) {
  constexpr uint64_t Base = MESH_VTX_POSITION | MESH_VTX_NORMAL | MESH_VTX_COLOR;
  if ((c != Base && c != (Base | MESH_VTX_MATERIAL)) || !l.nrmPacked || l.posEnc != VTX_FLOAT) return false;
  const bool material = c & MESH_VTX_MATERIAL;
  for (int i = 0; i < b.vtxs; i++, out += l.size) {
    std::memcpy(out, &b.vtxPos[i], 12);
    VecSB4 n = EncodeNrmSB(b.vtxNrm[i]);
    std::memcpy(out + 12, &n, 4);
    if (material) std::memcpy(out + 16, &b.vtxMaterial[i], 4);
    std::memcpy(out + l.color, &b.vtxColor[i], 4);
  }
  return true;
}

bool FitsIndexes(int64_t tris) { return tris >= 0 && tris * 3 * 4 <= MaxBytes; }

}  // namespace

int VtxOfs(uint64_t flags, uint8_t compress, uint64_t component) { return VtxLayout(flags, compress).ofs(component); }

int MeshRender::vtxOfs(uint64_t component) const { return VtxOfs(flags, compress, component); }

// --- Format ---

bool MeshRender::setFormat(uint64_t old_flags, uint8_t old_compress) {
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
  const uint64_t old_flags = flags;
  const uint8_t old_compress = compress;
  z = ChooseCompression(base, z);
  const uint64_t c = mask & base.componentMask() & MESH_GPU_VTX;
  const VtxLayout l(c, z);
  const int64_t face_tris = int64_t(base.tris) + 2 * int64_t(base.quads);
  if (int64_t(l.size) * base.vtxs > MaxBytes || !FitsIndexes(face_tris)) {
    del();
    return false;
  }
  {
    Memt<uint8_t, 65536> data;
    data.setNumDiscard(l.size * base.vtxs);
    if (!PackDirect(base, c, l, data.data())) PackVertexes(base, l, data.data());
    if (!vb.createRaw(l.size, base.vtxs, false, data.data())) {
      del();
      return false;
    }
  }
  const bool bit16 = base.vtxs <= 65536;
  {
    Memt<uint8_t, 65536> ind;
    ind.setNumDiscard(int(face_tris * 3 * (bit16 ? 2 : 4)));
    CopyFaceIndexes(ind.data(), base.triInd ? &base.triInd[0].x : nullptr, base.triInd ? base.tris : 0,
                    base.quadInd ? &base.quadInd[0].x : nullptr, base.quadInd ? base.quads : 0, bit16);
    int64_t count = (int64_t(base.triInd ? base.tris : 0) + 2 * int64_t(base.quadInd ? base.quads : 0)) * 3;
    if (!ib.create(int32_t(count), bit16, false, ind.data())) {
      del();
      return false;
    }
    tris = int32_t(count / 3);
  }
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
  if ((z & Pos) == Pos) z &= ~Pos;
  if ((z & UV) == UV) z &= ~UV;
  f &= MESH_GPU_VTX;
  const uint64_t old_flags = flags;
  const uint8_t old_compress = compress;
  const bool keep = f == flags && z == compress && vtx_count == vb.vtxNum && !vb.lockCount && vb.hasMemory();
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
    if (!m[i] || m[i] == this) continue;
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
  Mems<uint8_t> vdata, idata;
  vdata.setNumDiscard(int(out.size * vtx_total));
  idata.setNumDiscard(int(tri_total * 3 * (bit16 ? 2 : 4)));
  int64_t vbase = 0, ipos = 0;
  for (int i = 0; i < n; i++) {
    MeshRender* s = const_cast<MeshRender*>(m[i]);
    if (!s || s == this) continue;
    const int32_t vn = s->vb.vtxNum, in = s->ib.indNum / 3 * 3;
    const uint8_t* src_v = vn ? static_cast<const uint8_t*>(s->vb.lockInPlace()) : nullptr;
    const uint8_t* src_i = in ? static_cast<const uint8_t*>(s->ib.lockInPlace()) : nullptr;
    if ((vn && !src_v) || (in && !src_i)) {
      if (src_v) s->vb.unlock();
      if (src_i) s->ib.unlock();
      del();
      return false;
    }
    for (int32_t k = 0; k < in; k++) {
      int64_t v = (s->ib.bit16 ? reinterpret_cast<const uint16_t*>(src_i)[k] : reinterpret_cast<const uint32_t*>(src_i)[k]) + vbase;
      if (bit16) reinterpret_cast<uint16_t*>(idata.data())[ipos++] = uint16_t(v);
      else reinterpret_cast<uint32_t*>(idata.data())[ipos++] = uint32_t(v);
    }
    uint8_t* dst = vdata.data() + vbase * out.size;
    if (s->flags == c && s->compress == z && s->vb.vtxSize == out.size) {
      if (vn) std::memcpy(dst, src_v, size_t(vn) * size_t(out.size));
    } else {
      const VtxLayout in_l(s->flags, s->compress);
      const bool fits = in_l.size <= s->vb.vtxSize;  // never decode past a vertex
      for (int32_t k = 0; k < vn; k++) {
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
  if (hasMeshlets()) {
    linkMeshletBuffers();
    meshletsChanged();
  }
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
  box.zero();
  if (l.pos < 0 || vb.vtxNum <= 0 || l.pos + (l.posEnc == VTX_FLOAT ? 12 : 8) > vb.vtxSize) return false;
  const uint8_t* v = static_cast<const uint8_t*>(vb.lockInPlace());
  if (!v) return false;
  for (int i = 0; i < vb.vtxNum; i++) {
    Vec p = DecodePos(l.posEnc, v + size_t(i) * size_t(vb.vtxSize) + l.pos);
    if (i) box.includeUnordered(p);
    else box.min = box.max = p;
  }
  vb.unlock();
  return true;
}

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
      uint16_t to = b - 1 < n ? uint16_t(map[b - 1]) : 0xFFFF;
      slot[s] = b - 1 < n && to < 255 ? uint8_t(to + 1) : 0;
    }
    if (l.weights >= 0) {
      VecB4 weights;
      std::memcpy(&weights, vtx + l.weights, 4);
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
  revision = revision + 1 ? revision + 1 : 1;
  validatedRevision = 0;
  valid = 0;
  bonesUsed = 0;
}

void MeshRender::linkMeshletBuffers() {
  uint32_t unused;
  MetalBufferSerial(vb.buffer, vbSerial, unused);
  MetalBufferSerial(ib.buffer, ibSerial, unused);
  serialWords[0] = serialWords[1] = 0;
}

void MeshRender::delMeshlets() {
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
  meshletsChanged();
}

// The payload's checks come with the meshlet draw path; until then a payload
// that read in full counts as valid.
bool MeshRender::validateMeshlets() {
  if (validatedRevision == revision) return valid;
  validatedRevision = revision;
  valid = hasMeshlets();
  return valid;
}

}  // namespace OV
