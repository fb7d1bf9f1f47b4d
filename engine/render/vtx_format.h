// Vertex formats: how one vertex lies in a vertex buffer (stride, stepping
// and attributes with VkFormat numbers), built from a mesh's component and
// compression flags or from one of the immediate batcher's 21 vertex types;
// the shared cache of mesh formats; the packed normal and tangent words.
//
// Map: VkFormat numbers | flags | VtxFormat | mesh formats and the cache |
//      immediate vertex types | packed components
#pragma once
#include <cstdint>

#include "engine/gpu/metal_draw_state.h"
#include "engine/math/vec.h"
#include "engine/render/vtx_component.h"

namespace OV {

// --- The VkFormat numbers the layouts use ---
enum VtxComponentFormat : uint32_t {
  VF_R8G8B8A8_UNORM = 37,
  VF_R8G8B8A8_SNORM = 38,
  VF_R8G8B8A8_UINT = 41,
  VF_R16G16_UNORM = 77,
  VF_R16G16_SFLOAT = 83,
  VF_R16G16B16A16_SNORM = 92,
  VF_R16G16B16A16_SFLOAT = 97,
  VF_R32_SFLOAT = 100,
  VF_R32G32_SFLOAT = 103,
  VF_R32G32B32_SFLOAT = 106,
  VF_R32G32B32A32_SFLOAT = 109,
};

// --- Mesh vertex components and their compression ---
enum VtxCompress : uint8_t {
  VTX_COMPRESS_POS = 0x1,        // half floats
  VTX_COMPRESS_NRM = 0x2,        // packed normal
  VTX_COMPRESS_TAN_BIN = 0x4,    // packed tangent frame
  VTX_COMPRESS_TEX = 0x8,        // half floats
  VTX_COMPRESS_TEX_8 = 0x10,     // 16-bit normalised (without 0x8)
  VTX_COMPRESS_POS_16 = 0x20,    // 16-bit normalised (without 0x1)
};

// Attribute locations (the shaders' vertex inputs).
enum VtxLocation : uint32_t {
  VL_POS = 0, VL_HLP = 1, VL_NRM = 2, VL_TAN = 3, VL_TEX0 = 4, VL_TEX1 = 5, VL_TEX2 = 6, VL_TEX3 = 7,
  VL_SIZE = 8, VL_MATRIX = 9, VL_BLEND = 10, VL_MATERIAL = 11, VL_COLOR = 12,
};

// --- VtxFormat: a handle owning one layout ---
class VtxFormat {
 public:
  VtxFormat() = default;
  ~VtxFormat() { del(); }
  VtxFormat(const VtxFormat&) = delete;
  VtxFormat& operator=(const VtxFormat&) = delete;

  // The mesh layout of these flags; always succeeds.
  VtxFormat& create(uint64_t components, uint8_t compress);
  // The layout of immediate vertex type 1..21; false for another number.
  bool createType(int type);
  // Under the display lock: a layout that is the pending immediate format is
  // first unhooked from the display state.
  void del();

  const MetalVertexLayout* layout() const { return layout_; }
  bool is() const { return layout_ != nullptr; }

 private:
  MetalVertexLayout* replace();
  MetalVertexLayout* layout_ = nullptr;
};

// The vertex size of these flags, without building a layout.
int32_t VtxSize(uint64_t components, uint8_t compress);

// --- The mesh format cache ---
struct VtxFormatKey {
  uint64_t components;
  uint8_t compress;
};
int Compare(const VtxFormatKey& a, const VtxFormatKey& b);  // components, then compression

// The shared layout of key, built on first use ("Can't create VtxFormat" when it cannot be).
VtxFormat* GetVtxFormat(const VtxFormatKey& key);
void VtxFormatCacheDel();  // every cached layout released (the display's deletion)
int VtxFormatCacheElms();

// --- Immediate vertex types ---
struct VtxTypeAttribute {
  uint8_t location;
  uint32_t format;
  uint8_t offset;
};
struct VtxType {
  uint8_t bytes;
  uint8_t instanced;
  uint8_t attribute_count;
  VtxTypeAttribute attributes[13];
};
constexpr int VtxTypes = 21;
const VtxType& VtxTypeLayout(int type);  // 1..21

// --- Packed normal and tangent words (R8G8B8A8_SNORM) ---
struct VecSB4 {
  int8_t x, y, z, w;
};
VecSB4 EncodeNrmSB(const Vec& normal);  // w 0
Vec DecodeNrmSB(const VecSB4& packed);
// w holds the binormal's side: 127 positive, -128 negative.
VecSB4 EncodeTanSB(const Vec* tangent, const Vec* binormal, const Vec* normal);
void DecodeTanSB(const VecSB4& packed, Vec* tangent, Vec* binormal, const Vec* normal);

}  // namespace OV
