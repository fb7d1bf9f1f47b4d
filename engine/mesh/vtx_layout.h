// The byte layout of one GPU mesh vertex for (flags, compress), and the
// encoders and decoders of its components (positions and UVs as floats,
// half floats or 16-bit normalised values; normals and tangents as floats or
// packed signed bytes).
#pragma once
#include <cstdint>

#include "engine/math/color.h"
#include "engine/math/vec.h"
#include "engine/math/vec2.h"

namespace OV {

enum VtxEncoding : uint8_t { VTX_FLOAT, VTX_HALF, VTX_NORM16 };

struct VtxLayout {
  int pos = -1, nrm = -1, tan = -1, bin = -1, pos2 = -1, uv[4] = {-1, -1, -1, -1};
  int bones = -1, weights = -1, scalar = -1, material = -1, color = -1;
  int size = 0;
  uint8_t posEnc = VTX_FLOAT, uvEnc = VTX_FLOAT;
  bool nrmPacked = false, tanPacked = false;  // a packed tangent holds the binormal's side too

  VtxLayout(uint64_t flags, uint8_t compress);
  int ofs(uint64_t component) const;  // -1 when absent
};

// One vertex's components, decoded.
struct VtxValues {
  Vec pos{0, 0, 0}, pos2{0, 0, 0}, nrm{0, 0, 0}, tan{0, 0, 0}, bin{0, 0, 0};
  Vec2 uv[4] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}};
  uint8_t bones[4] = {0, 0, 0, 0};
  uint8_t weights[4] = {255, 0, 0, 0}, material[4] = {255, 0, 0, 0};
  float scalar = 0;
  Color color{255, 255, 255, 255};
  bool hasNrm = false, hasTan = false, hasBin = false;
};

void DecodeVtx(const VtxLayout& l, const uint8_t* v, VtxValues& out);
void EncodeVtx(const VtxLayout& l, const VtxValues& in, uint8_t* v);

// --- Single components ---
void EncodePos(uint8_t enc, const Vec& p, uint8_t* dest);
Vec DecodePos(uint8_t enc, const uint8_t* src);
void EncodeUV(uint8_t enc, const Vec2& uv, uint8_t* dest);
Vec2 DecodeUV(uint8_t enc, const uint8_t* src);
int16_t EncodeSNorm16(float v);  // clamped to [-1, 1], x32767, halves away from zero; NaN 0
uint16_t EncodeUNorm16(float v); // below 0 gives 0, from 1 up 65535; NaN 0

}  // namespace OV
