/*
 * Checks an immediate draw, turns its flags into a primitive and index range, and records it on
 * the open command buffer. Quads have no primitive of their own: they are drawn as indexed
 * triangles, so MetalSetQuadIndices has to come before the first quad draw. MetalDrawStages must
 * accept the draw before vertices are bound.
 */
#include "engine/gpu/metal_immediate.h"

#include "engine/base/exit.h"
#include "engine/gpu/metal_bind.h"
#include "engine/gpu/metal_diagnostics.h"
#include "engine/gpu/metal_draw_state.h"
#include "engine/gpu/metal_frame.h"
#include "engine/gpu/metal_memory.h"
#include "engine/gpu/metal_pipeline.h"
#include "engine/gpu/metal_profile.h"

namespace OV {

namespace {

// A copy of the caller's record; the buffer in it is not owned here.
MetalIndexBuffer Quads;

}  // namespace

void MetalSetQuadIndices(const MetalIndexBuffer& quads) { Quads = quads; }

const MetalIndexBuffer& MetalQuadIndices() {
  if (!Quads.buffer) Exit("Metal quad index buffer was not handed to the backend.");
  return Quads;
}

void MetalDrawImmediate(MetalBuffer* vertices, int32_t offset, int32_t count, int32_t stride, uint8_t flags,
                        MetalProgramStages* technique, const MetalIndexBuffer* indices, int32_t index_count) {
  if (!technique) Exit("Metal: missing immediate shader technique.");
  // The range is computed in 64 bits, so a large count times stride cannot wrap around and pass
  // the check.
  if (!vertices || offset < 0 || count < 1 || stride < 1 ||
      uint64_t(offset) + uint64_t(count) * uint64_t(stride) > MetalBufferLength(vertices))
    Exit("Metal: invalid immediate vertex range.");
  if (flags & METAL_PRIM_QUADS && count % 4) Exit("Metal: incomplete immediate quad.");
  if (indices && (index_count < 0 || !indices->buffer || index_count > indices->count))
    Exit("Metal: invalid immediate index range.");
  const MetalDrawState& st = *MetalState;
  if (flags & METAL_PRIM_LINES && st.lineSmooth) MetalNoteUnsupported("line smoothing");
  const MetalVertexLayout* layout = st.immediateFormat;
  if (!layout) Exit("Metal immediate shader vertex format is missing.");
  int32_t instances = 1;
  if (flags & METAL_PRIM_INSTANCED_QUADS) {
    // Instanced quads cannot be combined with the line, strip or quad flags, the three low bits.
    if (flags & 7 || layout->instanced != 1) Exit("Metal instanced quad vertex format or primitive flags are invalid.");
    // One quad's six indices are drawn once per vertex record, so count becomes the instance
    // count.
    index_count = 6;
    instances = count;
    indices = &MetalQuadIndices();
  } else if (flags & METAL_PRIM_QUADS) {
    // Eight vertices are two quads and give 12 indices. The shared buffer replaces any indices the
    // caller passed.
    index_count = count / 4 * 6;
    indices = &MetalQuadIndices();
  }
  const bool lines = flags & METAL_PRIM_LINES, strip = flags & METAL_PRIM_STRIP;
  const MetalPrimitive primitive = lines ? (strip ? METAL_LINE_STRIP : METAL_LINES)
                                         : (strip ? METAL_TRIANGLE_STRIP : METAL_TRIANGLES);
  if (!MetalDrawStages(*technique, *layout, primitive)) return;
  MetalBindVertexBuffer(vertices, uint64_t(offset));
  if (MetalProfileFrame* f = MetalProfileRecord(MetalFrameNumber())) f->draws++;
  VkCommandBuffer cmd = MetalCommandBuffer();
  if (indices) {
    vkCmdBindIndexBuffer(cmd, indices->buffer->buffer, 0, indices->bit16 ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32);
    vkCmdDrawIndexed(cmd, uint32_t(index_count), uint32_t(instances), 0, 0, 0);
  } else {
    vkCmdDraw(cmd, uint32_t(count), 1, 0, 0);
  }
}

void MetalImmediateShutdown() {
  Quads = MetalIndexBuffer();  // its owner releases it
}

}  // namespace OV
