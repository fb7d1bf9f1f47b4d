// SystemMessageBox: a modal system alert with one "OK" button, at the stop
// level for errors and the note level otherwise; returns when dismissed.
#pragma once

#include "engine/base/str.h"

namespace OV {

// False when no alert could be shown (no display).
bool SystemMessageBox(const Str& title, const Str& text, bool error);

}  // namespace OV
