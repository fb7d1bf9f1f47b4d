// Prepared shader stages: a stage is found by its key, read from its ".stage"
// record under "Shader/Metal/", its bindings resolved against the shader maps
// and its function taken from the cached library. Nothing is compiled at run
// time. Rendering thread only.
#pragma once
#include <vulkan/vulkan.h>

#include <cstdint>
#include <span>
#include <vector>

#include "engine/base/str.h"

namespace OV {

struct MetalLibrary;

struct MetalBinding {
  int32_t kind = 0;  // METAL_BINDING_KIND
  Str8 name;
  int32_t slot = 0;
  int32_t size = 0;
  void* buffer = nullptr;         // kind 0: the ShaderBuffer of that name
  void* image = nullptr;          // kind 1: the ShaderImage
  void* storage_image = nullptr;  // kind 4: the ShaderRWImage
  uint8_t cube = 0, integer = 0, volume = 0;
  int32_t sampler = -1;  // kind 2: the fixed sampler's index
  uint8_t warned = 0;    // the unbound-image notice was logged
};

struct MetalStage {
  const MetalLibrary* library = nullptr;
  Str8 function_name;
  VkShaderModule function = VK_NULL_HANDLE;  // set once loaded; owned by the library
  uint8_t stage_kind = 0;                     // METAL_STAGE_KIND of the function
  std::vector<MetalBinding> bindings;
  uint32_t vertex_input_mask = 0, constant_mask = 0;
  uint8_t variant = 0;
  int32_t value_a = 0, value_b = 0, value_c = 0, value_d = 0;  // kept, not used here
  uint32_t tessellation_flags = 0;
  VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;  // made with the first pipeline
};

// The four bias constants as float specialization constants 1024..1027.
struct MetalSpecialization {
  float values[4] = {};
  VkSpecializationMapEntry entries[4] = {};
  VkSpecializationInfo info{};
  const VkSpecializationInfo* get();  // points info at this record's own arrays
};
// False when the stage has no library.
bool MetalSpecialize(const MetalStage& stage, float c0, float c1, float c2, float c3, MetalSpecialization& out);

class Image;

// A constant buffer's CPU copy as the draw reads it.
struct MetalShaderBufferView {
  const uint8_t* cpu = nullptr;
  int32_t size = 0;        // bytes of the CPU copy
  int32_t upload_min = 0;  // bytes every bind uploads at least
};

// The shader maps the bindings resolve against and read from: the rendering
// layer's ShaderBuffer / ShaderImage / ShaderRWImage maps, bound by it before
// any technique is prepared. A stage that needs a map while none is bound ends
// the program.
struct ShaderMapsSeam {
  void* (*buffer)(const Str8& name) = nullptr;         // ShaderBuffer
  void* (*image)(const Str8& name) = nullptr;          // ShaderImage
  void* (*storage_image)(const Str8& name) = nullptr;  // ShaderRWImage
  MetalShaderBufferView (*buffer_view)(void* buffer) = nullptr;
  const Image* (*image_get)(void* image) = nullptr;    // the image set in the slot, or null
};
extern ShaderMapsSeam MetalShaderMaps;

// Fills stage or ends the program. technique names it in the messages.
void MetalLoadStage(MetalStage& stage, std::span<const uint8_t> code, std::span<const uint32_t> binding_words,
                    const Str& technique, uint8_t clip, uint8_t variant,
                    const std::span<const uint8_t>* extra = nullptr);

extern uint64_t MetalStagesLoaded, MetalLastStageFrame;

}  // namespace OV
