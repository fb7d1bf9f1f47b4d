// Canonical composition (NFC) of names read from the file system, so a name
// stored decomposed on disk compares equal to the one the engine wrote.
#pragma once
#include "engine/base/str.h"

namespace OV {

// The precomposed form of text; text itself when it is ASCII or can't be composed.
Str Precompose(const Str& text);

}  // namespace OV
