#include "engine/render/metal_program.h"

#include <cstring>

#include "engine/render/shader.h"

namespace OV {

bool MetalPrepareTechnique(Shader& technique, const ShaderFile& file) {
  if (!technique.program) technique.program = new MetalProgram{&file};
  return true;
}

void MetalDeleteProgram(MetalProgram* program) { delete program; }

MetalComputeState* MetalNewComputeState(const Str8& name, const Mems<int32_t>& binding_pairs) {
  MetalComputeState* s = new MetalComputeState;
  s->name = name;
  s->binding_pairs.setNumDiscard(binding_pairs.elms());
  if (binding_pairs.elms()) memcpy(s->binding_pairs.data(), binding_pairs.data(), sizeof(int32_t) * size_t(binding_pairs.elms()));
  return s;
}

void MetalDeleteComputeState(MetalComputeState* state) { delete state; }

bool MetalComputePrepare(ComputeShader& compute, const ShaderFile& file, Str* error) {
  (void)compute;
  (void)file;
  if (error) *error = "Metal compute module or device is unavailable.";
  return false;
}

}  // namespace OV
