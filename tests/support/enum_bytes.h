// Byte builder for "ENUM" files of every version, written from the format's
// table (nothing in the engine writes them). Header-only, for the tests and
// the fuzz seeds. Names are narrow and shorter than 64 characters, so each
// string form takes one length byte (versions 2 and 3) or four (version 1).
#pragma once
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace enum_bytes {

using Bytes = std::vector<uint8_t>;

struct Elm {
  std::string name;
  uint8_t id[16] = {};
};

struct Recipe {
  std::string name = "Groups";
  std::vector<Elm> elms;
  std::vector<int32_t> order;  // versions 1-3: stored as given (empty: built by name, then by id)
  int64_t count = -1;          // the count written; -1: the element count
};

inline void U8(Bytes& b, int v) { b.push_back(uint8_t(v)); }
inline void U32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
}
inline void VarUInt(Bytes& b, uint64_t v) {
  for (; v >= 0x80; v >>= 7) U8(b, int(v & 0x7F) | 0x80);
  U8(b, int(v));
}
inline void Raw(Bytes& b, const void* p, size_t n) {
  const uint8_t* q = static_cast<const uint8_t*>(p);
  b.insert(b.end(), q, q + n);
}

// Version 1: u32 length; 2: the older var-int (bit 6 set for a positive
// length, stored less one); 3: the current var-int (the length itself).
inline void Text(Bytes& b, int version, const std::string& s) {
  const int n = int(s.size());
  if (version == 1)
    U32(b, uint32_t(n));
  else if (version == 2)
    U8(b, n ? 0x40 | (n - 1) : 0);
  else
    U8(b, n);
  Raw(b, s.data(), s.size());
}

inline int CompareNoCase(const std::string& a, const std::string& b) {
  for (size_t i = 0;; i++) {
    int x = i < a.size() ? std::tolower(uint8_t(a[i])) : 0, y = i < b.size() ? std::tolower(uint8_t(b[i])) : 0;
    if (x != y || !x) return x - y;
  }
}

inline bool IdLess(const uint8_t* a, const uint8_t* b) {
  uint64_t ah, al, bh, bl;
  std::memcpy(&al, a, 8), std::memcpy(&ah, a + 8, 8), std::memcpy(&bl, b, 8), std::memcpy(&bh, b + 8, 8);
  return ah != bh ? ah < bh : al < bl;
}

// The orders a reader should hold: by name ignoring case, then by id.
inline std::vector<int32_t> Orders(const std::vector<Elm>& elms) {
  std::vector<int32_t> byName, byId;
  for (int i = 0; i < int(elms.size()); i++) byName.push_back(i), byId.push_back(i);
  std::stable_sort(byName.begin(), byName.end(),
                   [&](int a, int b) { return CompareNoCase(elms[a].name, elms[b].name) < 0; });
  std::stable_sort(byId.begin(), byId.end(), [&](int a, int b) { return IdLess(elms[a].id, elms[b].id); });
  byName.insert(byName.end(), byId.begin(), byId.end());
  return byName;
}

inline Bytes Head(int version) {
  Bytes b = {'E', 'N', 'U', 'M'};
  VarUInt(b, uint64_t(version));
  return b;
}

// Version 0: fixed 64-byte name fields; the ids are not stored.
inline Bytes V0(const Recipe& r) {
  Bytes b = Head(0);
  U8(b, 0);
  auto field = [&](const std::string& s) {
    char f[64] = {};
    std::memcpy(f, s.data(), std::min<size_t>(s.size(), 64));
    Raw(b, f, 64);
  };
  field(r.name);
  U32(b, uint32_t(r.count < 0 ? int64_t(r.elms.size()) : r.count));
  for (const Elm& e : r.elms) field(e.name);
  for (size_t i = 0; i < r.elms.size(); i++) U32(b, 0);
  return b;
}

inline Bytes V123(int version, const Recipe& r) {
  Bytes b = Head(version);
  Text(b, version, r.name);
  VarUInt(b, uint64_t(r.count < 0 ? int64_t(r.elms.size()) : r.count));
  for (const Elm& e : r.elms) {
    Text(b, version, e.name);
    Raw(b, e.id, 16);
  }
  for (int32_t v : r.order.empty() ? Orders(r.elms) : r.order) U32(b, uint32_t(v));
  return b;
}

inline Bytes File(int version, const Recipe& r) { return version == 0 ? V0(r) : V123(version, r); }

// A recipe of n elements "E<i>" whose ids carry i + 1 in their first and last words.
inline Recipe Numbered(int n) {
  Recipe r;
  for (int i = 0; i < n; i++) {
    Elm e;
    e.name = "E" + std::to_string(i);
    e.id[0] = uint8_t(i + 1);
    e.id[12] = uint8_t(i + 1);
    r.elms.push_back(e);
  }
  return r;
}

}  // namespace enum_bytes
