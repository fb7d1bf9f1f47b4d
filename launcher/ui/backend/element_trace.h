// The element trace, a diagnostic of test-hook builds: with OV_RMLUI_TRACE set,
// each rendered frame logs the context and every element that has an id
// (position, client size, visibility, pseudo-classes, scroll, value and inner
// markup as hexadecimal). Release builds compile it to nothing.
#pragma once
#include "rml/context.h"

namespace OV::RmlUiBackend {

bool ElementTraceOn();
void TraceElements(Rml::Context& context);

}  // namespace OV::RmlUiBackend
