/*
 * Carries text between Str and the platform clipboard as UTF-8, filtering out non-text units only
 * when reading.
 */
#include "engine/misc/clipboard.h"

#include "engine/base/char_table.h"
#include "platform/clipboard.h"

namespace OV {

bool ClipboardCreate() { return platform::ClipboardOpen(); }
void ClipboardDelete() { platform::ClipboardClose(); }

bool SetClipboardText(const Str& text) {
  if (!text.is()) return platform::ClipboardSetText("");
  return platform::ClipboardSetText(EncodeUTF8(text).text());
}

Str GetClipboardText() {
  std::string utf8 = platform::ClipboardGetText();
  if (utf8.empty()) return Str();
  Str raw = DecodeUTF8(utf8.c_str(), int64_t(utf8.size()));
  Str out;
  // Filtering can only shorten the text, so the raw length is enough room for the result.
  out.reserve(raw.length());
  for (int i = 0; i < raw.length(); ++i)
    if (IsTextChar(raw[i])) out += raw[i];
  return out;
}

}  // namespace OV
