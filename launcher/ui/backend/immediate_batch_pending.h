// The engine's immediate 2D batch that the render interface draws through is
// not built yet. Its calls are bound here; unbound, nothing is drawn and the
// first draw logs "[RmlUi] ERROR: the immediate batch is not built yet -
// nothing drawn". Tests bind a recorder.
#pragma once
#include "engine/math/color.h"
#include "engine/math/vec2.h"

namespace OV {

class Image;

// The batch's vertex of type 4: position, texture coordinates, colour (20 bytes).
struct UiVertex {
  Vec2 pos, tex;
  Color color;
};

namespace RmlUiBackend {

struct ImmediateBatchNotBuiltYet {
  // Opens a batch of type-4 triangles with the image bound and the batch
  // colour opaque white.
  void (*open)(const Image* image) = nullptr;
  // Appends one triangle (texture coordinates scaled for a partial image).
  void (*triangle)(const UiVertex& a, const UiVertex& b, const UiVertex& c) = nullptr;
  void (*end)() = nullptr;  // draws what is pending and closes the batch
};
void BindImmediateBatchNotBuiltYet(const ImmediateBatchNotBuiltYet& batch);
const ImmediateBatchNotBuiltYet& BoundImmediateBatch();

}  // namespace RmlUiBackend
}  // namespace OV
