/*
 * Turns component flags or an immediate type number into a vertex layout, and packs unit vectors
 * into signed bytes. Mesh layouts and VtxSize both walk ForEachComponent, so a buffer's vertex
 * size and its layout's stride agree. GetVtxFormat shares one mesh layout per key through a map,
 * while immediate types come from a fixed table. A VtxFormat owns its layout and unhooks it from
 * the display state before freeing it.
 */
#include "engine/render/vtx_format.h"

#include <cmath>

#include "engine/base/exit.h"
#include "engine/file/display_lock.h"
#include "engine/misc/thread_safe_map.h"
#include "engine/render/display_state.h"

namespace OV {

// --- Mesh layouts ---

namespace {

struct Attribute {
  uint32_t location, format, bytes;
};

// One row of the component table, in vertex order: whether it is present and
// what it adds. A reserved component adds bytes without an attribute.
template <typename ADD>
void ForEachComponent(uint64_t c, uint8_t z, ADD add) {
  // The half-float flag wins when both are set. Each short form has four 16-bit lanes for three
  // coordinates, so it takes 8 bytes, not 6.
  const bool pos_half = z & VTX_COMPRESS_POS, pos_16 = !pos_half && (z & VTX_COMPRESS_POS_16);
  const Attribute pos = pos_half ? Attribute{VL_POS, VF_R16G16B16A16_SFLOAT, 8}
                        : pos_16 ? Attribute{VL_POS, VF_R16G16B16A16_SNORM, 8}
                                 : Attribute{VL_POS, VF_R32G32B32_SFLOAT, 12};
  if (c & VTX_POS) add(pos, true);
  if (c & VTX_NRM)
    add(z & VTX_COMPRESS_NRM ? Attribute{VL_NRM, VF_R8G8B8A8_SNORM, 4} : Attribute{VL_NRM, VF_R32G32B32_SFLOAT, 12},
        true);
  if (z & VTX_COMPRESS_TAN_BIN) {
    if (c & (VTX_TAN | VTX_BIN)) add(Attribute{VL_TAN, VF_R8G8B8A8_SNORM, 4}, true);
  } else {
    if (c & VTX_TAN) add(Attribute{VL_TAN, VF_R32G32B32_SFLOAT, 12}, true);
    // The binormal takes its 12 bytes but gets no attribute, so VL_TAN is not bound twice.
    // Uncompressed position, normal, tangent, binormal and first texture set start at 0, 12, 24,
    // 36 and 48, with a stride of 56.
    if (c & VTX_BIN) add(Attribute{VL_TAN, VF_R32G32B32_SFLOAT, 12}, false);
  }
  if (c & VTX_HLP) add(Attribute{VL_HLP, pos.format, pos.bytes}, true);
  const bool tex_half = z & VTX_COMPRESS_TEX, tex_16 = !tex_half && (z & VTX_COMPRESS_TEX_8);
  for (uint32_t set = 0; set < 4; set++) {
    if (!(c & (uint64_t(VTX_TEX0) << set))) continue;
    add(tex_half ? Attribute{VL_TEX0 + set, VF_R16G16_SFLOAT, 4}
        : tex_16 ? Attribute{VL_TEX0 + set, VF_R16G16_UNORM, 4}
                 : Attribute{VL_TEX0 + set, VF_R32G32_SFLOAT, 8},
        true);
  }
  // From here the order is not that of the flag bits: colour has a lower bit but comes last. It
  // fixes the offsets, so code that fills vertices must follow it.
  if (c & VTX_MATRIX) add(Attribute{VL_MATRIX, VF_R8G8B8A8_UINT, 4}, true);
  if (c & VTX_BLEND) add(Attribute{VL_BLEND, VF_R8G8B8A8_UNORM, 4}, true);
  if (c & VTX_SIZE) add(Attribute{VL_SIZE, VF_R32_SFLOAT, 4}, true);
  if (c & VTX_MATERIAL) add(Attribute{VL_MATERIAL, VF_R8G8B8A8_UNORM, 4}, true);
  if (c & VTX_COLOR) add(Attribute{VL_COLOR, VF_R8G8B8A8_UNORM, 4}, true);
}

}  // namespace

int32_t VtxSize(uint64_t components, uint8_t compress) {
  int32_t size = 0;
  ForEachComponent(components, compress, [&](const Attribute& a, bool) { size += int32_t(a.bytes); });
  return size;
}

MetalVertexLayout* VtxFormat::replace() {
  del();
  layout_ = new MetalVertexLayout;
  return layout_;
}

VtxFormat& VtxFormat::create(uint64_t components, uint8_t compress) {
  MetalVertexLayout* l = replace();
  ForEachComponent(components, compress, [&](const Attribute& a, bool listed) {
    if (listed) l->attributes.add(MetalVertexAttribute{a.location, 0, a.format, uint32_t(l->stride)});
    l->stride += int32_t(a.bytes);
  });
  return *this;
}

void VtxFormat::del() {
  if (!layout_) return;
  // Without an initialised lock the deletion still goes ahead. With one, unhooking and freeing
  // happen under a single hold, so no other holder meets a freed layout.
  RecursiveLock* lock = DisplayLock && DisplayLock->isInitialised() ? DisplayLock : nullptr;
  if (lock) lock->lock();
  // The frame's immediate draw may be holding it as the pending layout.
  for (DisplayStateContext& c : DisplayStateContexts)
    if (c.immediateFormat == layout_) c.immediateFormat = nullptr;
  delete layout_;
  layout_ = nullptr;
  if (lock) lock->unlock();
}

// --- The cache ---

int Compare(const VtxFormatKey& a, const VtxFormatKey& b) {
  if (a.components != b.components) return a.components < b.components ? -1 : 1;
  if (a.compress != b.compress) return a.compress < b.compress ? -1 : 1;
  return 0;
}

namespace {

bool CreateCached(void* data, const void* key, void*) {
  const VtxFormatKey& k = *static_cast<const VtxFormatKey*>(key);
  static_cast<VtxFormat*>(data)->create(k.components, k.compress);
  return static_cast<VtxFormat*>(data)->is();
}

ThreadSafeMap<VtxFormatKey, VtxFormat>& Formats() {
  static ThreadSafeMap<VtxFormatKey, VtxFormat> formats(&CreateCached);
  // A static's initialiser runs once, so the mode is set before the first caller gets the map.
  static const bool null_on_failure = (formats.mode(MAP_NULL), true);
  (void)null_on_failure;
  return formats;
}

}  // namespace

VtxFormat* GetVtxFormat(const VtxFormatKey& key) {
  VtxFormat* f = Formats().get(key);
  if (!f) Exit("Can't create VtxFormat");
  return f;
}

void VtxFormatCacheDel() { Formats().del(); }
int VtxFormatCacheElms() { return Formats().elms(); }

// --- Immediate vertex types ---

namespace {

// Short names for the table, whose rows hold bytes, instanced flag, attribute count, then
// location, format and offset. Type 4 has a position at 0, texture coordinates at 8 and a colour
// at 16, 20 bytes in all.
constexpr uint32_t F2 = VF_R32G32_SFLOAT, F3 = VF_R32G32B32_SFLOAT, F4 = VF_R32G32B32A32_SFLOAT, F1 = VF_R32_SFLOAT;
constexpr uint32_t C4 = VF_R8G8B8A8_UNORM, H4 = VF_R16G16B16A16_SFLOAT, U4 = VF_R8G8B8A8_UINT;

// clang-format off
constexpr VtxType TypeTable[VtxTypes] = {
    /* 1 */ {8,  0, 1, {{0, F2, 0}}},
    /* 2 */ {12, 0, 2, {{0, F2, 0}, {12, C4, 8}}},
    /* 3 */ {16, 0, 2, {{0, F2, 0}, {4, F2, 8}}},
    /* 4 */ {20, 0, 3, {{0, F2, 0}, {4, F2, 8}, {12, C4, 16}}},
    /* 5 */ {24, 0, 3, {{0, F2, 0}, {4, F2, 8}, {5, F2, 16}}},
    /* 6 */ {20, 0, 3, {{0, F2, 0}, {4, F2, 8}, {8, F1, 16}}},
    /* 7 */ {20, 0, 2, {{0, F3, 0}, {4, F2, 12}}},
    /* 8 */ {24, 0, 3, {{0, F3, 0}, {4, F2, 12}, {12, C4, 20}}},
    /* 9 */ {12, 0, 1, {{0, F3, 0}}},
    /* 10 */ {16, 0, 2, {{0, F3, 0}, {12, C4, 12}}},
    /* 11 */ {20, 0, 2, {{0, F3, 0}, {4, F2, 12}}},
    /* 12 */ {24, 0, 3, {{0, F3, 0}, {4, F2, 12}, {12, C4, 20}}},
    /* 13 */ {32, 0, 5, {{0, F3, 0}, {3, H4, 12}, {4, C4, 20}, {8, F1, 24}, {12, C4, 28}}},
    /* 14 */ {32, 1, 5, {{0, F3, 0}, {3, H4, 12}, {4, C4, 20}, {8, F1, 24}, {12, C4, 28}}},
    /* 15 */ {36, 0, 6, {{0, F3, 0}, {3, H4, 12}, {4, C4, 20}, {8, F1, 24}, {12, C4, 28}, {5, F1, 32}}},
    /* 16 */ {44, 0, 6, {{0, F3, 0}, {2, F3, 12}, {3, H4, 24}, {4, C4, 32}, {8, F1, 36}, {12, C4, 40}}},
    /* 17 */ {48, 0, 7, {{0, F3, 0}, {2, F3, 12}, {3, H4, 24}, {4, C4, 32}, {8, F1, 36}, {12, C4, 40}, {5, F1, 44}}},
    /* 18 */ {24, 0, 2, {{0, F3, 0}, {2, F3, 12}}},
    /* 19 */ {36, 0, 4, {{0, F3, 0}, {2, F3, 12}, {4, F2, 24}, {12, C4, 32}}},
    /* 20 */ {52, 0, 5, {{0, F3, 0}, {2, F3, 12}, {3, F4, 24}, {4, F2, 40}, {12, C4, 48}}},
    /* 21 */ {104, 0, 13, {{0, F3, 0}, {1, F3, 12}, {2, F3, 24}, {3, F4, 36}, {4, F2, 52}, {5, F2, 60}, {6, F2, 68},
                          {7, F2, 76}, {12, C4, 84}, {11, C4, 88}, {9, U4, 92}, {10, C4, 96}, {8, F1, 100}}},
};
// clang-format on

}  // namespace

const VtxType& VtxTypeLayout(int type) { return TypeTable[type - 1]; }

bool VtxFormat::createType(int type) {
  // A number out of range leaves the present layout in place, while a layout the device refuses
  // leaves the handle empty.
  if (type < 1 || type > VtxTypes) return false;
  const VtxType& t = TypeTable[type - 1];
  MetalVertexLayout* l = replace();
  l->stride = t.bytes;
  l->instanced = t.instanced;
  for (int i = 0; i < t.attribute_count; i++)
    l->attributes.add(MetalVertexAttribute{t.attributes[i].location, 0, t.attributes[i].format, t.attributes[i].offset});
  if (MetalVertexLayoutFits(*l)) return true;
  del();  // the device cannot bind it
  return false;
}

// --- Packed components ---

namespace {

int8_t PackUnit(float v) {
  // NaN and values outside int8_t are dealt with before the cast, which is undefined for them. 0.5
  // gives 63.5 and so 64, -0.5 gives -64, and 2 is held at 127.
  if (std::isnan(v)) return 0;
  float r = std::round(v * 127.0f);  // halves away from zero
  return int8_t(r < -127 ? -127 : r > 127 ? 127 : r);
}

// Both -127 and -128 mean -1, so no byte decodes below -1.
float UnpackUnit(int8_t b) { return b < -126 ? -1.0f : b * (1.0f / 127); }

}  // namespace

VecSB4 EncodeNrmSB(const Vec& n) { return {PackUnit(n.x), PackUnit(n.y), PackUnit(n.z), 0}; }

Vec DecodeNrmSB(const VecSB4& p) {
  Vec v(UnpackUnit(p.x), UnpackUnit(p.y), UnpackUnit(p.z));
  // Rounding changes the length: (0.6, 0.8, 0) packs to 76 and 102, about 1.002 long, and is
  // brought back to 1.
  v.normalize();
  return v;
}

VecSB4 EncodeTanSB(const Vec* tangent, const Vec* binormal, const Vec* normal) {
  Vec t;
  if (tangent)
    t = *tangent;
  else if (binormal && normal)
    t = Cross(*binormal, *normal);
  else
    return {0, 0, 0, 0};
  VecSB4 p = EncodeNrmSB(t);
  // 127 also suits a tangent made from binormal x normal, because normal x tangent then leads back
  // to the binormal when the two are perpendicular. With normal (0, 0, 1) and tangent (1, 0, 0),
  // binormal (0, 1, 0) keeps 127 and (0, -1, 0) gives -128.
  p.w = 127;
  if (tangent && binormal && normal && Dot(t, Cross(*binormal, *normal)) < 0) p.w = -128;
  return p;
}

void DecodeTanSB(const VecSB4& p, Vec* tangent, Vec* binormal, const Vec* normal) {
  Vec t = DecodeNrmSB(p);
  if (tangent) *tangent = t;
  // Only the top bit of w counts: -128 is 0x80 as a byte and flips normal x tangent, 127 is 0x7F
  // and does not. Without a normal, w is not read and the tangent alone decides the binormal.
  if (!binormal) return;
  if (normal)
    *binormal = Cross(*normal, t) * (uint8_t(p.w) & 0x80 ? -1.0f : 1.0f);
  else
    *binormal = PerpN(t);
}

}  // namespace OV
