// Readers of the string forms stored GUI objects use, strict about length:
// a stored object whose string is cut short is damaged, so a claim the file
// cannot hold fails (ok cleared) instead of being cut to what is left.
#pragma once
#include "engine/base/str.h"

namespace OV {

class File;

bool GetStr32Held(File& f, Str& s);        // the 32-bit-length format
bool SkipBytes(File& f, int64_t n);        // false past the end (ok cleared)

}  // namespace OV
