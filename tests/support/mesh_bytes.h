// Mesh-asset bodies of older versions ("MSHB", parts, "MESH"), laid out byte
// by byte. The engine writes only the current versions; the tests and fuzz
// seeds build their old fixtures here.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace meshb {

using Bytes = std::vector<uint8_t>;

inline void Put(Bytes& b, const void* p, size_t n) {
  const uint8_t* s = static_cast<const uint8_t*>(p);
  b.insert(b.end(), s, s + n);
}
template <typename T> void PutT(Bytes& b, const T& v) { Put(b, &v, sizeof(T)); }
inline void PutVarUInt(Bytes& b, uint32_t v) {
  do {
    uint8_t byte = uint8_t(v & 0x7F);
    v >>= 7;
    if (v) byte |= 0x80;
    b.push_back(byte);
  } while (v);
}
inline void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// Old 32-bit mask bits (versions 0..3).
enum OldBit : uint32_t {
  OLD_POS = 1u << 0,
  OLD_NRM = 1u << 1,
  OLD_UV0 = 1u << 4,
  OLD_BONES = 1u << 6,
  OLD_WEIGHTS = 1u << 7,
  OLD_DUP = 1u << 9,
  OLD_TRI_INDEX = 1u << 15,
  OLD_TRI_ID = 1u << 20,
  OLD_MATERIAL = 1u << 27,
  OLD_COLOR = 1u << 29,
  OLD_FLAG = 1u << 30,
};

// The header of an "MSHB" body up to the arrays: version 0..3 take an old
// mask, 4 and 5 the current one.
inline Bytes MshbHeader(uint32_t version, uint64_t mask, int vtxs, int edges, int tris, int quads) {
  Bytes b;
  PutVarUInt(b, version);
  if (version == 0) b.push_back(0);
  if (version <= 3)
    PutT(b, uint32_t(mask));
  else
    PutT(b, mask);
  for (int c : {vtxs, edges, tris, quads}) {
    if (version <= 2)
      PutT(b, int32_t(c));
    else
      PutVarUInt(b, uint32_t(c));
  }
  return b;
}

// An index block of 8-bit values.
inline void PutIndexes8(Bytes& b, std::initializer_list<int> v) {
  b.push_back(8);
  for (int i : v) b.push_back(uint8_t(i));
}

// An old part body's name, flags and material block (versions 0..4);
// the MSHB and MSHR bodies follow (the engine writes those).
inline Bytes OldPartHead(uint32_t version, const char* name, uint8_t flags, float height) {
  Bytes b;
  PutVarUInt(b, version);
  char n[32] = {};
  std::strncpy(n, name, version == 0 ? 16 : 31);
  Put(b, n, version == 0 ? 16 : 32);
  if (version <= 1) {
    b.push_back(0);
    b.push_back(flags);
    b.insert(b.end(), 20, 0);
  } else if (version == 2) {
    b.push_back(0);
    b.push_back(flags);
    b.push_back(0);
    PutT(b, height);
    b.insert(b.end(), 20, 0);
  } else if (version == 3) {
    b.push_back(0);
    b.push_back(flags);
    PutT(b, height);
  } else {
    b.push_back(flags);
    PutT(b, height);
    PutT(b, uint64_t(1));
  }
  for (int i = 0; i < 4; i++) PutT(b, int32_t(0));  // four empty material names
  return b;
}

}  // namespace meshb
