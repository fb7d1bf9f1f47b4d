// Compute pipelines of prepared compute stages and their dispatches. Nothing
// in the engine's frame dispatches compute work; the counters feed the
// shutdown report's METAL_COMPUTE line and stay 0 until something does.
// Rendering thread only.
#pragma once
#include <vulkan/vulkan.h>

#include <cstdint>
#include <span>

#include "engine/base/str.h"

namespace OV {

struct MetalStage;
struct MetalBuffer;

struct MetalComputePipeline {
  VkPipeline pipeline = VK_NULL_HANDLE;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
};

struct MetalComputeCounters {
  uint64_t pipelines = 0;          // compute pipelines built
  uint64_t reused = 0;             // lookups that found one built
  uint64_t dispatches = 0;
  uint64_t last_pipeline_frame = 0;  // the frame of the last build
  // The Vulkan calls themselves, for tests to hold the counters against.
  uint64_t vk_create_compute_pipelines = 0, vk_cmd_dispatch = 0;
};
extern MetalComputeCounters MetalComputeCount;

// "METAL_COMPUTE pipelines=.. reused_pipelines=.. dispatches=.. last_pipeline_frame=..".
Str MetalComputeLine();

// The pipeline of a loaded compute stage: built into cached the first time,
// reused after. The stage may bind storage buffers only (the dispatch's).
MetalComputePipeline& MetalComputePipelineOf(const MetalStage& stage, MetalComputePipeline& cached);
// Retires the pipeline's objects (nothing without a device).
void MetalReleaseComputePipeline(MetalComputePipeline& pipeline);

// Records a dispatch into the open command buffer, outside any pass: the
// stage's storage buffers in their slot order, then groups of its work size.
// The writes are made visible to the host once the frame's work is done.
void MetalDispatch(const MetalStage& stage, MetalComputePipeline& pipeline, std::span<MetalBuffer* const> storage,
                   uint32_t groups_x, uint32_t groups_y = 1, uint32_t groups_z = 1);

}  // namespace OV
