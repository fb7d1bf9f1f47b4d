// Emoji: characters without a glyph drawn as images from the emoji archive.
// A key holds one or two UTF-16 units (the first in the low half); each key is
// looked up in the archive once, on first use, and the answer kept (null when
// the archive has no such file). ShutText ends the text subsystem at display
// shutdown.
#pragma once
#include <cstdint>

#include "engine/image/image_ptr.h"
#include "engine/memory/map.h"

namespace OV {

using EmojiKey = uint32_t;
using Emoji = ImagePtr;

constexpr EmojiKey MakeEmojiKey(char16_t first, char16_t second = 0) {
  return uint32_t(first) | uint32_t(second) << 16;
}

Map<EmojiKey, Emoji>& Emojis();  // the global map, 64 elements per block
// The emoji of a key, created on first use; null when there is none.
Image* EmojiImage(EmojiKey key);

// Forgets the emoji archive, empties the emoji map, then the "Text Style" and
// "Font" caches.
void ShutText();

}  // namespace OV
