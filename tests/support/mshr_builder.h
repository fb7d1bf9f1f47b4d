// "MSHR" bodies of every version, laid out byte by byte from one table of the
// fields each version stores after its buffers. The tests and the fuzz seeds
// make their old-version fixtures here; the engine has no writer for them.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

namespace mshr {

using Bytes = std::vector<uint8_t>;

// The fields that follow the buffer records, in order.
enum Field : uint8_t {
  PACKED,        // u8 packed flag (or, in versions 4 and 5, bits: 1 packed, 2 signed, 4 remap)
  SIGNED,        // u8 signed flag
  OLD_FLAGS,     // u32 component mask of the old bit order
  FLAGS,         // u64 component mask
  COMPRESS,      // u8 compression byte
  MAPS,          // i32 bone-map count, then 268 bytes per map
  MESHLETS_40,   // var-uint count of 40-byte records, then (when non-zero) the records, u32 list, byte list
  MESHLETS_72,   // the same with 72-byte records and one byte before them
  MESHLET_COUNT, // var-uint M, then the payload when M > 0
};

struct Layout {
  int fields;
  Field field[4];
};
// Versions 2..13 (0 and 1 keep everything in a header of their own).
inline constexpr Layout Layouts[14] = {
    {0, {}},
    {0, {}},
    {3, {PACKED, OLD_FLAGS, MAPS}},
    {4, {PACKED, SIGNED, OLD_FLAGS, MAPS}},
    {3, {PACKED, OLD_FLAGS, MAPS}},
    {3, {PACKED, OLD_FLAGS, MAPS}},
    {2, {PACKED, OLD_FLAGS}},
    {2, {PACKED, FLAGS}},
    {2, {COMPRESS, FLAGS}},
    {3, {COMPRESS, FLAGS, MESHLETS_40}},
    {3, {COMPRESS, FLAGS, MESHLETS_72}},
    {3, {COMPRESS, FLAGS, MESHLET_COUNT}},
    {3, {COMPRESS, FLAGS, MESHLET_COUNT}},
    {3, {COMPRESS, FLAGS, MESHLET_COUNT}},
};

struct BoneMap {
  uint8_t table[256];
  int32_t vertexes;
};

struct Payload {
  uint8_t lodLevels = 1, skinned = 0;
  int meshlets = 0;  // 80-byte records, filled with a pattern
  std::vector<uint32_t> vertexes;
  std::vector<uint8_t> triangles;
  std::vector<uint16_t> palette;
  int groups = 0;  // 32-byte records
  std::vector<uint32_t> groupMeshlets;
  std::vector<uint32_t> quant, skin;
};

struct Body {
  uint32_t version = 13;
  int32_t vtxSize = 0, vtxNum = 0;
  Bytes vertexes;  // vtxSize x vtxNum
  bool bit16 = true;
  std::vector<uint32_t> indexes;
  uint8_t packed = 0, is_signed = 0, compress = 0;
  uint64_t flags = 0;  // new order; written in the old order where the version wants it
  std::vector<BoneMap> maps;
  int32_t mapCountOverride = -1;  // a count that disagrees with the maps written
  Payload payload;
  uint32_t oldMeshlets = 0;  // versions 9 and 10
};

// --- Little-endian writers ---
inline void Put(Bytes& b, const void* p, size_t n) {
  const uint8_t* s = static_cast<const uint8_t*>(p);
  b.insert(b.end(), s, s + n);
}
template <typename T> void Put(Bytes& b, T v) { Put(b, &v, sizeof(T)); }
inline void PutVarUInt(Bytes& b, uint32_t v) {
  do {
    uint8_t byte = v & 0x7F;
    v >>= 7;
    b.push_back(byte | (v ? 0x80 : 0));
  } while (v);
}

// New flags in the 32-bit order of the old bodies.
inline uint32_t OldFlags(uint64_t flags) {
  static constexpr uint64_t Low[9] = {0x1, 0x2, 0x4, 0x8, 0x20, 0x40, 0x800, 0x1000, 0x2000};
  static constexpr uint64_t High[5] = {0x400, 0x10, 0x200, 0x4000, 0x80};
  uint32_t old = 0;
  for (int bit = 0; bit < 32; bit++) {
    uint64_t f = bit < 9 ? Low[bit] : bit <= 26 ? uint64_t(1) << (bit + 6) : High[bit - 27];
    if (flags & f) old |= 1u << bit;
  }
  return old;
}

inline void PutIndexes(Bytes& b, const Body& s) {
  for (uint32_t i : s.indexes) {
    if (s.bit16) Put(b, uint16_t(i));
    else Put(b, i);
  }
}

inline void PutMaps(Bytes& b, const Body& s) {
  Put(b, int32_t(s.mapCountOverride >= 0 ? s.mapCountOverride : int32_t(s.maps.size())));
  for (const BoneMap& m : s.maps) {
    Put(b, m.table, 256);
    Put(b, m.vertexes);
    Put(b, uint64_t(0));
  }
}

inline void PutPayload(Bytes& b, const Body& s) {
  const Payload& p = s.payload;
  PutVarUInt(b, uint32_t(p.meshlets));
  if (!p.meshlets) return;
  Put(b, p.lodLevels);
  Put(b, p.skinned);
  for (int i = 0; i < p.meshlets * 80; i++) b.push_back(uint8_t(i * 7 + 1));
  auto list = [&](const auto& v) {
    PutVarUInt(b, uint32_t(v.size()));
    for (auto x : v) Put(b, x);
  };
  list(p.vertexes);
  list(p.triangles);
  list(p.palette);
  if (s.version == 11) return;
  PutVarUInt(b, uint32_t(p.groups));
  for (int i = 0; i < p.groups * 32; i++) b.push_back(uint8_t(i * 3 + 2));
  list(p.groupMeshlets);
  if (s.version == 12) return;
  PutVarUInt(b, uint32_t(p.quant.size()));
  if (p.quant.empty()) return;
  for (int i = 0; i < 12; i++) Put(b, float(i + 1) * 0.5f);  // position offset, scale; UV offset, scale
  for (uint32_t q : p.quant) Put(b, q);
  list(p.skin);
}

inline void PutOldMeshlets(Bytes& b, uint32_t version, uint32_t count) {
  PutVarUInt(b, count);
  if (!count) return;
  if (version == 10) b.push_back(1);
  b.insert(b.end(), size_t(count) * (version == 9 ? 40 : 72), 0x5A);
  PutVarUInt(b, 2);
  Put(b, uint32_t(7));
  Put(b, uint32_t(9));
  PutVarUInt(b, 3);
  b.insert(b.end(), {1, 2, 3});
}

// The body without the magic.
inline Bytes Build(const Body& s) {
  Bytes b;
  PutVarUInt(b, s.version);
  if (s.version <= 1) {
    if (s.version == 0) b.push_back(0);
    const int32_t tris = int32_t(s.indexes.size() / 3);
    Put(b, s.vtxNum);
    Put(b, tris);
    if (s.vtxNum < 1 || tris < 1) return b;
    Put(b, uint8_t(s.bit16 ? 0 : 1));
    Put(b, s.vtxSize);
    Put(b, int32_t(s.bit16 ? 6 : 12));
    if (s.version == 1) Put(b, int32_t(s.mapCountOverride >= 0 ? s.mapCountOverride : int32_t(s.maps.size())));
    Put(b, OldFlags(s.flags));
    if (s.version == 1)
      for (const BoneMap& m : s.maps) {
        Put(b, m.table, 256);
        Put(b, m.vertexes);
        Put(b, uint64_t(0));
      }
    Put(b, s.vertexes.data(), s.vertexes.size());
    PutIndexes(b, s);
    return b;
  }
  // Buffer records: var-uint 0, i32 size, i32 count, bytes; var-uint 0, u8 16-bit, i32 count, indexes.
  PutVarUInt(b, 0);
  Put(b, s.vtxSize);
  Put(b, s.vtxNum);
  Put(b, s.vertexes.data(), s.vertexes.size());
  PutVarUInt(b, 0);
  Put(b, uint8_t(s.bit16 ? 1 : 0));
  Put(b, int32_t(s.indexes.size()));
  PutIndexes(b, s);
  if (!s.vtxNum && s.indexes.empty()) return b;
  const Layout& l = Layouts[s.version < 14 ? s.version : 13];
  for (int i = 0; i < l.fields; i++) switch (l.field[i]) {
      case PACKED: Put(b, s.packed); break;
      case SIGNED: Put(b, s.is_signed); break;
      case OLD_FLAGS: Put(b, OldFlags(s.flags)); break;
      case FLAGS: Put(b, s.flags); break;
      case COMPRESS: Put(b, s.compress); break;
      case MAPS: PutMaps(b, s); break;
      case MESHLETS_40:
      case MESHLETS_72: PutOldMeshlets(b, s.version, s.oldMeshlets); break;
      case MESHLET_COUNT: PutPayload(b, s); break;
    }
  return b;
}

inline Bytes WithMagic(const Bytes& body) {
  Bytes b = {'M', 'S', 'H', 'R'};
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// A small fixture: a quad of four vertexes (position as floats, one colour,
// bone bytes and the weight word given per vertex) as two triangles.
struct Fixture {
  static constexpr uint64_t Flags = 0x1 | 0x200 | 0x800 | 0x1000;  // position, colour, bones, weights
  static constexpr int Size = 12 + 4 + 4 + 4;                        // position, bones, weights, colour
  Body body(uint32_t version, float weight_or_word_tag = 0.25f, bool float_weights = true) const {
    Body s;
    s.version = version;
    s.flags = Flags;
    s.vtxSize = Size;
    s.vtxNum = 4;
    const float pos[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    for (int v = 0; v < 4; v++) {
      Put(s.vertexes, pos[v], 12);
      const uint8_t bones[4] = {uint8_t(v), uint8_t(v + 1), 0, 0};
      Put(s.vertexes, bones, 4);
      if (float_weights) {
        Put(s.vertexes, weight_or_word_tag);
      } else {
        const uint8_t w[4] = {200, 55, 0, 0};
        Put(s.vertexes, w, 4);
      }
      const uint8_t color[4] = {10, 20, 30, 40};
      Put(s.vertexes, color, 4);
    }
    s.indexes = {0, 1, 2, 0, 2, 3};
    return s;
  }
};

}  // namespace mshr
