// Param records and orderings.
//
//   version 5: u8 5, u8 type, kind 4: enumeration UID (putUID), name
//     (putStr), then the value: kinds 0-2 and 5-9 raw, 3 the text, 4 the
//     element UID and its name, 10 var-uint n + 16 n bytes
//   4: strings in the previous form   3: enumeration by name, strings with a
//   32-bit length, kinds 0-9   2: kinds 0-8   1: strings as int32 + 16-bit
//   units, kinds 0-4   0: int32 + bytes; kinds 3 and 4 text from 256 bytes
//
// Map: values | saving | loading | the oldest layout | orderings
#include "engine/world/param.h"

#include <cstring>

#include "engine/base/text.h"
#include "engine/file/file.h"
#include "engine/mesh/enum.h"

namespace OV {
namespace {

// --- Values ---
constexpr int ValueSize[PARAM_NUM] = {1, 4, 4, 0, 0, 8, 12, 16, 4, 16, 0};

// Highest kind each version accepts.
int MaxKind(uint32_t version) { return version >= 4 ? PARAM_ID_ARRAY : version == 3 ? PARAM_ID : version == 2 ? PARAM_COLOR : PARAM_ENUM; }

// A fixed, zero-terminated 8-bit field.
Str FixedText(File& f, int size) {
  // The size may be at most 256, which leaves room for the terminator. The whole field is consumed
  // even when the text ends early.
  char buf[257] = {};
  f.get(buf, size);
  buf[size] = 0;
  return Str(buf);
}

// The version here is the parameter's own, not that of the object around it. For version 0 this
// serves the name only; its text values come from FixedText.
Str ReadString(File& f, uint32_t version) {
  if (version == 5) return f.getStr();
  if (version == 4) return f.getStrPrev();
  if (version >= 2) return f.getStr32();
  if (version == 1) return f.getStr16Raw32();
  return Str(f.getStr8Raw32());
}

// Raw units, never interpreted.
Str Units(const uint8_t* bytes, int n_units) {
  Str s;
  s.reserve(n_units);
  for (int i = 0; i < n_units; i++) {
    char16_t u;
    std::memcpy(&u, bytes + 2 * i, 2);
    s += u;
  }
  return s;
}

}  // namespace

Param& Param::del() {
  type = PARAM_BOOL;
  // The enumeration is not counted, so dropping the pointer is enough.
  enumeration = nullptr;
  name.del();
  // Clearing all 16 bytes matters because most kinds fill only part of them: a PARAM_VEC read
  // leaves the last 4 bytes zero.
  std::memset(value, 0, sizeof(value));
  text.del();
  return *this;
}

UID Param::id(int i) const {
  UID out;
  out.zero();
  // ids() is 0 for every other kind, so asking a parameter that is not a list also gives the zero
  // UID.
  if (i < 0 || i >= ids()) return out;
  // The offset counts 16-bit units, 8 to a UID, so UID 2 starts at unit 16, which is byte 32.
  std::memcpy(out.b, text.data() + 8 * i, 16);
  return out;
}

Param& Param::setIDs(const UID* list, int n) {
  type = PARAM_ID_ARRAY;
  // Units copies the list, so the caller keeps ownership of it. The name and the value bytes are
  // left as they were.
  text = Units(reinterpret_cast<const uint8_t*>(list), 8 * n);
  return *this;
}

// --- Saving ---
bool Param::save(File& f) const {
  f.put(uint8_t(Version));
  f.put(type);
  // Written ahead of the name and value because loading must have the enumeration before it can
  // look up the element. A missing enumeration still writes a UID, keeping the layout fixed.
  if (type == PARAM_ENUM) f.putUID(enumeration ? EnumCache().id(enumeration) : UID());
  f.putStr(name);
  // Kinds with size 0 (text, enumeration and UID list) are written by the branches below. The
  // range test comes first so that an unknown kind never indexes the table.
  if (type < PARAM_NUM && ValueSize[type]) f.put(value, ValueSize[type]);
  if (type == PARAM_STR) f.putStr(text);
  if (type == PARAM_ENUM) {
    // Both the element's UID and its name are stored, which gives findElement a second key if the
    // first no longer matches.
    f.put(value, 16);
    f.putStr(text);
  }
  if (type == PARAM_ID_ARRAY) {
    f.putVarUInt(uint32_t(ids()));
    // The units go out as raw bytes: 3 UIDs are 24 units, so 48 bytes.
    if (ids()) f.put(text.data(), 16 * ids());
  }
  return f.ok;
}

// --- Loading ---
void Param::findElement(bool by_id_first) {
  // Without an enumeration the UID and name stay exactly as read, so saving again does not lose
  // them.
  if (!enumeration) return;
  UID id;
  std::memcpy(id.b, value, 16);
  if (by_id_first) {
    int i = enumeration->find(id);
    if (i >= 0) {
      // The UID wins over the stored name, so an element renamed in the enumeration shows its
      // present name after loading.
      text = (*enumeration)[i].name;
      return;
    }
  }
  // Reached when the UID is unknown or was never stored. A name match supplies the UID; if that
  // fails too, both values are kept as read.
  int i = enumeration->find(text.text());
  if (i >= 0) std::memcpy(value, (*enumeration)[i].id.b, 16);
}

bool Param::loadValue(File& f, uint32_t version) {
  if (type == PARAM_STR) {
    text = version == 0 ? FixedText(f, 256) : ReadString(f, version);
    return f.ok;
  }
  if (type == PARAM_ENUM) {
    // Up to version 2 only the element's name was stored, so its UID starts at zero and is found
    // through the name.
    if (version <= 2) {
      text = version == 0 ? FixedText(f, 256) : ReadString(f, version);
      std::memset(value, 0, 16);
      findElement(false);
    } else {
      f.get(value, 16);
      text = ReadString(f, version);
      findElement(true);
    }
    return f.ok;
  }
  if (type == PARAM_ID_ARRAY) {
    uint32_t n = f.getVarUInt();
    // Dividing the bytes left avoids overflow in 16 * n before the check. With 40 bytes left, a
    // count of 3 is refused.
    if (!f.ok || n > f.left() / 16) return false;
    Mems<uint8_t> raw;
    raw.setNumDiscard(int(16 * n));
    if (n && !f.get(raw.data(), int(16 * n))) return false;
    text = Units(raw.data(), int(8 * n));
    return f.ok;
  }
  // The kind was checked by load, so the table index is in range. A read shorter than 16 bytes
  // relies on del() having zeroed the rest.
  f.get(value, ValueSize[type]);
  if (version == 3 && type == PARAM_ID) {
    UID id;
    std::memcpy(id.b, value, 16);
    // The text is still empty from del(), so after the change of kind ids() returns 0.
    if (!id.valid()) type = PARAM_ID_ARRAY, std::memset(value, 0, 16);  // the zero UID was an empty list
  }
  return f.ok;
}

bool Param::load(File& f, const char16_t* path) {
  del();
  uint32_t version = f.getVarUInt();
  type = f.getT<uint8_t>();
  // The limit depends on the version: a UID list, kind 10, is accepted from version 4 on and
  // refused in version 3. After a refusal no further field is read.
  bool ok = f.ok && version <= Version && type <= MaxKind(version);
  if (ok && type == PARAM_ENUM) {
    if (version >= 4) {
      UID id = f.getUID();
      // A lookup that yields null does not fail the load; the parameter keeps its element's UID
      // and name without an enumeration.
      if (id.valid()) enumeration = EnumCache().get(id, path, false);
    } else {
      Str e = version >= 2 ? f.getStr32() : version == 1 ? f.getStr16Raw32() : Str(f.getStr8Raw32());
      if (f.ok && e.is()) enumeration = EnumCache().get(e.text(), path, false);
    }
  }
  if (ok) name = ReadString(f, version);
  // The order of the tests stops loadValue from running on a stream that already failed in the
  // name.
  ok = ok && f.ok && loadValue(f, version) && f.ok;
  if (!ok) del();
  return ok;
}

// --- The oldest layout ---
bool Param::loadOld(File& f) {
  del();
  type = f.getT<uint8_t>();
  // This layout has no version and a name field of 40 bytes, against a length-prefixed string in
  // load.
  name = FixedText(f, 40);
  switch (type) {
    case PARAM_BOOL: f.get(value, 1); break;
    case PARAM_INT:
    case PARAM_FLT: f.get(value, 4); break;
    case PARAM_STR: text = FixedText(f, 256); break;
    case PARAM_ENUM: {
      // Two 256-byte fields follow, the enumeration's name and the element's. The second is read
      // even if the first is empty, so an enumeration record is 1 + 40 + 512 = 553 bytes.
      Str e = FixedText(f, 256);
      if (f.ok && e.is()) enumeration = EnumCache().get(e.text(), nullptr, false);
      text = FixedText(f, 256);
      findElement(false);
      break;
    }
    // Later kinds have no value bytes here, so those below PARAM_NUM load with a zero value.
    default: break;
  }
  // A kind no version can store again would be lost on the next save.
  bool ok = f.ok && type < PARAM_NUM;
  if (!ok) del();
  return ok;
}

// --- Orderings ---
namespace {

// Comparing instead of subtracting keeps integers at opposite ends of their range from
// overflowing.
template <typename T> int Cmp(T a, T b) { return a < b ? -1 : a > b ? 1 : 0; }

template <typename T> T At(const Param& p, int i) {
  T v;
  // The index counts elements of T, so float 2 comes from bytes 8 to 11.
  std::memcpy(&v, p.value + i * int(sizeof(T)), sizeof(T));
  return v;
}

int CompareIDs(const uint8_t* a, const uint8_t* b) {
  uint64_t ah, al, bh, bl;
  // The second 8 bytes form the more significant half, so the first 8 decide only between UIDs
  // whose second halves are equal.
  std::memcpy(&al, a, 8), std::memcpy(&ah, a + 8, 8);
  std::memcpy(&bl, b, 8), std::memcpy(&bh, b + 8, 8);
  if (int c = Cmp(ah, bh)) return c;
  return Cmp(al, bl);
}

// Components from the last to the first.
int CompareFloatsBackwards(const Param& a, const Param& b, int n) {
  // The last component weighs most: (1, 2) sorts after (2, 1), because 2 and 1 are compared before
  // the first components.
  for (int i = n - 1; i >= 0; i--)
    if (int c = Cmp(At<float>(a, i), At<float>(b, i))) return c;
  return 0;
}

}  // namespace

int Compare(const Param& a, const Param& b) {
  // Past this test both have the same kind, so one switch on a.type tells how to read both values.
  if (int c = Cmp(a.type, b.type)) return c;
  switch (a.type) {
    case PARAM_BOOL: return Cmp(a.value[0], b.value[0]);
    case PARAM_INT: return Cmp(At<int32_t>(a, 0), At<int32_t>(b, 0));
    case PARAM_FLT: return Cmp(At<float>(a, 0), At<float>(b, 0));
    case PARAM_STR: return Compare(a.text.text(), b.text.text(), false);
    case PARAM_ENUM:
      // A parameter without an enumeration sorts before one that has it. Past this line the
      // pointers are both null or both set, so two different ones can be followed.
      if (!a.enumeration != !b.enumeration) return a.enumeration ? 1 : -1;
      if (a.enumeration != b.enumeration)
        return Compare(a.enumeration->name().text(), b.enumeration->name().text(), false);
      return Compare(a.text.text(), b.text.text(), false);
    case PARAM_VEC2: return CompareFloatsBackwards(a, b, 2);
    case PARAM_VEC: return CompareFloatsBackwards(a, b, 3);
    case PARAM_VEC4: return CompareFloatsBackwards(a, b, 4);
    case PARAM_COLOR:
      for (int i : {3, 2, 1, 0})  // a, b, g, r
        if (int c = Cmp(a.value[i], b.value[i])) return c;
      return 0;
    case PARAM_ID: return CompareIDs(a.value, b.value);
    case PARAM_ID_ARRAY: {
      // The first differing UID decides. If one list is the start of the other, the shorter sorts
      // first, so {A} comes before {A, B}.
      int n = std::min(a.ids(), b.ids());
      for (int i = 0; i < n; i++) {
        UID x = a.id(i), y = b.id(i);
        if (int c = CompareIDs(x.b, y.b)) return c;
      }
      return Cmp(a.ids(), b.ids());
    }
    default: return 0;
  }
}

int CompareNameValue(const Param& a, const Param& b) {
  // The kind and value matter only between equal names. loadOld sorts with this order after adding
  // a skeleton parameter.
  if (int c = Compare(a.name.text(), b.name.text(), false)) return c;
  return Compare(a, b);
}

}  // namespace OV
