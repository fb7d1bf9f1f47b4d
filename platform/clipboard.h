// The system clipboard's text (UTF-8). Needs the video subsystem: without a
// display every call fails cleanly (false / empty).
#pragma once
#include <string>

namespace platform {

bool ClipboardOpen();   // brings up what the clipboard needs; false without a display
void ClipboardClose();  // releases what ClipboardOpen took
bool ClipboardAvailable();
bool ClipboardSetText(const char* utf8);  // an empty text empties the clipboard
std::string ClipboardGetText();           // empty when there is no text

}  // namespace platform
