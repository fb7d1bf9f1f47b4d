// What the interface's text pipeline plugs into the document library's line
// generation and text input: CJK and dictionary break opportunities inside
// runs of non-white-space, Unicode case mapping for text-transform, the
// direction queries, bidirectional runs and grapheme-cluster ties.
#pragma once

#include "launcher/ui/text/unicode_text.h"
#include "rml/property.h"

namespace Rml {

// Installs every hook of the text pipeline (SetTextHooks). Called at start-up,
// before the first layout.
void InstallTextPipelineHooks();

// The word starts the dictionary hook finds in a whole text, sorted, from the
// process's segmentation cache of 16 texts; null when no hook is installed or
// the text has no character that needs the dictionary. The list stays valid
// until sixteen other texts have been segmented.
const Vector<int32_t>* WordBreaksFor(StringView text);

// Appends text in upper or lower case by the Unicode tables (sharp s gives
// "SS"; i and I follow the Turkic flag). Other transforms copy the text.
void AppendTextTransformed(String& out, StringView text, Style::TextTransform transform);

}  // namespace Rml
