// One HarfBuzz face per FreeType face and one HarfBuzz font per pixel size,
// reading the FreeType face's bytes in place; the one buffer every shaping call
// reuses; and the complex-text test that decides whether a string is shaped.
#pragma once

#include "launcher/ui/font/free_type_interface.h"

struct hb_font_t;
struct hb_buffer_t;

namespace Rml {

// Null for a null face, a size below 1 or a face without bytes.
hb_font_t* GetHarfBuzzFont(FontFaceHandleFreetype face, int font_size);
hb_buffer_t* GetSharedHarfBuzzBuffer();
// Called before the FreeType face closes.
void ReleaseHarfBuzzFace(FontFaceHandleFreetype face);
// Called before FreeType stops; also drops the shared buffer.
void ReleaseAllHarfBuzz();

// Whether the UTF-8 text holds a code point that needs shaping (combining marks,
// right-to-left, Indic and South-East-Asian scripts, joiners, bidi controls,
// variation selectors, presentation forms).
bool NeedsShaping(const char* begin, const char* end);
inline bool NeedsShaping(StringView text) { return NeedsShaping(text.data(), text.data() + text.size()); }

}  // namespace Rml
