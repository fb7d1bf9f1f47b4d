// Binds the rendering subsystems this library holds into the renderer's
// creation and deletion (RendererHooks) and the blend-light sets' shadow-map
// test. Called once by the program before the display exists.
#pragma once

namespace OV {

struct Shader;

void RenderInstall();

// The default material's two position techniques, vertex flags 0x1 and 0x1801.
void DefaultMaterialPositions(Shader* out[2]);

}  // namespace OV
