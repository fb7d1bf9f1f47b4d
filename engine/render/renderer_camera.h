// The renderer's side of the camera: its shader constants go to the
// parameters the loaded shaders declare. Apart from renderer.cpp because the
// camera's view values and the display name their field-of-view modes alike.
#pragma once

namespace OV {

void RendererCameraUpdate();  // binds the constant sink, then the camera update
void RendererCameraUnbind();

}  // namespace OV
