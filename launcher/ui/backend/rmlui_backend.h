// The engine's backend for the document-UI library, one process-wide service:
// it installs the system, render and file interfaces, starts and stops the
// library, creates contexts kept at the window's size and density, loads font
// faces, turns the frame's keyboard, mouse and touch state into input, applies
// the cursor the page asks for and checks at shutdown that every geometry and
// texture was released. Main thread only.
#pragma once
#include <cstdint>

#include "engine/base/str.h"
#include "engine/image/image.h"
#include "rml/context.h"
#include "rml/input.h"

namespace OV::RmlUiBackend {

bool Init();
void Shutdown();
Rml::Context* CreateContext(const Str& name);
bool LoadFontFace(const Str& path, bool fallback);
void ProcessInput(Rml::Context* context);
void Update(Rml::Context* context);
void Render(Rml::Context* context);

bool Initialised();
// The engine key code (numbered as the Windows virtual keys) as a key
// identifier; KI_UNKNOWN for every key without one.
Rml::Input::KeyIdentifier KeyIdentifierFromKey(int key);
// Largest stored side of a texture loaded from a file; 0 means no limit.
int TextureSizeLimit();
#ifdef OV_TEST_HOOKS
void SetTextureSizeLimit(int limit);
#endif
// The 1x1 white GPU image untextured geometry is drawn with; null before Init
// or with an override bound.
const Image* WhiteFallbackTexture();
// Compiled geometries and textures not yet released, kept by the render interface.
int32_t& GeometryCount();
int32_t& TextureCount();
// Applies the stored cursor name while the pointer is over the active window.
void ApplyCursor();
// Whether the backend still manages the context's density ratio.
bool ManagesRatio(const Rml::Context* context);

}  // namespace OV::RmlUiBackend
