// The stored form of buttons: version 8 written, versions 0 to 8 read, each
// branch converting to the current fields. Any failure leaves the button reset.
#include <cstring>

#include "engine/file/file.h"
#include "engine/gui/button.h"
#include "engine/gui/stored_str.h"
#include "engine/gui/uid_ref.h"

namespace OV {

namespace {

// Raising this number needs a new case in LoadVersion, whose default branch reads everything from
// version 6 up to it.
constexpr uint32_t ButtonVersion = 8;

// The bytes are stored blue first: 10, 20, 30, 255 become Color(30, 20, 10, 255).
Color GetBGRA(File& f) {
  uint8_t c[4] = {0, 0, 0, 0};
  f.get(c, 4);
  return Color(c[2], c[1], c[0], c[3]);
}

// Fills the Color in place, so its memory layout must match the four bytes that save writes from
// imageColor.
Color GetRGBA(File& f) {
  Color c = White;
  f.get(&c, 4);
  return c;
}

// Versions 0 to 4: mode, a skipped byte, focusable, a skipped byte, the colour.
void GetOldHead(File& f, Button& b, bool bgra) {
  f.get(b.mode);
  SkipBytes(f, 1);
  f.get(b.focusable);
  SkipBytes(f, 1);
  b.imageColor = bgra ? GetBGRA(f) : GetRGBA(f);
}

// Unused strings still have to be read, so that the file ends up just past the button.
bool IgnoreStr32(File& f, int n) {
  Str ignored;
  for (int i = 0; i < n; ++i)
    if (!GetStr32Held(f, ignored)) return false;
  return true;
}

// After a failed read ref stays untouched and no look-up is made with a bad name.
template <typename Ref> void GetAssetRef(File& f, Ref& ref, const char16_t* path) {
  Str name = f.getAsset();
  if (f.ok) ref.get(name, path);
}

template <typename Ref> void GetUIDRef(File& f, Ref& ref, const char16_t* path) {
  UID id = f.getUID();
  if (f.ok) GetByUID(ref, id, path);
}

bool LoadVersion(File& f, Button& b, uint32_t version) {
  const char16_t* path = nullptr;
  switch (version) {
    case 0: {
      char label[33] = {};
      // Reading 32 of the 33 zeroed bytes keeps a terminator even when the label fills all 32.
      f.get(label, 32);  // up to the first zero byte
      b.text = Str(Str8(label));
      f.get(b.mode);
      SkipBytes(f, 1);
      f.get(b.focusable);
      SkipBytes(f, 1);
      b.imageColor = GetBGRA(f);
      f.get(b.textAlign);
      SkipBytes(f, 4);
      f.get(b.on);
      f.getStr8Raw32();
      return f.ok;
    }
    case 1:
      GetOldHead(f, b, true);
      f.get(b.textAlign);
      SkipBytes(f, 4);
      f.get(b.on);
      b.text = f.getStr16Raw32();
      f.getStr16Raw32();
      return f.ok;
    case 2:
    case 3:
      GetOldHead(f, b, false);
      f.get(b.textAlign);
      SkipBytes(f, 4);
      f.get(b.on);
      // The text comes first; version 2 has one unused string after it, version 3 has two.
      return GetStr32Held(f, b.text) && IgnoreStr32(f, version == 2 ? 1 : 2);
    case 4:
      GetOldHead(f, b, false);
      f.get(b.textAlign);
      f.get(b.textSize);
      SkipBytes(f, 4);
      f.get(b.on);
      return GetStr32Held(f, b.text) && IgnoreStr32(f, 2);
    case 5:
      f.get(b.mode);
      b.imageColor = GetRGBA(f);
      f.get(b.textAlign);
      f.get(b.textSize);
      f.get(b.on);
      f.get(b.focusable);
      f.getStrPrev(b.text);
      GetAssetRef(f, b.image, path);
      GetAssetRef(f, b.skin, path);
      return f.ok;
    default: {  // 6 to 8
      f.get(b.mode);
      f.get(b.sound);
      b.imageColor = GetRGBA(f);
      f.get(b.textAlign);
      f.get(b.textSize);
      f.get(b.on);
      f.get(b.focusable);
      if (version == 6) f.getStrPrev(b.text);
      else f.getStr(b.text);
      if (!f.ok) return false;
      // Versions 6 and 7 store no items, so the list stays as del left it in load.
      if (version == 8 && !b.items.load(f, path)) return false;
      GetUIDRef(f, b.image, path);
      GetUIDRef(f, b.skin, path);
      return f.ok;
    }
  }
}

}  // namespace

// After the base part and the version, the order must match the version 8 path of LoadVersion
// field by field.
bool Button::save(File& f) const {
  if (!GuiObj::save(f)) return false;
  f.put(uint8_t(ButtonVersion));
  f.put(mode);
  f.put(sound);
  f.put(&imageColor, 4);
  f.put(textAlign);
  f.put(textSize);
  f.put(on);
  f.put(focusable);
  f.putStr(text);
  if (!items.save(f)) return false;
  f.putUID(RefID(image));
  f.putUID(RefID(skin));
  return f.ok;
}

// The first del resets the fields an older version lacks, such as sound before version 6 and
// textSize before version 4. When reading fails part way, the second del clears what was already
// filled in.
bool Button::load(File& f) {
  del();
  if (GuiObj::load(f)) {
    uint32_t version = 0;
    f.getVarUInt(version);
    type = GO_BUTTON;
    look = 0;
    if (f.ok && version <= ButtonVersion && LoadVersion(f, *this, version) && f.ok) return true;
  }
  del();
  return false;
}

}  // namespace OV
