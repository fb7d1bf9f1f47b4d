// The stored form of the data every GUI object shares: version 4 written,
// versions 0 to 4 read, each branch converting to the current fields.
#include "engine/file/file.h"
#include "engine/gui/gui_obj.h"
#include "engine/gui/stored_str.h"

namespace OV {

namespace {

constexpr uint8_t CommonVersion = 4;

bool ReadRect(File& f, Rect& r) {
  float v[4] = {0, 0, 0, 0};
  if (!f.get(v, int(sizeof(v)))) return false;
  r = Rect(v[0], v[1], v[2], v[3]);
  return true;
}

// The 32-bit-length reader cuts a claim to what the file holds; a stored object
// whose description is cut short is damaged, so the claim is checked first.
bool Str32Held(File& f) {
  const int64_t at = f.pos();
  uint32_t header = 0;
  if (!f.get(header)) return false;
  const int64_t bytes = int64_t(header & 0x7FFFFFFFu) * ((header & 0x80000000u) ? 2 : 1);
  if (bytes > f.left()) {
    f.ok = 0;
    return false;
  }
  return f.pos(at);
}

}  // namespace

bool GetStr32Held(File& f, Str& s) {
  s.del();
  if (!Str32Held(f)) return false;
  f.getStr32(s);
  return f.ok;
}

bool SkipBytes(File& f, int64_t n) {
  if (n > f.left()) {
    f.ok = 0;
    return false;
  }
  return f.pos(f.pos() + n);
}

bool GuiObj::save(File& f) const {
  f.put(CommonVersion);  // a var-uint below 128 is this one byte
  f.put(uint8_t(visible ? 1 : 0));
  f.put(uint8_t(disabled ? 1 : 0));
  const float v[4] = {rect.min.x, rect.min.y, rect.max.x, rect.max.y};
  f.put(v, int(sizeof(v)));
  f.putStr(desc);
  return f.ok;
}

bool GuiObj::load(File& f) {
  visible = disabled = 0;
  rect = Rect(0, 0, 0, 0);
  desc.del();

  uint32_t version = 0;
  f.getVarUInt(version);
  uint8_t first = 0, second = 0;
  Rect r(0, 0, 0, 0);
  bool ok = f.ok && version <= CommonVersion && f.get(first) && f.get(second) && ReadRect(f, r);
  if (ok) {
    // Versions 0 to 2 stored "hidden" where later ones store "visible".
    visible = (version <= 2 ? first == 0 : first != 0) ? 1 : 0;
    disabled = second ? 1 : 0;
    rect = r;
    switch (version) {
      case 0: break;  // no description
      case 1: desc = f.getStr16Raw32(); break;
      case 2:
        if (Str32Held(f)) f.getStr32(desc);
        break;
      case 3: f.getStrPrev(desc); break;
      default: f.getStr(desc); break;
    }
    ok = f.ok;
  }
  if (ok) return true;
  visible = disabled = 0;
  rect = Rect(0, 0, 0, 0);
  desc.del();
  return false;
}

}  // namespace OV
