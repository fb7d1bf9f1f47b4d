// A modal system alert with one "OK" button, at the error level; blocks until dismissed.
// Texts are UTF-8. Returns false when no alert could be shown (no display).
#pragma once

namespace platform {

bool ShowErrorMessageBox(const char* title, const char* text);

}  // namespace platform
