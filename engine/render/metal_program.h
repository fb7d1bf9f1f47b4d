// The backend's per-technique records that the technique lookups attach: a
// graphics technique's program (its stages load the first time it is drawn,
// its pipelines are built and kept by the backend) and a compute shader's
// state, made while its file loads. Also the draw entry points that take a
// technique: the common draw step and the immediate draw.
#pragma once
#include <cstdint>

#include "engine/base/str.h"
#include "engine/gpu/metal_compute.h"
#include "engine/gpu/metal_immediate.h"
#include "engine/gpu/metal_pipeline.h"
#include "engine/memory/mems.h"

namespace OV {

struct Shader;
struct ComputeShader;
class ShaderFile;

struct MetalProgram {
  const ShaderFile* owner = nullptr;  // the file whose code the stages come from
  MetalProgramStages stages;
};

// A compute shader's backend record: made with its name and binding pairs
// while the file loads, prepared (owner, code index, stage) by its first
// successful lookup.
struct MetalComputeState {
  Str8 name;
  Mems<int32_t> binding_pairs;  // two words per pair
  const ShaderFile* owner = nullptr;
  int32_t code = -1;
  MetalStage stage;
  MetalComputePipeline pipeline;  // built by the first dispatch
};

// Attaches an empty program on first use; always true. No stage is loaded
// here. The first call points the backend at the shader maps.
bool MetalPrepareTechnique(Shader& technique, const ShaderFile& file);
void MetalDeleteProgram(MetalProgram* program);
void MetalBindShaderMaps();

// Loads the technique's stages for the display's clip variant unless they are
// (a tessellated technique's sub-stages too). Ends the program on a missing
// stage or file.
MetalProgramStages& MetalLoadTechniqueStages(Shader& technique);

// The common draw step: false when the scissor is empty (nothing to encode).
bool MetalDraw(Shader& technique, const MetalVertexLayout& layout, MetalPrimitive primitive = METAL_TRIANGLES);

class IndBuf;

// The immediate draw with a technique (null ends the program); the vertex
// layout is the display state's immediateFormat. Quads draw through
// IndBufQuads, made here when nothing made it yet.
void MetalDrawImmediate(MetalBuffer* vertices, int32_t offset, int32_t count, int32_t stride, uint8_t flags,
                        Shader* technique, const IndBuf* indices = nullptr, int32_t index_count = 0);

// A material binding changed. The backend keeps no per-material state, so
// this only counts; any thread, with or without a device.
void MetalMaterialChanged();
uint64_t MetalMaterialChanges();

MetalComputeState* MetalNewComputeState(const Str8& name, const Mems<int32_t>& binding_pairs);
void MetalDeleteComputeState(MetalComputeState* state);
// True once the compute shader's prepared stage is loaded (now or before).
// False without a device, a state or valid code ("Metal compute module or
// device is unavailable.") and for a stage prepared as unsupported (the reason
// logged at every attempt); the text goes to error when given. A missing or
// stale stage file, or a call off the rendering thread, ends the program.
bool MetalComputePrepare(ComputeShader& compute, const ShaderFile& file, Str* error = nullptr);

#if OV_TEST_HOOKS
// Tests: dispatches a prepared compute shader over the open command buffer
// with its storage buffers, building its pipeline the first time.
void MetalTestDispatchCompute(ComputeShader& compute, std::span<MetalBuffer* const> storage, uint32_t groups_x);
#endif

}  // namespace OV
