// The engine's immediate 2D batch as the render interface uses it: open a
// batch of type-4 triangles, append triangles, end. Bound by default to the
// engine's batcher `VI`; tests may bind a recorder, and binding an empty set
// returns to the batcher.
#pragma once
#include "engine/render/vtx_ind_batch.h"

namespace OV {

class Image;

// The batch's vertex of type 4: position, texture coordinates, colour (20 bytes).
using UiVertex = Vtx2DTexCol;

namespace RmlUiBackend {

struct ImmediateBatch {
  // Opens a batch of type-4 triangles with the image bound and the batch
  // colour opaque white.
  void (*open)(const Image* image) = nullptr;
  // Appends one triangle (texture coordinates scaled for a partial image).
  void (*triangle)(const UiVertex& a, const UiVertex& b, const UiVertex& c) = nullptr;
  void (*end)() = nullptr;  // draws what is pending and closes the batch
};
// The batcher's calls (`VI`).
ImmediateBatch EngineImmediateBatch();
// Binds `batch`; one with any call missing binds the engine's batcher.
void BindImmediateBatch(const ImmediateBatch& batch);
const ImmediateBatch& BoundImmediateBatch();

}  // namespace RmlUiBackend
}  // namespace OV
