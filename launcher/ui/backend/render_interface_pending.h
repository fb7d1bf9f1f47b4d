// The render interface the backend installs comes from the renderer, which is
// not built yet: until a factory is bound here, Init refuses with a log line.
// A bound factory also owns what the interface draws with (its white fallback
// texture); tests bind the library's own drawing-free interface.
#pragma once
#include "rml/render_interface.h"

namespace OV::RmlUiBackend {

struct RenderInterfacePending {
  Rml::RenderInterface* (*create)() = nullptr;  // null: the renderer could not make one
  void (*destroy)(Rml::RenderInterface*) = nullptr;
};
void BindRenderInterfacePending(const RenderInterfacePending& binding);
const RenderInterfacePending& BoundRenderInterface();

}  // namespace OV::RmlUiBackend
