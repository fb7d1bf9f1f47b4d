// The system clipboard's text. Without a display the clipboard is
// unavailable: setting fails and reading gives the empty text.
#pragma once

#include "engine/base/str.h"

namespace OV {

bool ClipboardCreate();  // at the platform pre-create; false when there is no clipboard
void ClipboardDelete();
// An empty text empties the clipboard. False when the text could not be placed.
bool SetClipboardText(const Str& text);
// The clipboard's text without units that are not text (carriage returns,
// other controls except tab and line feed, variation selectors).
Str GetClipboardText();

}  // namespace OV
