// The resources a draw's prepared stages declare, bound after its pipeline:
// constant buffers copied into the frame's upload pages (unchanged contents
// reuse their copy), images as sampled images (a zero texture for an image
// nobody set), the fixed samplers and the material table. Vertex stages bind
// in descriptor set 0, pixel stages in set 1 (buffer slot s at binding s,
// image at 32 + s, sampler at 160 + s), the material table in set 2. Sets come
// from pools of the open frame slot, reset when the slot is recycled.
// Rendering thread only.
#pragma once
#include <vulkan/vulkan.h>

#include <cstdint>
#include <vector>

#include "engine/gpu/metal_buffer.h"
#include "engine/gpu/metal_program.h"

namespace OV {

struct MetalProgramStages;

constexpr uint32_t MetalSetVertex = 0, MetalSetPixel = 1;
constexpr uint32_t MetalBindingImage = 32, MetalBindingSampler = 160;

// The stage's set layout (made on first use, kept with the stage).
// A set of `layout` from a frame slot's pools, from pools[next] on: a full pool
// moves `next` on, and `make` adds a pool when the list ends.
VkDescriptorSet MetalAllocateFromPools(std::vector<VkDescriptorPool>& pools, size_t& next,
                                       VkDescriptorSetLayout layout, VkDescriptorPool (*make)());

VkDescriptorSetLayout MetalStageSetLayout(MetalStage& stage);
VkDescriptorSetLayout MetalEmptySetLayout();
void MetalReleaseStageLayout(MetalStage& stage);  // once the GPU is done with it

// Before the pass opens: every image the stages sample is checked against its
// binding and the bound targets, and made ready for sampling. In a pass that
// goes on, a stage whose bindings read the same bytes, textures and samplers
// as when its bound set was written needs nothing, and is marked so.
void MetalPrepareStageImages(MetalStage& stage);
// stage_number 1 vertex, 0 fragment; after the pipeline is bound and after
// the same draw's MetalPrepareStageImages of the stage (a stage it marked
// keeps its set).
void MetalBindStage(MetalStage& stage, int stage_number, VkPipelineLayout layout);

// The immediate vertex buffer (vertex buffer 0); with buffer reuse an
// unchanged buffer and offset in the same pass is not bound again.
void MetalBindVertexBuffer(MetalBuffer* buffer, uint64_t offset);

// A frame-lifetime copy of key's bytes in upload memory. With uniform reuse,
// unchanged bytes of the same key in the same frame give the same copy.
MetalBuffer* MetalUploadUniforms(const void* key, const uint8_t* bytes, uint32_t count, uint64_t& offset);

// The 2D sampler tokens this backend turns into sampler states (others are
// refused when sampled); -1 is none.
enum MetalSampler2DToken : int8_t {
  METAL_SAMPLER2D_NONE = -1,
  METAL_SAMPLER2D_POINT = 0,
  METAL_SAMPLER2D_LINEAR_WRAP = 1,
  METAL_SAMPLER2D_LINEAR_CLAMP = 2,
  METAL_SAMPLER2D_WRAP_U = 3,  // repeat along u, v clamped
  METAL_SAMPLER2D_WRAP_V = 4,  // repeat along v, u clamped
  METAL_SAMPLER2D_ANISO_CLAMP = 5,
};
VkSampler MetalSampler(int index, uint64_t* serial = nullptr);  // serial: the sampler's, for caches
void MetalSetSampler(int token, int slot);  // slot 2: the current 2D sampler
int MetalCurrentSampler2D();
void MetalResetSampler(int index);  // 0: rebuilt from the display's settings at next use

struct MetalBindCounters {
  uint64_t uniform_uploads = 0, uniform_reuses = 0, uniform_bytes = 0, buffer_binds = 0, buffer_bind_reuses = 0, sets = 0;
  uint64_t samplers = 0;  // sampler states made
};
extern MetalBindCounters MetalBindCount;

void MetalBindEndPass();   // the pass's bound sets are forgotten
void MetalBindShutdown();  // samplers, layouts and pools released

}  // namespace OV
