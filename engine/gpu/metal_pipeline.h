// The common step before every draw: a technique's prepared stages get a
// graphics pipeline for the bound targets, vertex layout, blend mode and bias
// constants (built once per key and kept with the technique), the render pass
// is opened or continued, the dynamic state is set from the display's draw
// state and both stages' resources are bound. Depth, stencil, cull, winding,
// bias, viewport, scissor, stencil reference and blend colour are dynamic
// state, so they never make pipelines. A draw repeating the previous draw's
// technique, vertex layout and state in the same open pass takes its pipeline
// and encoder values as they are. Rendering thread only.
//
// Map: records | tables (blend, vertex formats, depth-stencil) | the draw step |
//      counters and shutdown
#pragma once
#include <vulkan/vulkan.h>

#include <cstdint>
#include <vector>

#include "engine/base/str.h"
#include "engine/gpu/metal_draw_state.h"
#include "engine/gpu/metal_program.h"

namespace OV {

// What the draw's primitives are; the class (points, lines, triangles) joins
// the pipeline key, the exact topology is dynamic.
enum MetalPrimitive : uint8_t { METAL_TRIANGLES, METAL_TRIANGLE_STRIP, METAL_LINES, METAL_LINE_STRIP };

struct MetalPipeline {
  int32_t stride = 0, instanced = 0;
  std::vector<MetalVertexAttribute> attributes;
  uint32_t formats[5] = {};  // colour 0..3, depth (VkFormat numbers, 0 unbound)
  uint8_t blend = 0, clip = 0;
  uint32_t bias[4] = {};     // bit patterns of c0..c3
  uint8_t wire = 0, depth_clamp = 0, primitive_class = 0;
  VkPipeline pipeline = VK_NULL_HANDLE;
};

// The sub-stages of a tessellated technique: loaded, so missing files fail
// early; this backend draws no patches.
struct MetalTessProgram {
  MetalStage stages[3];
};

// A technique's backend side: its stages per clip variant, their layouts and
// its pipeline cache. Registered while it lives, so device shutdown can
// release what it made.
struct MetalProgramStages {
  Str name;
  MetalStage vertex[2], pixel[2];
  MetalTessProgram* tess[2] = {};
  bool has_pixel = false;
  bool tessellated = false;
  Str vertex_key[2], pixel_key[2];  // stage keys without variant, for the trace
  VkPipelineLayout layout[2] = {};
  std::vector<MetalPipeline> pipelines;

  MetalProgramStages();
  ~MetalProgramStages();
  MetalProgramStages(const MetalProgramStages&) = delete;
  MetalProgramStages& operator=(const MetalProgramStages&) = delete;
  void release();  // pipelines and layouts retired; stages emptied
};

// --- Tables ---
struct MetalBlendAttachment {
  VkBool32 enable;
  VkBlendFactor src_color, dst_color, src_alpha, dst_alpha;
};
// Fatal "Metal: unsupported blend mode N" for 18 and above.
MetalBlendAttachment MetalBlendFor(uint8_t mode, int attachment);
// Fatal "Metal vertex format is not implemented: N" for a code outside the 11.
VkFormat MetalVertexFormat(uint32_t code);

struct MetalDepthStencil {
  VkCompareOp compare;
  VkBool32 write;
  VkBool32 stencil;
  VkCompareOp stencil_compare;
  VkStencilOp stencil_pass;
  uint32_t read_mask, write_mask;
};
// One record per [comparison 0..4][write 0..1][stencil mode 0..10], made on first use.
const MetalDepthStencil& MetalDepthStencilState(int compare, bool write, int stencil);
bool MetalDepthStencilBuilt(int compare, bool write, int stencil);

// --- The draw step ---
// False when the scissor is empty (nothing else done after the viewport);
// true when the caller may encode the draw. The stages must be loaded.
bool MetalDrawStages(MetalProgramStages& program, const MetalVertexLayout& layout,
                     MetalPrimitive primitive = METAL_TRIANGLES);
const Str& MetalCurrentTechnique();  // of the draw being made, else the last; empty before any
VkPipelineLayout MetalBoundLayout();  // of the last draw's pipeline

// The open pass ended: every cached encoder value is forgotten.
void MetalDrawStateEndPass();

struct MetalPipelineCounters {
  uint64_t created = 0, reused = 0, last_frame = 0;
  uint32_t state_sets = 0, state_reuses = 0;  // since start (the profile has them per frame)
};
extern MetalPipelineCounters MetalPipelineCount;

void MetalReleasePrograms();   // shutdown, before the frames finish: every program's pipelines retired
void MetalPipelineShutdown();  // after the report: counters and caches reset

}  // namespace OV
