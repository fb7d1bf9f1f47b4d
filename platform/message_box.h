// Modal system alerts. Texts are UTF-8. An alert is shown only when a display is
// there (DISPLAY or WAYLAND_DISPLAY set and the video subsystem starts); it blocks
// the calling thread until dismissed.
#pragma once

namespace platform {

enum MessageBoxLevel { MESSAGE_BOX_INFO = 0, MESSAGE_BOX_WARNING = 1, MESSAGE_BOX_ERROR = 2 };

// Shows title and text with the given buttons, laid out in order; the first is the
// Return default, the last the Escape default. No buttons means one "OK".
// Returns the pressed button's index, or -1 when no alert could be shown or it was
// closed without a button.
int ShowMessageBox(const char* title, const char* text, int level, const char* const* buttons,
                   int button_count);

// One "OK" button at the error level. False when no alert could be shown.
bool ShowErrorMessageBox(const char* title, const char* text);

}  // namespace platform
