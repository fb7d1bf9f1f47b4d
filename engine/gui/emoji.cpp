// The emoji map's creation (one archive look-up per key) and ShutText.
#include "engine/gui/emoji.h"

#include "engine/file/cache.h"
#include "engine/file/pak.h"
#include "engine/file/pak_set.h"
#include "engine/gui/font.h"
#include "engine/gui/text_style.h"

namespace OV {

namespace {

bool CreateEmoji(void* data, const void* key, void*) {
  Emoji& emoji = *static_cast<Emoji*>(data);
  EmojiKey k = *static_cast<const EmojiKey*>(key);
  char16_t name[3] = {char16_t(k & 0xFFFF), char16_t(k >> 16), 0};
  const Pak* pak = EmojiPak;
  if (pak && name[0] && pak->find(name)) emoji.get(Str(name));
  return true;  // absent emoji stay null, so the archive is asked only once
}

}  // namespace

Map<EmojiKey, Emoji>& Emojis() {
  static Map<EmojiKey, Emoji> map(&CreateEmoji, nullptr, &MapCompare<EmojiKey>, 64);
  return map;
}

Image* EmojiImage(EmojiKey key) {
  Emoji* e = Emojis().get(key);
  return e ? (*e)() : nullptr;
}

void ShutText() {
  EmojiPak = nullptr;
  Emojis().del();
  TextStyleCache().del();
  FontCache().del();
}

}  // namespace OV
