// Programs and tests without a GPU stand a drawing-free render interface in
// for the engine's own. Bound, Init makes its interface with create (and frees
// it with destroy) and builds no white fallback texture; unbound, Init makes
// the engine's OrvaneRenderInterface.
#pragma once
#include "rml/render_interface.h"

namespace OV::RmlUiBackend {

struct RenderInterfaceOverride {
  Rml::RenderInterface* (*create)() = nullptr;  // null: none could be made
  void (*destroy)(Rml::RenderInterface*) = nullptr;
};
void BindRenderInterfaceOverride(const RenderInterfaceOverride& binding);

}  // namespace OV::RmlUiBackend
