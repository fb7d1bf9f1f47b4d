// The binary value encodings shared by the engine's file formats: var-uints of
// 32 and 64 bits, signed var-ints (current and previous layout), strings in
// the current, previous and 32-bit layouts, the compact UID and asset
// references. Everything is little-endian; a missing byte reads as 0 and
// clears ok.
//
// Map: var-ints | string readers | string writers | 32-bit strings | UID, asset
#include <algorithm>

#include "engine/base/alloc.h"
#include "engine/base/mem.h"
#include "engine/base/text.h"
#include "engine/file/file.h"

namespace OV {

// --- Variable-length integers ---

File& File::putVarUInt(uint32_t value) {
  uint8_t bytes[5];
  int n = 0;
  while (n < 4 && value >= 0x80) {
    bytes[n++] = uint8_t(value | 0x80);
    value >>= 7;
  }
  bytes[n++] = uint8_t(value);  // a fifth byte holds bits 28-31 as they are
  put(bytes, n);
  return *this;
}

File& File::getVarUInt(uint32_t& value) {
  value = 0;
  for (int i = 0; i < 5; i++) {
    uint8_t b = 0;
    get(&b, 1);
    if (i == 4) {
      value |= uint32_t(b) << 28;
      break;
    }
    value |= uint32_t(b & 0x7F) << (7 * i);
    if (!(b & 0x80)) break;
  }
  return *this;
}

File& File::putVarULong(uint64_t value) {
  uint8_t bytes[9];
  int n = 0;
  while (n < 8 && value >= 0x80) {
    bytes[n++] = uint8_t(value | 0x80);
    value >>= 7;
  }
  bytes[n++] = uint8_t(value);  // a ninth byte holds bits 56-63 whole
  put(bytes, n);
  return *this;
}

File& File::getVarULong(uint64_t& value) {
  value = 0;
  for (int i = 0; i < 9; i++) {
    uint8_t b = 0;
    get(&b, 1);
    if (i == 8) {
      value |= uint64_t(b) << 56;
      break;
    }
    value |= uint64_t(b & 0x7F) << (7 * i);
    if (!(b & 0x80)) break;
  }
  return *this;
}

namespace {

// Signed var-int body: byte 1 carries the sign in bit 6 and 6 bits of the
// magnitude, bytes 2-4 seven bits each, byte 5 the rest whole.
int EncodeVarInt(uint8_t (&bytes)[5], int32_t v) {
  uint32_t m = v >= 0 ? uint32_t(v) : ~uint32_t(v);
  uint8_t sign = v < 0 ? 0x40 : 0;
  int n = 0;
  bytes[n] = uint8_t((m & 0x3F) | sign);
  if (m < 64) return 1;
  bytes[n++] |= 0x80;
  m >>= 6;
  for (; n < 4; n++) {
    bytes[n] = uint8_t(m & 0x7F);
    m >>= 7;
    if (!m) return n + 1;
    bytes[n] |= 0x80;
  }
  bytes[4] = uint8_t(m);
  return 5;
}

}  // namespace

File& File::putVarInt(int32_t value) {
  uint8_t bytes[5];
  put(bytes, EncodeVarInt(bytes, value));
  return *this;
}

// Reads the magnitude and the flag bit 6 of byte 1.
static uint32_t ReadVarIntBody(File& f, bool& flag) {
  uint8_t b = 0;
  f.get(&b, 1);
  flag = b & 0x40;
  uint32_t m = b & 0x3F;
  if (!(b & 0x80)) return m;
  for (int i = 0; i < 3; i++) {
    f.get(&b, 1);
    m |= uint32_t(b & 0x7F) << (6 + 7 * i);
    if (!(b & 0x80)) return m;
  }
  f.get(&b, 1);
  return m | uint32_t(b) << 27;
}

File& File::getVarInt(int32_t& value) {
  bool negative;
  uint32_t m = ReadVarIntBody(*this, negative);
  value = int32_t(negative ? ~m : m);
  return *this;
}

File& File::getVarIntPrev(int32_t& value) {
  bool positive;
  uint32_t m = ReadVarIntBody(*this, positive);
  value = positive ? int32_t(m + 1) : int32_t(0u - m);  // 0x80000000 gives INT32_MIN
  return *this;
}

// --- String readers ---

namespace {

// Bytes that can really be read from f's position. A window (File::limit, as
// a chunk opens one) may claim more than the file holds; lengths read from
// the data are checked against this, so a claim never sizes an allocation.
int64_t Held(const File& f) { return std::max<int64_t>(std::min(f.size(), f.fullSize()) - f.pos(), 0); }

void Assign(Str& target, const uint8_t* bytes, int n) {
  target.clear();
  target.reserve(n);
  for (int i = 0; i < n; i++) target += char16_t(bytes[i]);
}
void Assign(Str& target, const char16_t* units, int n) {
  target.clear();
  target.reserve(n);
  for (int i = 0; i < n; i++) target += units[i];
}
void Assign(Str8& target, const uint8_t* bytes, int n) {
  target.clear();
  target.reserve(n);
  for (int i = 0; i < n; i++) target += char(bytes[i]);
}
void Assign(Str8& target, const char16_t* units, int n) {
  target.clear();
  target.reserve(n);
  for (int i = 0; i < n; i++) target += char(units[i]);
}

}  // namespace

// The payload size of length L: L bytes, or -L UTF-16 units. 0 when it is
// larger than what is left, after clearing ok and moving to the end.
template <typename Target>
File& File::readStr(Target& target, bool prev) {
  target.clear();
  int32_t length = prev ? getVarIntPrev() : getVarInt();
  if (length == 0) return *this;
  bool wide = length < 0;
  int64_t count = wide ? -int64_t(length) : int64_t(length);
  int64_t bytes = wide ? count * 2 : count;
  if (bytes > Held(*this) || bytes > INT32_MAX) {
    ok = 0;
    pos(std::max(size_, pos_));
    return *this;
  }
  void* payload = Alloc(bytes);
  get(payload, int(bytes));
  if (wide) Assign(target, static_cast<const char16_t*>(payload), int(count));
  else Assign(target, static_cast<const uint8_t*>(payload), int(count));
  Free(payload);
  if (!ok) target.clear();
  return *this;
}

template <typename Unit>
File& File::readStrBuffer(Unit* dest, int n, bool prev) {
  if (dest && n > 0) dest[0] = 0;
  int32_t length = prev ? getVarIntPrev() : getVarInt();
  if (length == 0) return *this;
  bool wide = length < 0;
  int64_t count = wide ? -int64_t(length) : int64_t(length);
  int unit_bytes = wide ? 2 : 1;
  if (count * unit_bytes > left()) {
    ok = 0;
    pos(std::max(size_, pos_));
    return *this;
  }
  if (!dest || n <= 0) {
    pos(pos_ + count * unit_bytes);
    return *this;
  }
  int keep = int(std::min<int64_t>(count, n - 1));
  for (int i = 0; i < keep; i++) {
    if (wide) {
      char16_t u = 0;
      get(&u, 2);
      dest[i] = Unit(u);
    } else {
      uint8_t b = 0;
      get(&b, 1);
      dest[i] = Unit(b);
    }
  }
  dest[keep] = 0;
  pos(pos_ + (count - keep) * unit_bytes);
  return *this;
}

File& File::getStr(Str& s) { return readStr(s, false); }
File& File::getStr(Str8& s) { return readStr(s, false); }
File& File::getStr(char16_t* dest, int n) { return readStrBuffer(dest, n, false); }
File& File::getStr(char* dest, int n) { return readStrBuffer(dest, n, false); }
File& File::getStrPrev(Str& s) { return readStr(s, true); }
File& File::getStrPrev(Str8& s) { return readStr(s, true); }
File& File::getStrPrev(char16_t* dest, int n) { return readStrBuffer(dest, n, true); }
File& File::getStrPrev(char* dest, int n) { return readStrBuffer(dest, n, true); }

// --- String writers ---

namespace {

// Writes the length and the payload, wide when any unit is above 255.
void PutUnits(File& f, const char16_t* units, int n) {
  bool wide = false;
  for (int i = 0; i < n && !wide; i++) wide = units[i] > 255;
  f.putVarInt(wide ? -n : n);
  if (!n) return;
  if (wide) {
    f.put(units, n * 2);
    return;
  }
  uint8_t* bytes = static_cast<uint8_t*>(Alloc(n));
  Copy16To8(bytes, units, n);
  f.put(bytes, n);
  Free(bytes);
}

}  // namespace

File& File::putStr(const Str& s) {
  PutUnits(*this, s.data(), s.length());
  return *this;
}

File& File::putStr(const char16_t* text) {
  PutUnits(*this, text, Length(text));
  return *this;
}

File& File::putStr(const char* text) {
  int n = Length(text);
  putVarInt(n);
  put(text, n);
  return *this;
}

// --- 32-bit layout strings ---

static constexpr uint32_t Str32Wide = 0x80000000u;

File& File::putStr32(const Str& s) {
  int n = s.length();
  const char16_t* units = s.data();
  bool wide = false;
  for (int i = 0; i < n && !wide; i++) wide = units[i] >= 128;
  uint32_t header = uint32_t(n) | (wide ? Str32Wide : 0);
  put(header);
  if (!n) return *this;
  if (wide) {
    put(units, n * 2);
    return *this;
  }
  uint8_t* bytes = static_cast<uint8_t*>(Alloc(n));
  Copy16To8(bytes, units, n);
  put(bytes, n);
  Free(bytes);
  return *this;
}

File& File::getStr32(Str& s) {
  s.clear();
  uint32_t header = 0;
  get(header);
  bool wide = header & Str32Wide;
  int64_t count = header & ~Str32Wide;
  // Cut to what the file still holds rather than fail on a bad length.
  int64_t held = Held(*this);
  count = std::min({count, wide ? held / 2 : held, int64_t(INT32_MAX / 2)});
  if (count <= 0) return *this;
  int64_t bytes = wide ? count * 2 : count;
  void* payload = Alloc(bytes);
  get(payload, int(bytes));
  if (wide) Assign(s, static_cast<const char16_t*>(payload), int(count));
  else Assign(s, static_cast<const uint8_t*>(payload), int(count));
  Free(payload);
  return *this;
}

File& File::getStr32(char16_t* dest, int n) {
  if (dest && n > 0) dest[0] = 0;
  uint32_t header = 0;
  get(header);
  bool wide = header & Str32Wide;
  int64_t count = header & ~Str32Wide;
  int unit_bytes = wide ? 2 : 1;
  if (count * unit_bytes > left()) {
    ok = 0;
    pos(std::max(size_, pos_));
    return *this;
  }
  if (!dest || n <= 0) {
    pos(pos_ + count * unit_bytes);
    return *this;
  }
  int keep = int(std::min<int64_t>(count, n - 1));
  for (int i = 0; i < keep; i++) {
    char16_t u = 0;
    get(&u, unit_bytes);
    dest[i] = u;
  }
  dest[keep] = 0;
  pos(pos_ + (count - keep) * unit_bytes);
  return *this;
}

// The raw forms store a count and then count + 1 elements with the terminator.
// A count that the rest of the file cannot hold gives an empty string and
// clears ok, so a corrupt header never turns into a huge allocation.
Str8 File::getStr8Raw32() {
  Str8 s;
  int32_t n = 0;
  get(n);
  if (n < 0 || int64_t(n) + 1 > Held(*this)) {
    ok = 0;
    return s;
  }
  uint8_t* bytes = static_cast<uint8_t*>(Alloc(int64_t(n) + 1));
  get(bytes, n + 1);
  if (ok) Assign(s, bytes, n);
  Free(bytes);
  return s;
}

Str File::getStr16Raw32() {
  Str s;
  int32_t n = 0;
  get(n);
  if (n < 0 || (int64_t(n) + 1) * 2 > Held(*this)) {
    ok = 0;
    return s;
  }
  char16_t* units = static_cast<char16_t*>(Alloc((int64_t(n) + 1) * 2));
  get(units, (n + 1) * 2);
  if (ok) Assign(s, units, n);
  Free(units);
  return s;
}

// --- UID and asset references ---

File& File::putUID(const UID& id) {
  int n = 16;
  while (n > 0 && !id.b[n - 1]) n--;
  uint8_t length = uint8_t(n);
  put(length);
  put(id.b, n);
  return *this;
}

UID File::getUID() {
  UID id;
  uint8_t length = 0;
  get(length);
  if (length <= 16) {
    get(id.b, length);
    return id;
  }
  if (length == 255) getStr();  // an old record that named the asset instead
  return UIDZero;
}

namespace {
enum AssetTag : uint8_t { ASSET_NONE = 0, ASSET_NAME = 1, ASSET_UID = 2 };
}

// A name travels in the current string layout both ways, so what putAsset
// writes getAsset reads back.
File& File::putAsset(const char16_t* text) {
  if (!text || !text[0]) {
    put(uint8_t(ASSET_NONE));
    return *this;
  }
  UID id;
  if (id.parseText(text)) {
    put(uint8_t(ASSET_UID));
    put(id.b, 16);
    return *this;
  }
  put(uint8_t(ASSET_NAME));
  putStr(text);
  return *this;
}

Str File::getAsset() {
  uint8_t tag = 0;
  get(tag);
  if (tag == ASSET_NAME) return getStr();
  if (tag != ASSET_UID) return Str();
  UID id;
  get(id.b, 16);
  char16_t text[UID::TextLength + 1];
  return Str(id.toText(text));
}

}  // namespace OV
