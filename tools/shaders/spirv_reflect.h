// What the asset tool reads back from a compiled SPIR-V module: its
// descriptor variables (set, binding, kind, name, block size, image shape),
// the vertex input locations and the specialization constants.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace OV {

enum class SpirvResource {
  UniformBlock,   // constant buffer
  SampledImage,   // texture without a sampler
  Sampler,
  StorageImage,
  Combined,       // image and sampler together: not in the binding scheme
  StorageBuffer,  // not in the binding scheme
  Other,
};

struct SpirvDescriptor {
  uint32_t set = 0, binding = 0;
  SpirvResource kind = SpirvResource::Other;
  std::string name;     // the block's type name for uniform blocks, else the variable's
  uint32_t size = 0;    // uniform blocks: bytes to the end of the last member
  uint32_t count = 1;   // array length (0 for a runtime array)
  bool array = false;
  bool cube = false, volume = false, integer = false;
  std::vector<std::pair<std::string, uint32_t>> members;  // uniform blocks: member name and offset
};

struct SpirvSpecConstant {
  uint32_t id = 0;
  bool is_float32 = false;
};

struct SpirvModule {
  std::vector<SpirvDescriptor> descriptors;
  uint32_t input_locations = 0;  // bit n: an Input variable at location n (vertex attributes)
  std::vector<SpirvSpecConstant> spec_constants;
  bool push_constants = false;
  std::vector<std::string> entry_points;
};

// False with a reason on a module that is not well-formed enough to read.
bool ReflectSpirv(std::span<const uint32_t> words, SpirvModule& module, std::string& error);

}  // namespace OV
