/*
 * Turns component flags and compression bits into byte offsets within one vertex, and moves
 * vertexes between that packed form and VtxValues. The constructor settles offsets and encodings;
 * DecodeVtx and EncodeVtx then follow the same offsets and skip a component whose offset is -1.
 * Decoding with one layout and encoding with another therefore converts a vertex. Values are
 * copied with memcpy, so the vertex bytes need no alignment.
 */
#include "engine/mesh/vtx_layout.h"

#include <cmath>
#include <cstring>

#include "engine/math/half.h"
#include "engine/mesh/mesh_flags.h"
#include "engine/render/vtx_format.h"

namespace OV {

// --- Layout ---

VtxLayout::VtxLayout(uint64_t c, uint8_t z) {
  // The half-float bit wins where a caller left both bits of a pair set.
  posEnc = z & MESH_COMPRESS_POS_HALF ? VTX_HALF : z & MESH_COMPRESS_POS_SNORM16 ? VTX_NORM16 : VTX_FLOAT;
  uvEnc = z & MESH_COMPRESS_UV_HALF ? VTX_HALF : z & MESH_COMPRESS_UV_UNORM16 ? VTX_NORM16 : VTX_FLOAT;
  nrmPacked = z & MESH_COMPRESS_NORMAL;
  tanPacked = z & MESH_COMPRESS_TANGENT;
  const int pos_bytes = posEnc == VTX_FLOAT ? 12 : 8, uv_bytes = uvEnc == VTX_FLOAT ? 8 : 4;
  // Components are packed without padding in the order of the calls below, so moving a call shifts
  // the offsets after it. A half-float position, a packed normal and one float UV give pos 0, nrm
  // 8, uv[0] 12 and size 20.
  auto take = [&](int& field, int bytes) {
    field = size;
    size += bytes;
  };
  if (c & MESH_VTX_POSITION) take(pos, pos_bytes);
  if (c & MESH_VTX_NORMAL) take(nrm, nrmPacked ? 4 : 12);
  // Packed tangent and binormal share one 4-byte slot: either flag reserves it, and both offsets
  // then point to it.
  if (tanPacked) {
    if (c & (MESH_VTX_TANGENT | MESH_VTX_BINORMAL)) {
      take(tan, 4);
      bin = tan;
    }
  } else {
    if (c & MESH_VTX_TANGENT) take(tan, 12);
    if (c & MESH_VTX_BINORMAL) take(bin, 12);
  }
  if (c & MESH_VTX_POSITION2) take(pos2, pos_bytes);
  for (int s = 0; s < 4; s++)
    if (c & (MESH_VTX_UV0 << s)) take(uv[s], uv_bytes);
  if (c & MESH_VTX_BONES) take(bones, 4);
  if (c & MESH_VTX_WEIGHTS) take(weights, 4);
  if (c & MESH_VTX_SCALAR) take(scalar, 4);
  if (c & MESH_VTX_MATERIAL) take(material, 4);
  if (c & MESH_VTX_COLOR) take(color, 4);
}

// Compares c as a whole value, so pass a single component flag, not a mask of several.
int VtxLayout::ofs(uint64_t c) const {
  switch (c) {
    case MESH_VTX_POSITION: return pos;
    case MESH_VTX_NORMAL: return nrm;
    case MESH_VTX_TANGENT: return tan;
    case MESH_VTX_BINORMAL: return bin;
    case MESH_VTX_POSITION2: return pos2;
    case MESH_VTX_UV0: return uv[0];
    case MESH_VTX_UV1: return uv[1];
    case MESH_VTX_UV2: return uv[2];
    case MESH_VTX_UV3: return uv[3];
    case MESH_VTX_BONES: return bones;
    case MESH_VTX_WEIGHTS: return weights;
    case MESH_VTX_SCALAR: return scalar;
    case MESH_VTX_MATERIAL: return material;
    case MESH_VTX_COLOR: return color;
    default: return -1;
  }
}

// --- Components ---

int16_t EncodeSNorm16(float v) {
  // NaN would pass through the clamp below unchanged, and converting it to an integer is
  // undefined.
  if (std::isnan(v)) return 0;
  v = v < -1 ? -1 : v > 1 ? 1 : v;
  return int16_t(std::round(v * 32767));
}

uint16_t EncodeUNorm16(float v) {
  if (!(v > 0)) return 0;  // NaN too
  if (v >= 1) return 65535;
  // Adding a half before the cast truncates rounds to nearest: 0.5 becomes 32767.5 + 0.5 = 32768.
  return uint16_t(v * 65535 + 0.5f);
}

namespace {

// Both -32768 and -32767 give -1, which keeps the result within [-1, 1]; EncodeSNorm16 itself goes
// no lower than -32767.
float DecodeSNorm16(int16_t v) { return v <= -32767 ? -1.0f : v * (1.0f / 32767); }

}  // namespace

void EncodePos(uint8_t enc, const Vec& p, uint8_t* d) {
  if (enc == VTX_FLOAT) {
    std::memcpy(d, &p, 12);
    return;
  }
  uint16_t w[4];
  for (int i = 0; i < 3; i++) w[i] = enc == VTX_HALF ? Half(p[i]).data : uint16_t(EncodeSNorm16(p[i]));
  // The fourth value fills the 8 bytes the layout reserves for a compressed position; DecodePos
  // does not read it.
  w[3] = 0;
  std::memcpy(d, w, 8);
}

Vec DecodePos(uint8_t enc, const uint8_t* s) {
  Vec p;
  if (enc == VTX_FLOAT) {
    std::memcpy(&p, s, 12);
    return p;
  }
  uint16_t w[3];
  std::memcpy(w, s, 6);
  for (int i = 0; i < 3; i++) p[i] = enc == VTX_HALF ? Half::FromBits(w[i]).toFloat() : DecodeSNorm16(int16_t(w[i]));
  return p;
}

void EncodeUV(uint8_t enc, const Vec2& uv, uint8_t* d) {
  if (enc == VTX_FLOAT) {
    std::memcpy(d, &uv, 8);
    return;
  }
  uint16_t w[2];
  for (int i = 0; i < 2; i++) {
    float v = i ? uv.y : uv.x;
    w[i] = enc == VTX_HALF ? Half(v).data : EncodeUNorm16(v);
  }
  std::memcpy(d, w, 4);
}

Vec2 DecodeUV(uint8_t enc, const uint8_t* s) {
  Vec2 uv;
  if (enc == VTX_FLOAT) {
    std::memcpy(&uv, s, 8);
    return uv;
  }
  uint16_t w[2];
  std::memcpy(w, s, 4);
  if (enc == VTX_HALF) return {Half::FromBits(w[0]).toFloat(), Half::FromBits(w[1]).toFloat()};
  return {w[0] / 65535.0f, w[1] / 65535.0f};
}

// --- Whole vertexes ---

void DecodeVtx(const VtxLayout& l, const uint8_t* v, VtxValues& o) {
  // A component absent from the layout leaves its field in o untouched, so a fresh VtxValues keeps
  // its defaults, such as full weight on the first bone.
  if (l.pos >= 0) o.pos = DecodePos(l.posEnc, v + l.pos);
  if (l.pos2 >= 0) o.pos2 = DecodePos(l.posEnc, v + l.pos2);
  if (l.nrm >= 0) {
    o.hasNrm = true;
    if (l.nrmPacked) {
      VecSB4 p;
      std::memcpy(&p, v + l.nrm, 4);
      o.nrm = DecodeNrmSB(p);
    } else {
      std::memcpy(&o.nrm, v + l.nrm, 12);
    }
  }
  if (l.tanPacked && l.tan >= 0) {
    VecSB4 p;
    std::memcpy(&p, v + l.tan, 4);
    // The normal must be decoded before this point, as it is handed over only when hasNrm is set.
    // Both flags are set afterwards, even when the layout was asked for just one of the two
    // vectors.
    DecodeTanSB(p, &o.tan, &o.bin, o.hasNrm ? &o.nrm : nullptr);
    o.hasTan = o.hasBin = true;
  } else {
    if (l.tan >= 0) std::memcpy(&o.tan, v + l.tan, 12), o.hasTan = true;
    if (l.bin >= 0) std::memcpy(&o.bin, v + l.bin, 12), o.hasBin = true;
  }
  for (int s = 0; s < 4; s++)
    if (l.uv[s] >= 0) o.uv[s] = DecodeUV(l.uvEnc, v + l.uv[s]);
  if (l.bones >= 0) std::memcpy(o.bones, v + l.bones, 4);
  if (l.weights >= 0) std::memcpy(o.weights, v + l.weights, 4);
  if (l.scalar >= 0) std::memcpy(&o.scalar, v + l.scalar, 4);
  if (l.material >= 0) std::memcpy(o.material, v + l.material, 4);
  if (l.color >= 0) std::memcpy(&o.color, v + l.color, 4);
}

void EncodeVtx(const VtxLayout& l, const VtxValues& in, uint8_t* v) {
  if (l.pos >= 0) EncodePos(l.posEnc, in.pos, v + l.pos);
  if (l.pos2 >= 0) EncodePos(l.posEnc, in.pos2, v + l.pos2);
  if (l.nrm >= 0) {
    if (l.nrmPacked) {
      VecSB4 p = EncodeNrmSB(in.nrm);
      std::memcpy(v + l.nrm, &p, 4);
    } else {
      std::memcpy(v + l.nrm, &in.nrm, 12);
    }
  }
  if (l.tanPacked && l.tan >= 0) {
    // The has flags matter only here, where a vector not marked present is passed as null. The
    // normal and the unpacked tangent and binormal are written as they stand, zero by default.
    VecSB4 p = EncodeTanSB(in.hasTan ? &in.tan : nullptr, in.hasBin ? &in.bin : nullptr, in.hasNrm ? &in.nrm : nullptr);
    std::memcpy(v + l.tan, &p, 4);
  } else {
    if (l.tan >= 0) std::memcpy(v + l.tan, &in.tan, 12);
    if (l.bin >= 0) std::memcpy(v + l.bin, &in.bin, 12);
  }
  for (int s = 0; s < 4; s++)
    if (l.uv[s] >= 0) EncodeUV(l.uvEnc, in.uv[s], v + l.uv[s]);
  if (l.bones >= 0) std::memcpy(v + l.bones, in.bones, 4);
  if (l.weights >= 0) std::memcpy(v + l.weights, in.weights, 4);
  if (l.scalar >= 0) std::memcpy(v + l.scalar, &in.scalar, 4);
  if (l.material >= 0) std::memcpy(v + l.material, in.material, 4);
  if (l.color >= 0) std::memcpy(v + l.color, &in.color, 4);
}

}  // namespace OV
