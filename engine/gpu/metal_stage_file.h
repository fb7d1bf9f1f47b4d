// The prepared-stage files under "Shader/Metal/": the ".stage" record a key
// names (version 4), and the fixed sampler names its sampler bindings use.
// The asset tool writes them; the stage loader reads them and resolves the
// binding names against the shader maps.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/base/str.h"

namespace OV {

class File;

enum METAL_BINDING_KIND : uint8_t {
  METAL_BIND_BUFFER = 0,          // constant buffer
  METAL_BIND_IMAGE = 1,           // sampled image
  METAL_BIND_SAMPLER = 2,         // one of the fixed samplers
  METAL_BIND_MATERIAL_TABLE = 3,  // the material texture table
  METAL_BIND_STORAGE_IMAGE = 4,
  METAL_BIND_STORAGE_BUFFER = 5,  // compute stages: the dispatch supplies it
};

struct MetalStageBindingRecord {
  uint8_t kind = 0;
  Str8 name;
  int32_t slot = 0;
  int32_t size = 0;  // declared bytes of a constant buffer, else 0
  uint8_t cube = 0, integer = 0, volume = 0;
};

struct MetalStageFile {
  static constexpr int32_t Version = 4;
  static constexpr int MaxBindings = 128;

  bool supported = true;
  Str reason;  // only when not supported
  Str library;
  Str8 function;
  uint32_t vertex_input_mask = 0;
  uint32_t constant_mask = 0;  // bias constants 0..3 the function reads
  int32_t value_a = 0, value_b = 0, value_c = 0;
  std::vector<MetalStageBindingRecord> bindings;
  uint8_t variant = 0;
  int32_t value_d = 0;
  uint32_t tessellation_flags = 0;
};

enum class MetalStageRead {
  Ok,
  Incompatible,     // not version 4
  Unsupported,      // the reason is in the record
  BadBindingCount,  // above 128 as an unsigned number
  BadBindingKind,
  Incomplete,       // short, longer than its last field, or another variant
};

bool MetalWriteStageFile(File& f, const MetalStageFile& stage);
// f open at its start; variant is the one the stage is being loaded for.
MetalStageRead MetalReadStageFile(File& f, uint8_t variant, MetalStageFile& stage);

// Index of a fixed sampler by name (case-insensitive), -1 for any other name.
int MetalSamplerIndex(const char* name);

}  // namespace OV
