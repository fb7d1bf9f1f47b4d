// The process-wide cache of prepared-stage libraries: each "<name>.metallib"
// under "Shader/Metal/" is read whole, checked against "<name>.sha256" and
// its SPIR-V modules made into shader modules, once per name (names compare
// case-insensitively). Kept until the device shuts down. Rendering thread.
#pragma once
#include <vulkan/vulkan.h>

#include <cstdint>
#include <vector>

#include "engine/base/str.h"

namespace OV {

struct MetalLibraryFunction {
  Str8 name;
  uint8_t stage;  // METAL_STAGE_KIND
  VkShaderModule module;
};

struct MetalLibrary {
  Str name;  // as the first stage that named it wrote it
  std::vector<MetalLibraryFunction> functions;

  const MetalLibraryFunction* find(const Str8& function) const;  // entry points are case-sensitive
};

// The cached library of that name, loaded on first use; fatal when it is
// missing, unreadable, does not match its checksum or the device refuses it.
const MetalLibrary& MetalLoadLibrary(const Str& name);
int MetalLibraryCount();
void MetalLibraryShutdown();

}  // namespace OV
