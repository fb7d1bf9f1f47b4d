// The material texture table: bindless materials read their textures out of
// one array by slot number. A texture gets the lowest free slot the first time
// it is asked for, keeps it while it lives, and gives it back only once the GPU
// has finished every frame that could still read it. Rendering thread only.
//
// On the GPU the table is an array of MetalMaterialSlots sampled images in
// descriptor set 2; a device without descriptor indexing cannot update a set
// that a recorded command buffer uses, so each frame slot takes a fresh copy
// from its own pool whenever the table's generation moved.
#pragma once
#include <vulkan/vulkan.h>

#include <cstdint>

namespace OV {

class Image;

constexpr uint32_t MetalMaterialSlots = OV_MATERIAL_TABLE_SIZE;  // the GLSL array size too
constexpr uint32_t MetalMaterialSet = 2;
constexpr float MetalNeedFull = 1e9f;

uint32_t MetalMaterialTextureIndex(Image* image, float need);  // 0: no image or texture
inline uint32_t MetalMaterialTextureIndexFull(Image* image) { return MetalMaterialTextureIndex(image, MetalNeedFull); }
bool MetalMaterialSlotHolds(uint32_t slot, const Image* image);

// Retirement: the texture leaves the index at once and its slot once the GPU is done.
void MetalMaterialRetireNow(const void* texture);
void MetalMaterialReleaseRetired(const void* texture);

struct MetalMaterialStats {
  uint64_t hits = 0, comparisons = 0, inserts = 0, writes = 0, erases = 0;
  uint32_t last_insert_frame = 0;
  uint64_t generation = 1;
  uint32_t slots = 0, entries = 0, retiring = 0;
};
MetalMaterialStats MetalMaterialTableStats();

// The GPU array, made by the first prepared stage that declares the table.
void MetalMaterialTableCreateGpu();
VkDescriptorSetLayout MetalMaterialTableLayout();  // null until created
VkDescriptorSet MetalMaterialTableSet();           // the open frame's copy at the current generation

void MetalMaterialTableCheckDevice();  // MetalCreate: the device must hold the array
void MetalMaterialTableShutdown();     // MetalShutdown, the GPU idle: invariants, report lines, reset

}  // namespace OV
