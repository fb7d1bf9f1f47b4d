// The stored form of text labels: version 7 written, versions 0 to 7 read.
// Versions 3 to 6 carry old colour records that are read past exactly; their
// count is checked against what the file holds before anything is skipped.
#include "engine/file/file.h"
#include "engine/gui/gui_text.h"
#include "engine/gui/stored_str.h"
#include "engine/gui/uid_ref.h"

namespace OV {

namespace {

constexpr uint32_t TextVersion = 7;

// Dividing what is left instead of multiplying the count keeps a huge count from overflowing the
// test. With 100 bytes left and 17-byte records, 100 / 17 gives 5, so a count of 6 is refused. A
// refusal also clears f.ok, so later checks of the file fail too.
bool SkipRecords(File& f, int64_t count, int64_t record_size) {
  if (count < 0 || count > f.left() / record_size) {
    f.ok = 0;
    return false;
  }
  return SkipBytes(f, count * record_size);
}

bool SkipInt32Records(File& f, int64_t record_size) {
  int32_t n = 0;
  return f.get(n) && SkipRecords(f, n, record_size);
}

// The unsigned count widens to 64 bits, so it cannot turn negative on the way into SkipRecords.
bool SkipVarRecords(File& f) {
  uint32_t n = 0;
  f.getVarUInt(n);
  return f.ok && SkipRecords(f, n, 12);
}

template <typename Ref> void GetUIDRef(File& f, Ref& ref, const char16_t* path) {
  UID id = f.getUID();
  // Testing f.ok first keeps an id from a failed read out of the lookup.
  if (f.ok) GetByUID(ref, id, path);
}

template <typename Ref> void GetAssetRef(File& f, Ref& ref, const char16_t* path) {
  Str name = f.getAsset();
  if (f.ok) ref.get(name, path);
}

bool LoadVersion(File& f, Text& t, uint32_t version) {
  const char16_t* path = nullptr;
  switch (version) {
    case 0:
    case 1: {
      t.text = version == 0 ? Str(f.getStr8Raw32()) : f.getStr16Raw32();
      const Str name = version == 0 ? Str(f.getStr8Raw32()) : f.getStr16Raw32();
      // The third string is read only to move past it; its width must follow the version like the
      // two before it.
      if (version == 0) f.getStr8Raw32();
      else f.getStr16Raw32();
      if (f.ok && name.is()) t.style.get(name, path);
      return f.ok;
    }
    case 2:
    case 3:
    case 4: {
      f.get(t.wrap);
      Str name, ignored;
      if (!GetStr32Held(f, t.text) || !GetStr32Held(f, name) || !GetStr32Held(f, ignored)) return false;
      if (name.is()) t.style.get(name, path);
      // Version 2 ends after its strings, while 3 and 4 go on with an int32 count and records of
      // different sizes.
      if (version == 3) return SkipInt32Records(f, 17);
      if (version == 4) return SkipInt32Records(f, 12);
      return f.ok;
    }
    case 5:
      f.get(t.wrap);
      f.getStrPrev(t.text);
      GetAssetRef(f, t.style, path);
      GetAssetRef(f, t.skin, path);
      return f.ok && SkipVarRecords(f);
    case 6:
      f.get(t.wrap);
      f.getStr(t.text);
      GetUIDRef(f, t.style, path);
      GetUIDRef(f, t.skin, path);
      return f.ok && SkipVarRecords(f);
    // Only 7 gets here because Text::load refuses higher versions; raising TextVersion needs a new
    // case. The items lie between the text and the references, in the order Text::save writes
    // them.
    default:  // 7
      f.get(t.wrap);
      f.getStr(t.text);
      if (!f.ok || !t.items.load(f, path)) return false;
      GetUIDRef(f, t.style, path);
      GetUIDRef(f, t.skin, path);
      return f.ok;
  }
}

}  // namespace

bool Text::save(File& f) const {
  if (!GuiObj::save(f)) return false;
  f.put(uint8_t(TextVersion));
  f.put(wrap);
  f.putStr(text);
  if (!items.save(f)) return false;
  f.putUID(RefID(style));
  f.putUID(RefID(skin));
  return f.ok;
}

bool Text::load(File& f) {
  del();
  if (GuiObj::load(f)) {
    uint32_t version = 0;
    f.getVarUInt(version);
    type = GO_TEXT;
    if (f.ok && version <= TextVersion && LoadVersion(f, *this, version) && f.ok) return true;
  }
  // A failure at any stage ends here, so a partly read label is not left behind.
  del();
  return false;
}

}  // namespace OV
