// The backend's per-technique records that the technique lookups attach: a
// graphics technique's program (its stages load the first time it is drawn)
// and a compute shader's state, made while its file loads.
#pragma once
#include <cstdint>

#include "engine/base/str.h"
#include "engine/memory/mems.h"

namespace OV {

struct Shader;
struct ComputeShader;
class ShaderFile;

struct MetalProgram {
  const ShaderFile* owner = nullptr;  // the file whose code the stages come from
};

struct MetalComputeState {
  Str8 name;
  Mems<int32_t> binding_pairs;  // two words per pair
};

// Attaches an empty program on first use; always true. No stage is loaded here.
bool MetalPrepareTechnique(Shader& technique, const ShaderFile& file);
void MetalDeleteProgram(MetalProgram* program);

MetalComputeState* MetalNewComputeState(const Str8& name, const Mems<int32_t>& binding_pairs);
void MetalDeleteComputeState(MetalComputeState* state);
// True once the compute stage is loaded. Compute stages are not loaded by this
// build yet, so every compute shader reports "Metal compute module or device
// is unavailable." (in error when given) and the lookups give none.
bool MetalComputePrepare(ComputeShader& compute, const ShaderFile& file, Str* error = nullptr);

}  // namespace OV
