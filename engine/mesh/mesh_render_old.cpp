// "MSHR" bodies of versions 0..7: their headers, and the conversions that
// bring their vertex data to the current form (colour byte order, bone
// weights, biased packed normals, bone maps). Versions 0 and 1 store the raw
// buffers inside their own header and are re-created from a CPU mesh with
// packed normals and tangents.
#include <cmath>
#include <cstring>

#include "engine/file/file.h"
#include "engine/mesh/mesh_base.h"
#include "engine/mesh/mesh_render.h"
#include "engine/image/image_type.h"
#include "engine/mesh/vtx_layout.h"

namespace OV {

namespace {

constexpr int64_t MaxBytes = INT32_MAX;
constexpr int32_t MaxBoneMaps = 8012998;
constexpr int BoneMapBytes = 268;  // 256-byte table, i32 vertex count, 8 bytes not used
constexpr uint8_t PackedCompress = MESH_COMPRESS_NORMAL | MESH_COMPRESS_TANGENT;

// The 32-bit component masks of the old bodies, bit by bit.
uint64_t OldFlags(uint32_t old) {
  static constexpr uint64_t Low[9] = {0x1, 0x2, 0x4, 0x8, 0x20, 0x40, 0x800, 0x1000, 0x2000};
  static constexpr uint64_t High[5] = {0x400, 0x10, 0x200, 0x4000, 0x80};  // bits 27..31
  uint64_t flags = 0;
  for (int b = 0; b < 32; b++) {
    if (!(old >> b & 1)) continue;
    flags |= b < 9 ? Low[b] : b <= 26 ? uint64_t(1) << (b + 6) : High[b - 27];
  }
  return flags;
}

struct Conversion {
  bool unbias = false, remap = false, colors = false, weights = false;
};

// Bone maps: consecutive vertex runs whose bone bytes are looked up in a table.
struct BoneMaps {
  Mems<uint8_t> bytes;
  int count = 0;

  bool read(File& f, int32_t n) {
    if (n < 0 || n > MaxBoneMaps || int64_t(n) * BoneMapBytes > f.left()) return false;
    count = n;
    bytes.setNumDiscard(n * BoneMapBytes);
    return !n || f.get(bytes.data(), n * BoneMapBytes);
  }
  // Stops at the last vertex, whatever the maps count.
  void apply(uint8_t* v, const VtxLayout& l, int stride, int vtxs) const {
    if (l.bones < 0) return;
    int at = 0;
    for (int m = 0; m < count && at < vtxs; m++) {
      const uint8_t* map = bytes.data() + m * BoneMapBytes;
      int32_t run;
      std::memcpy(&run, map + 256, 4);
      for (int i = 0; i < run && at < vtxs; i++, at++)
        for (int s = 0; s < 4; s++) {
          uint8_t& b = v[size_t(at) * size_t(stride) + l.bones + s];
          b = map[b];
        }
    }
  }
};

void Convert(uint8_t* v, const VtxLayout& l, int stride, int vtxs, const Conversion& c, const BoneMaps& maps) {
  if (c.remap) maps.apply(v, l, stride, vtxs);
  for (int i = 0; i < vtxs; i++) {
    uint8_t* vtx = v + size_t(i) * size_t(stride);
    if (c.unbias) {
      if (l.nrm >= 0 && l.nrmPacked)
        for (int k = 0; k < 4; k++) vtx[l.nrm + k] ^= 0x80;
      if (l.tan >= 0 && l.tanPacked)
        for (int k = 0; k < 4; k++) vtx[l.tan + k] ^= 0x80;
    }
    if (c.colors && l.color >= 0) std::swap(vtx[l.color], vtx[l.color + 2]);
    if (c.weights && l.weights >= 0) {
      float w;
      std::memcpy(&w, vtx + l.weights, 4);
      // Clamped: a weight outside 0..1 (or not a number) would not fit a byte.
      float scaled = w * 255 + 0.5f;
      uint8_t b = !(scaled > 0) ? 0 : scaled >= 255 ? 255 : uint8_t(scaled);
      const uint8_t bytes[4] = {b, uint8_t(255 - b), 0, 0};
      std::memcpy(vtx + l.weights, bytes, 4);
    }
  }
}

}  // namespace

bool MeshRender::loadOld(File& f, uint32_t version) {
  BoneMaps maps;
  Conversion c;
  uint64_t fl = 0;
  uint8_t z = 0;
  if (version <= 1) {
    // --- Versions 0 and 1: raw buffers inside the header ---
    if (version == 0) f.getT<uint8_t>();
    int32_t vn = f.getT<int32_t>(), tn = f.getT<int32_t>();
    if (!f.ok) return false;
    if (vn < 1 || tn < 1) return vn >= 0 && tn >= 0;  // an empty mesh
    uint8_t index_flags = f.getT<uint8_t>();
    int32_t vsize = f.getT<int32_t>(), tri_bytes = f.getT<int32_t>();
    const bool bit32 = index_flags & 1;
    if (!f.ok || tri_bytes != (bit32 ? 12 : 6) || tn > 715827882 || vsize < 0) return false;
    int32_t map_count = 0;
    if (version == 1) map_count = f.getT<int32_t>();
    fl = OldFlags(f.getT<uint32_t>()) & MESH_GPU_VTX;
    // A vertex has a position, and its size is its layout's.
    const VtxLayout l(fl, 0);
    if (l.pos < 0 || vsize != l.size) return false;
    const int64_t vbytes = int64_t(vsize) * vn, ibytes = int64_t(tri_bytes) * tn;
    if (!f.ok || map_count < 0 || map_count > MaxBoneMaps || vbytes >= MaxBytes || ibytes >= MaxBytes ||
        int64_t(map_count) * BoneMapBytes + vbytes + ibytes > f.left())
      return false;
    if (!maps.read(f, map_count)) return false;
    Mems<uint8_t> vdata, idata;
    vdata.setNumDiscard(int(vbytes));
    idata.setNumDiscard(int(ibytes));
    if (!f.get(vdata.data(), int(vbytes)) || !f.get(idata.data(), int(ibytes))) return false;
    c.remap = version == 1;
    c.colors = c.weights = true;
    Convert(vdata.data(), l, vsize, vn, c, maps);
    if (!vb.createRaw(vsize, vn, false, vdata.data()) || !ib.create(tn * 3, !bit32, false, idata.data())) return false;
    flags = fl;
    tris = tn;
    MeshBase base;
    base.createFromRender(*this);
    return create(base, ~uint64_t(0), PackedCompress);
  }
  // --- Versions 2..7: buffer records, then the old header fields ---
  if (!vb.load(f) || !ib.load(f)) return false;
  if (!vb.vtxNum && !ib.indNum) {
    del();
    return f.ok;
  }
  tris = ib.indNum / 3;
  uint8_t packed = f.getT<uint8_t>();
  bool is_signed = false;
  switch (version) {
    case 2:
    case 3:
      if (version == 3) is_signed = f.getT<uint8_t>();
      z = packed ? PackedCompress : 0;
      c.unbias = packed && !is_signed;
      c.remap = !is_signed;
      c.colors = c.weights = true;
      break;
    case 4:
    case 5:
      z = packed & 1 ? PackedCompress : 0;
      c.unbias = (packed & 1) && !(packed & 2);
      c.remap = packed & 4;
      c.weights = version == 4;
      break;
    default:  // 6, 7
      z = packed & 1 ? PackedCompress : 0;
      break;
  }
  fl = version == 7 ? f.getT<uint64_t>() : OldFlags(f.getT<uint32_t>()) & MESH_GPU_VTX;
  if (version <= 5 && !maps.read(f, f.getT<int32_t>())) return false;
  if (!f.ok) return false;
  flags = fl;
  compress = z;
  const VtxLayout l(flags, compress);
  if (vb.vtxNum && (l.pos < 0 || vb.vtxSize != l.size)) return false;
  if (c.unbias || c.remap || c.colors || c.weights) {
    uint8_t* v = vb.vtxNum ? static_cast<uint8_t*>(vb.lock(LOCK_READ_WRITE)) : nullptr;
    if (vb.vtxNum && !v) return false;
    if (v) {
      Convert(v, l, vb.vtxSize, vb.vtxNum, c, maps);
      vb.unlock();
    }
  }
  return setFormat(~flags, uint8_t(~compress));
}

}  // namespace OV
