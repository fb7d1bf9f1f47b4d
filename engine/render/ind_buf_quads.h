// The shared quad index buffer of immediate drawing: 16,384 quads whose
// corners 4k..4k+3 are written top-left, top-right, bottom-right,
// bottom-left, each drawn as the triangles (4k, 4k+1, 4k+3) and
// (4k+3, 4k+1, 4k+2). Quad draws read (quads x 6) of its indices, instanced
// quads the first 6.
#pragma once
#include <cstdint>

#include "engine/render/ind_buf.h"

namespace OV {

constexpr int32_t IndBufQuadsQuads = 16384;
constexpr int32_t IndBufQuadsIndices = IndBufQuadsQuads * 6;  // 98,304 16-bit indices

extern IndBuf IndBufQuads;

// Creates and fills it (after releasing what it held); false when the buffer
// cannot be created or written, which the batcher treats as fatal.
bool CreateIndBufQuads();

}  // namespace OV
