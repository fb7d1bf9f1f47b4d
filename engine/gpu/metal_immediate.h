// The one draw call of the engine: the immediate batcher's pending vertices
// (a buffer, their byte offset, count and size) drawn with a technique as
// lines, strips, triangles, quads through the shared quad index buffer, or
// instanced quads; optionally through an index buffer. Rendering thread only.
#pragma once
#include <cstdint>

#include "engine/gpu/metal_buffer.h"

namespace OV {

struct MetalProgramStages;

// An index buffer as the draw reads it: 16- or 32-bit indices from offset 0.
struct MetalIndexBuffer {
  MetalBuffer* buffer = nullptr;
  int32_t count = 0;
  bool bit16 = true;
};

enum MetalPrimitiveFlag : uint8_t {
  METAL_PRIM_LINES = 1,
  METAL_PRIM_STRIP = 2,
  METAL_PRIM_QUADS = 4,             // every 4 vertices TL, TR, BR, BL: two triangles
  METAL_PRIM_INSTANCED_QUADS = 16,  // one quad per vertex record, stepped per instance
};

// The shared quad index buffer (16-bit, 6 indices a quad) the rendering layer
// hands over (its IndBufQuads); a quads draw before that ends the program.
void MetalSetQuadIndices(const MetalIndexBuffer& quads);
const MetalIndexBuffer& MetalQuadIndices();

// The stages of technique must be loaded. Draws nothing when the scissor is
// empty; every other fault ends the program.
void MetalDrawImmediate(MetalBuffer* vertices, int32_t offset, int32_t count, int32_t stride, uint8_t flags,
                        MetalProgramStages* technique, const MetalIndexBuffer* indices, int32_t index_count);

void MetalImmediateShutdown();  // the GPU idle

}  // namespace OV
