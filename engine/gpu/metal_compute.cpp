// Map: counters and the report line | pipelines | dispatches
#include "engine/gpu/metal_compute.h"

#include <vector>

#include "engine/base/exit.h"
#include "engine/gpu/metal_buffer.h"
#include "engine/gpu/metal_device.h"
#include "engine/gpu/metal_frame.h"
#include "engine/gpu/metal_memory.h"
#include "engine/gpu/metal_pass.h"
#include "engine/gpu/metal_program.h"
#include "engine/gpu/metal_stage_file.h"

namespace OV {

// --- Counters and the report line ---
MetalComputeCounters MetalComputeCount;

Str MetalComputeLine() {
  const MetalComputeCounters& c = MetalComputeCount;
  Str line = "METAL_COMPUTE pipelines=";
  line += c.pipelines;
  line += " reused_pipelines=";
  line += c.reused;
  line += " dispatches=";
  line += c.dispatches;
  line += " last_pipeline_frame=";
  line += c.last_pipeline_frame;
  return line;
}

// --- Pipelines ---
namespace {

// Storage buffers sit at binding 96 + slot of the compute set.
constexpr uint32_t StorageBufferBinding = 96;

// Builds the layout from the stage's own binding list, one descriptor per entry. MetalDispatch
// writes its set with the same base and slots, so the two must change together. A binding of
// another kind ends the program.
VkDescriptorSetLayout SetLayout(const MetalStage& stage) {
  std::vector<VkDescriptorSetLayoutBinding> bindings;
  for (const MetalBinding& b : stage.bindings) {
    if (b.kind != METAL_BIND_STORAGE_BUFFER) Exit(Str("Metal compute binding is not implemented: ") + b.name);
    VkDescriptorSetLayoutBinding x{};
    // Slot 0 becomes binding 96 and slot 3 becomes binding 99; the numbers must match those in the
    // shader module.
    x.binding = StorageBufferBinding + uint32_t(b.slot);
    x.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    x.descriptorCount = 1;
    x.stageFlags = VK_SHADER_STAGE_COMPUTE_BIT;
    bindings.push_back(x);
  }
  VkDescriptorSetLayoutCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
  info.bindingCount = uint32_t(bindings.size());
  info.pBindings = bindings.data();
  VkDescriptorSetLayout layout = VK_NULL_HANDLE;
  MetalCheck(vkCreateDescriptorSetLayout(MetalGpu.device, &info, nullptr, &layout));
  return layout;
}

// These four take a void pointer to fit the retire queue, which calls them after the GPU has
// finished with the object.
void DestroyPipeline(void* p) { vkDestroyPipeline(MetalGpu.device, VkPipeline(p), nullptr); }
void DestroyLayout(void* p) { vkDestroyPipelineLayout(MetalGpu.device, VkPipelineLayout(p), nullptr); }
void DestroySetLayout(void* p) { vkDestroyDescriptorSetLayout(MetalGpu.device, VkDescriptorSetLayout(p), nullptr); }
void DestroyPool(void* p) { vkDestroyDescriptorPool(MetalGpu.device, VkDescriptorPool(p), nullptr); }

}  // namespace

// Fills the caller's cache on first use and returns that same object. A hit is decided by the
// pipeline handle alone and the stage is not compared, so each stage needs its own cache object.
MetalComputePipeline& MetalComputePipelineOf(const MetalStage& stage, MetalComputePipeline& cached) {
  MetalRequireRenderThread();
  if (cached.pipeline) {
    MetalComputeCount.reused++;
    return cached;
  }
  if (!stage.function) Exit(Str("Metal compute stage is not loaded: ") + stage.function_name);
  // Order matters: the pipeline layout refers to the set layout, and the pipeline refers to the
  // pipeline layout. All three handles stay in the cache because dispatches need them and the
  // release must destroy them.
  cached.set_layout = SetLayout(stage);
  VkPipelineLayoutCreateInfo layout{};
  layout.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
  layout.setLayoutCount = 1;
  layout.pSetLayouts = &cached.set_layout;
  MetalCheck(vkCreatePipelineLayout(MetalGpu.device, &layout, nullptr, &cached.layout));
  VkComputePipelineCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
  info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
  info.stage.module = stage.function;
  info.stage.pName = "main";
  // Declared outside the condition because the create call below reads the constants through a
  // pointer. When there is nothing to specialize, that pointer stays null from the zeroed struct.
  MetalSpecialization constants;
  if (MetalSpecialize(stage, 0, 0, 0, 0, constants)) info.stage.pSpecializationInfo = constants.get();
  info.layout = cached.layout;
  // Counted before the call, as an attempt, whereas the pipelines counter below moves after the
  // result has been checked.
  MetalComputeCount.vk_create_compute_pipelines++;
  MetalCheck(vkCreateComputePipelines(MetalGpu.device, VK_NULL_HANDLE, 1, &info, nullptr, &cached.pipeline));
  MetalComputeCount.pipelines++;
  MetalComputeCount.last_pipeline_frame = MetalFrameNumber();
  return cached;
}

// The handles are queued instead of destroyed, as recorded commands may still use them. Clearing
// the struct afterwards makes a second release do nothing and lets the next lookup build the
// pipeline anew.
void MetalReleaseComputePipeline(MetalComputePipeline& p) {
  if (MetalAvailable()) {
    if (p.pipeline) MetalRetire(DestroyPipeline, p.pipeline);
    if (p.layout) MetalRetire(DestroyLayout, p.layout);
    if (p.set_layout) MetalRetire(DestroySetLayout, p.set_layout);
  }
  p = MetalComputePipeline();
}

// --- Dispatches ---

void MetalDispatch(const MetalStage& stage, MetalComputePipeline& p, std::span<MetalBuffer* const> storage,
                   uint32_t gx, uint32_t gy, uint32_t gz) {
  MetalRequireRenderThread();
  // Buffers are matched to bindings by position, not by slot number, so the counts must agree and
  // the caller must follow the order of stage.bindings.
  if (storage.size() != stage.bindings.size()) Exit("Metal compute dispatch: the stage's storage buffers are not all given.");
  // Vulkan forbids a dispatch inside a render pass, so an open one is ended before the command
  // buffer is fetched.
  if (MetalPassOpen()) MetalEndPass();
  VkCommandBuffer cb = MetalCommandBuffer();
  // A pool of its own, released with the frame once the GPU is done with it.
  VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, uint32_t(storage.size() ? storage.size() : 1)};
  VkDescriptorPoolCreateInfo pool_info{};
  pool_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
  // One set is all this pool will ever serve. Its descriptor count is raised to 1 for a stage
  // without buffers, because Vulkan does not accept a pool size of zero.
  pool_info.maxSets = 1;
  pool_info.poolSizeCount = 1;
  pool_info.pPoolSizes = &size;
  VkDescriptorPool pool = VK_NULL_HANDLE;
  MetalCheck(vkCreateDescriptorPool(MetalGpu.device, &pool_info, nullptr, &pool));
  VkDescriptorSetAllocateInfo alloc{};
  alloc.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
  alloc.descriptorPool = pool;
  alloc.descriptorSetCount = 1;
  alloc.pSetLayouts = &p.set_layout;
  VkDescriptorSet set = VK_NULL_HANDLE;
  MetalCheck(vkAllocateDescriptorSets(MetalGpu.device, &alloc, &set));
  // Sized up front because each write keeps a pointer into infos; growing the vector in the loop
  // could move the elements and leave those pointers dangling.
  std::vector<VkDescriptorBufferInfo> infos(storage.size());
  std::vector<VkWriteDescriptorSet> writes(storage.size());
  for (size_t i = 0; i < storage.size(); i++) {
    infos[i] = {storage[i]->buffer, 0, VK_WHOLE_SIZE};
    writes[i] = VkWriteDescriptorSet{};
    writes[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    writes[i].dstSet = set;
    // With bindings in slots 0 and 3, storage[1] is written to binding 99.
    writes[i].dstBinding = StorageBufferBinding + uint32_t(stage.bindings[i].slot);
    writes[i].descriptorCount = 1;
    writes[i].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    writes[i].pBufferInfo = &infos[i];
  }
  vkUpdateDescriptorSets(MetalGpu.device, uint32_t(writes.size()), writes.data(), 0, nullptr);
  vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, p.pipeline);
  vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, p.layout, 0, 1, &set, 0, nullptr);
  MetalComputeCount.vk_cmd_dispatch++;
  vkCmdDispatch(cb, gx, gy, gz);
  MetalComputeCount.dispatches++;
  // Makes the shader's writes visible to later compute shaders and to CPU reads. The CPU must
  // still wait until the GPU has finished this work before it reads.
  VkMemoryBarrier barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
  barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_HOST_READ_BIT | VK_ACCESS_SHADER_READ_BIT;
  vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                       VK_PIPELINE_STAGE_HOST_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 1, &barrier, 0, nullptr,
                       0, nullptr);
  // The recorded commands still refer to the set, so the pool is queued; destroying it later frees
  // the set too.
  MetalRetire(DestroyPool, pool);
}

}  // namespace OV
