// "SKEL" and "ANIM" streams of every version, and the four forms of the mesh
// bone table, laid out byte by byte from one table per format: a row per
// version naming the fields it stores, in order.
// No program writes these files; the tests and the fuzz seeds make their
// fixtures here, each old layout written once.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace anim_bytes {

using Bytes = std::vector<uint8_t>;

// --- Writing ---
struct Writer {
  Bytes b;
  // Appends the value's bytes as they lie in memory, so numbers come out in the host's byte order:
  // uint16_t(0x0102) gives 02 01 on a little-endian machine. Pass plain numbers; a struct would
  // bring its padding along.
  template <typename T> void put(const T& v) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    b.insert(b.end(), p, p + sizeof(T));
  }
  void zeros(int n) { b.insert(b.end(), size_t(n), 0); }
  void u8(int v) { b.push_back(uint8_t(v)); }
  void u16(int v) { put(uint16_t(v)); }
  // Seven bits per byte, lowest group first, with 0x80 set while more follow. 300 is 0x12C: the
  // first byte is 0xAC, then 300 >> 7 leaves 2, giving AC 02. Zero still writes one byte.
  void varUInt(uint32_t v) {
    while (v >= 0x80) {
      b.push_back(uint8_t(v | 0x80));
      v >>= 7;
    }
    b.push_back(uint8_t(v));
  }
  // Strings of up to 63 characters: the current form stores the length, the
  // previous one the length less one with bit 6 set (0 for the empty string).
  void str(const std::string& s, bool prev) {
    const int n = int(s.size());
    // "Hip" gets the length byte 3 in the current form and 0x40 | 2 = 0x42 in the previous one. No
    // continuation bit is ever produced on purpose, hence the length limit.
    b.push_back(uint8_t(prev ? (n ? 0x40 | (n - 1) : 0) : n));
    b.insert(b.end(), s.begin(), s.end());
  }
  // Fills a fixed field: "Hip" in 16 bytes is 3 characters and 13 zeros. A longer name is cut, and
  // one that fills the field has no terminator.
  void name(const std::string& s, int field) {
    Bytes f(size_t(field), 0);
    std::memcpy(f.data(), s.data(), s.size() < size_t(field) ? s.size() : size_t(field));
    b.insert(b.end(), f.begin(), f.end());
  }
  void floats(const float* v, int n) {
    for (int i = 0; i < n; i++) put(v[i]);
  }
  // Takes exactly four characters, without the literal's terminator.
  void magic(const char* m) { b.insert(b.end(), m, m + 4); }
};

// =============================== SKEL ===============================

struct Bone {
  float dir[3] = {0, 0, 1}, perp[3] = {0, 1, 0}, pos[3] = {0, 0, 0};
  std::string name;
  uint8_t type = 0;
  // Written as its two's complement byte, so -1 is stored as 255.
  int8_t typeIndex = 0;
  uint8_t typeLevel = 0;
  uint16_t parent = 0xFFFF;
  // CHILD_OFFSET8 writes the low byte with no mapping through Byte8, so keep this below 256 for
  // versions 4 to 7.
  uint16_t childrenOffset = 0;
  uint8_t childrenNum = 0;
  uint8_t flags = 0;
  float length = 0.3f, width = 0.2f;
  // Offset and shape are stored from version 3 on; earlier versions drop them silently.
  float offset[3] = {0, 0, 0};
  float shape[8] = {0.06f, 0.3f, 0, 0, 0.5f, 0, 1, 0};  // r, h, pos, up
};

struct Slot {
  float dir[3] = {0, 0, 1}, perp[3] = {0, 1, 0}, pos[3] = {0, 0, 0};
  std::string name;
  // Versions 0 to 6 store just the first of the two, so a secondBone that differs from bone
  // survives only from version 7 on.
  uint16_t bone = 0xFFFF, secondBone = 0xFFFF;
};

// Copied out unchanged, and only by version 9; the other versions ignore these records.
struct AuxRecord {
  uint8_t bytes[80] = {};
};

struct Skeleton {
  std::vector<Bone> bones;
  std::vector<Slot> slots;
  std::vector<AuxRecord> aux;
};

// END must stay zero: the unused tail of each row in SkelVersions is zero-initialised, and that is
// what stops PutBone and PutSlot.
enum SkelField : uint8_t {
  END,
  ORIENT_POS,
  NAME32,
  NAME16,
  IDENT,   // type, type index, type level
  PARENT8, // 0xFFFF written as 255
  PARENT16,
  CHILD_OFFSET8,
  CHILD_OFFSET16,
  CHILD_NUM8,
  FLAGS8,
  PAD1,
  PAD2,
  PAD3,
  PAD4,
  LENGTH,
  WIDTH,
  OFFSET,
  SHAPE,
  SLOT_BONE8,
  SLOT_SECOND8,
  SLOT_BONES8,  // the bone once, read into both fields
  SLOT_BONE16,
  SLOT_SECOND16,
};

// Counts: before each array, both before any record, or as uint16 (with the
// padding versions 0 and 1 put around them).
enum SkelCounts : uint8_t { EACH, BOTH_FIRST, U16_PAD_BEFORE, U16_PAD_AFTER, U16 };

// The array sizes are repeated as loop bounds in PutBone and PutSlot, so change them together. The
// longest rows now use 13 bone fields and 5 slot fields.
struct SkelVersion {
  SkelCounts counts;
  SkelField bone[14];
  SkelField slot[6];
  bool aux;
};

// Indexed by version number, so row order is part of the format. The pads keep the floats on
// 4-byte offsets within a record: in version 9 LENGTH starts at 80, and a bone takes 132 bytes, a
// slot 72.
inline constexpr SkelVersion SkelVersions[10] = {
    {U16_PAD_BEFORE, {ORIENT_POS, NAME16, PARENT8, FLAGS8, PAD2, LENGTH, WIDTH, PAD4}, {ORIENT_POS, NAME16, SLOT_BONES8, PAD3}, false},
    {U16_PAD_AFTER, {ORIENT_POS, NAME16, PARENT8, FLAGS8, PAD2, LENGTH, WIDTH, PAD4}, {ORIENT_POS, NAME16, SLOT_BONES8, PAD3}, false},
    {U16, {ORIENT_POS, NAME32, PARENT8, FLAGS8, PAD2, LENGTH, WIDTH, PAD4}, {ORIENT_POS, NAME32, SLOT_BONES8, PAD3}, false},
    {BOTH_FIRST, {ORIENT_POS, NAME32, PARENT8, FLAGS8, PAD2, LENGTH, WIDTH, PAD4, OFFSET, SHAPE}, {ORIENT_POS, NAME32, SLOT_BONES8, PAD3}, false},
    {BOTH_FIRST, {ORIENT_POS, NAME32, PARENT8, CHILD_OFFSET8, CHILD_NUM8, FLAGS8, LENGTH, WIDTH, PAD4, OFFSET, SHAPE}, {ORIENT_POS, NAME32, SLOT_BONES8, PAD3}, false},
    {BOTH_FIRST, {ORIENT_POS, NAME32, PARENT8, CHILD_OFFSET8, CHILD_NUM8, FLAGS8, IDENT, PAD1, LENGTH, WIDTH, PAD4, OFFSET, SHAPE}, {ORIENT_POS, NAME32, SLOT_BONES8, PAD3}, false},
    {EACH, {ORIENT_POS, NAME32, IDENT, PARENT8, CHILD_OFFSET8, CHILD_NUM8, FLAGS8, PAD1, LENGTH, WIDTH, PAD4, OFFSET, SHAPE}, {ORIENT_POS, NAME32, SLOT_BONES8, PAD3}, false},
    {EACH, {ORIENT_POS, NAME32, IDENT, PARENT8, CHILD_OFFSET8, CHILD_NUM8, FLAGS8, PAD1, LENGTH, WIDTH, OFFSET, SHAPE}, {ORIENT_POS, NAME32, SLOT_BONE8, SLOT_SECOND8, PAD2}, false},
    {EACH, {ORIENT_POS, NAME32, IDENT, PAD1, PARENT16, CHILD_OFFSET16, CHILD_NUM8, FLAGS8, PAD2, LENGTH, WIDTH, OFFSET, SHAPE}, {ORIENT_POS, NAME32, SLOT_BONE16, SLOT_SECOND16}, false},
    {EACH, {ORIENT_POS, NAME32, IDENT, PAD1, PARENT16, CHILD_OFFSET16, CHILD_NUM8, FLAGS8, PAD2, LENGTH, WIDTH, OFFSET, SHAPE}, {ORIENT_POS, NAME32, SLOT_BONE16, SLOT_SECOND16}, true},
};

// Index 255 and 0xFFFF give the same byte, so the 8-bit forms can tell apart only indexes 0 to
// 254. Larger ones lose their high byte in u8: 300 becomes 44.
inline int Byte8(uint16_t index) { return index == 0xFFFF ? 255 : index; }

// Writes the fields back to back in row order. A slot field in a bone row falls to the default
// case and adds no bytes, which shifts everything after it.
inline void PutBone(Writer& w, const SkelField* fields, const Bone& b) {
  for (int i = 0; i < 14 && fields[i] != END; i++) {
    switch (fields[i]) {
      case ORIENT_POS: w.floats(b.dir, 3), w.floats(b.perp, 3), w.floats(b.pos, 3); break;
      case NAME32: w.name(b.name, 32); break;
      case NAME16: w.name(b.name, 16); break;
      case IDENT: w.u8(b.type), w.u8(uint8_t(b.typeIndex)), w.u8(b.typeLevel); break;
      case PARENT8: w.u8(Byte8(b.parent)); break;
      case PARENT16: w.u16(b.parent); break;
      case CHILD_OFFSET8: w.u8(b.childrenOffset); break;
      case CHILD_OFFSET16: w.u16(b.childrenOffset); break;
      case CHILD_NUM8: w.u8(b.childrenNum); break;
      case FLAGS8: w.u8(b.flags); break;
      case PAD1: w.zeros(1); break;
      case PAD2: w.zeros(2); break;
      case PAD3: w.zeros(3); break;
      case PAD4: w.zeros(4); break;
      case LENGTH: w.put(b.length); break;
      case WIDTH: w.put(b.width); break;
      case OFFSET: w.floats(b.offset, 3); break;
      case SHAPE: w.floats(b.shape, 8); break;
      default: break;
    }
  }
}

// Handles just the pads that slot rows use, PAD2 and PAD3; a row given PAD1 or PAD4 would need a
// new case here.
inline void PutSlot(Writer& w, const SkelField* fields, const Slot& s) {
  for (int i = 0; i < 6 && fields[i] != END; i++) {
    switch (fields[i]) {
      case ORIENT_POS: w.floats(s.dir, 3), w.floats(s.perp, 3), w.floats(s.pos, 3); break;
      case NAME32: w.name(s.name, 32); break;
      case NAME16: w.name(s.name, 16); break;
      // Both write the same single byte; they differ in whether the row goes on with SLOT_SECOND8.
      case SLOT_BONE8:
      case SLOT_BONES8: w.u8(Byte8(s.bone)); break;
      case SLOT_SECOND8: w.u8(Byte8(s.secondBone)); break;
      case SLOT_BONE16: w.u16(s.bone); break;
      case SLOT_SECOND16: w.u16(s.secondBone); break;
      case PAD2: w.zeros(2); break;
      case PAD3: w.zeros(3); break;
      default: break;
    }
  }
}

// The version indexes the table unchecked and must be 0 to 9.
inline Bytes Skel(uint32_t version, const Skeleton& s) {
  const SkelVersion& v = SkelVersions[version];
  Writer w;
  w.magic("SKEL");
  w.varUInt(version);
  auto bones = [&] { for (const Bone& b : s.bones) PutBone(w, v.bone, b); };
  auto slots = [&] { for (const Slot& x : s.slots) PutSlot(w, v.slot, x); };
  switch (v.counts) {
    case EACH:
      // Here each count directly precedes its array, so this case writes the records itself and
      // returns before the shared tail below.
      w.varUInt(uint32_t(s.bones.size())), bones();
      w.varUInt(uint32_t(s.slots.size())), slots();
      if (v.aux) {
        w.varUInt(uint32_t(s.aux.size()));
        for (const AuxRecord& a : s.aux) w.b.insert(w.b.end(), a.bytes, a.bytes + 80);
      }
      return w.b;
    case BOTH_FIRST: w.varUInt(uint32_t(s.bones.size())), w.varUInt(uint32_t(s.slots.size())); break;
    // Two bones and one slot give 00 02 00 01 00 on a little-endian host; the next case gives 02
    // 00 01 00 00 00.
    case U16_PAD_BEFORE: w.zeros(1), w.u16(int(s.bones.size())), w.u16(int(s.slots.size())); break;
    case U16_PAD_AFTER: w.u16(int(s.bones.size())), w.u16(int(s.slots.size())), w.zeros(2); break;
    case U16: w.u16(int(s.bones.size())), w.u16(int(s.slots.size())); break;
  }
  bones();
  slots();
  return w.b;
}

// =============================== ANIM ===============================

struct OrnKey {
  float time;
  float dir[3], perp[3];
};
struct VecKey {
  float time;
  float v[3];
};

struct Track {
  std::vector<OrnKey> orns;
  std::vector<VecKey> poss, scales;
  // Only the counts are kept, because PutTrack fills the records with zeros. Rows without the A or
  // B steps ignore them.
  int recordsA = 0, recordsB = 0;  // the 36-byte records old layouts carry
};

// Derives from Track so that PutTrack serves bones and the root alike.
struct BoneTrack : Track {
  std::string name;
  uint8_t type = 0;
  int8_t typeIndex = 0;
  uint8_t typeLevel = 0;
};

struct Event {
  std::string name;
  float time;
};

struct Animation {
  uint8_t flags = 0;
  float length = 0;
  // Read in threes: three unit axes, then a zero vector. Only the H_101 header, versions 10 and
  // 11, stores the two root arrays.
  float rootStart[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  float rootEnd[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  Track root;
  std::vector<BoneTrack> bones;
  std::vector<Event> events;
};

// T_END must stay zero, as it ends the rows' zero-filled tails. Counts and key arrays are separate
// steps because some layouts put all counts first; a row that writes keys needs the matching count
// step before them.
enum TrackStep : uint8_t {
  T_END,
  ORN_VAR,       // var-uint count
  ORN_U16,
  A_VAR,
  A_U16,
  POS_VAR,
  POS_U16,
  SCALE_VAR,
  SCALE_U16,
  B_VAR,
  B_U16,
  T_NAME16,      // the bone's name, inside the track of versions 0..2
  ORN_KEYS28,    // time, dir, perp
  ORN_KEYS52,    // ... and 24 unused
  A_RECORDS,     // 36 bytes each
  POS_KEYS16,
  POS_KEYS28,    // time, pos, 12 unused
  SCALE_KEYS16,
  SCALE_KEYS28,
  SCALE_KEYS12,  // time, the x factor for all axes, 4 unused
  B_RECORDS,
};
using TrackRow = TrackStep[12];

inline constexpr TrackRow TrackCurrent = {ORN_VAR, ORN_KEYS28, POS_VAR, POS_KEYS16, SCALE_VAR, SCALE_KEYS16};
inline constexpr TrackRow TrackT7 = {ORN_VAR, ORN_KEYS52, A_VAR, A_RECORDS, POS_VAR, POS_KEYS28, SCALE_VAR, SCALE_KEYS28, B_VAR, B_RECORDS};
// All five counts come first, then the arrays in the same order; TrackT7 instead puts each count
// right before its array.
inline constexpr TrackRow TrackT5 = {ORN_U16, A_U16, POS_U16, SCALE_U16, B_U16, ORN_KEYS52, A_RECORDS, POS_KEYS28, SCALE_KEYS28, B_RECORDS};
inline constexpr TrackRow TrackT4 = {ORN_U16, A_U16, POS_U16, SCALE_U16, ORN_KEYS52, A_RECORDS, POS_KEYS28, SCALE_KEYS12};
inline constexpr TrackRow TrackT3 = {ORN_U16, A_U16, POS_U16, ORN_KEYS52, A_RECORDS, POS_KEYS28};
inline constexpr TrackRow TrackB2 = {ORN_U16, A_U16, POS_U16, T_NAME16, ORN_KEYS52, A_RECORDS, POS_KEYS28};
inline constexpr TrackRow TrackB1 = {ORN_U16, POS_U16, T_NAME16, ORN_KEYS52, POS_KEYS28};
// Orientation keys only: positions and scales given in the Track are dropped. One key makes a
// track of 2 + 16 + 52 = 70 bytes.
inline constexpr TrackRow TrackB0 = {ORN_U16, T_NAME16, ORN_KEYS52};

// H_101 is 1 flag byte, a 4-byte length and 24 floats, 101 bytes in all; H_5 stops after the
// length. The other two carry the bone and event counts in 10 bytes, or 11 with the leading pad.
enum AnimHeader : uint8_t { H_101, H_5, H_COUNTS, H_COUNTS_PADDED };
enum AnimBones : uint8_t { B_STR_IDENT, B_STR, B_NAME32, B_IN_TRACK };
// Only E_VAR writes a count before the events. The other two rely on the header's count, so they
// must be paired with H_COUNTS or H_COUNTS_PADDED.
enum AnimEvents : uint8_t { E_VAR, E_COUNTED, E_NAME16 };

struct AnimVersion {
  AnimHeader header;
  const TrackStep* root;  // null: none
  AnimBones bones;
  const TrackStep* track;
  // Matters only where bones is B_STR or B_STR_IDENT, since the other forms use fixed name fields.
  bool prevStrings;
  AnimEvents events;
};

// Indexed by version number. Rows 10 and 11 are equal, so those files differ only in the version
// byte; 8 and 9 differ in the string form alone.
inline constexpr AnimVersion AnimVersions[12] = {
    {H_COUNTS_PADDED, nullptr, B_IN_TRACK, TrackB0, false, E_NAME16},
    {H_COUNTS_PADDED, nullptr, B_IN_TRACK, TrackB1, false, E_NAME16},
    {H_COUNTS, nullptr, B_IN_TRACK, TrackB2, false, E_NAME16},
    {H_COUNTS, TrackT3, B_NAME32, TrackT3, false, E_COUNTED},
    {H_COUNTS, TrackT4, B_NAME32, TrackT4, false, E_COUNTED},
    {H_COUNTS, TrackT5, B_NAME32, TrackT5, false, E_COUNTED},
    {H_5, TrackT7, B_STR, TrackT7, true, E_VAR},
    {H_5, TrackT7, B_STR_IDENT, TrackT7, true, E_VAR},
    {H_5, TrackCurrent, B_STR_IDENT, TrackCurrent, true, E_VAR},
    {H_5, TrackCurrent, B_STR_IDENT, TrackCurrent, false, E_VAR},
    {H_101, TrackCurrent, B_STR_IDENT, TrackCurrent, false, E_VAR},
    {H_101, TrackCurrent, B_STR_IDENT, TrackCurrent, false, E_VAR},
};

inline void PutOrnKeys(Writer& w, const std::vector<OrnKey>& keys, int unused) {
  for (const OrnKey& k : keys) w.put(k.time), w.floats(k.dir, 3), w.floats(k.perp, 3), w.zeros(unused);
}
// Writes the first stored floats of v, then the unused bytes: 3 and 12 make a 28-byte key, 1 and 4
// a 12-byte key that holds just v[0].
inline void PutVecKeys(Writer& w, const std::vector<VecKey>& keys, int stored, int unused) {
  for (const VecKey& k : keys) w.put(k.time), w.floats(k.v, stored), w.zeros(unused);
}

// The row must not be null. The name is used only by T_NAME16, so the root's call can leave it
// out.
inline void PutTrack(Writer& w, const TrackStep* row, const Track& t, const std::string& name = "") {
  for (int i = 0; i < 12 && row[i] != T_END; i++) {
    switch (row[i]) {
      case ORN_VAR: w.varUInt(uint32_t(t.orns.size())); break;
      case ORN_U16: w.u16(int(t.orns.size())); break;
      case A_VAR: w.varUInt(uint32_t(t.recordsA)); break;
      case A_U16: w.u16(t.recordsA); break;
      case POS_VAR: w.varUInt(uint32_t(t.poss.size())); break;
      case POS_U16: w.u16(int(t.poss.size())); break;
      case SCALE_VAR: w.varUInt(uint32_t(t.scales.size())); break;
      case SCALE_U16: w.u16(int(t.scales.size())); break;
      case B_VAR: w.varUInt(uint32_t(t.recordsB)); break;
      case B_U16: w.u16(t.recordsB); break;
      case T_NAME16: w.name(name, 16); break;
      case ORN_KEYS28: PutOrnKeys(w, t.orns, 0); break;
      case ORN_KEYS52: PutOrnKeys(w, t.orns, 24); break;
      case A_RECORDS: for (int k = 0; k < t.recordsA; k++) w.zeros(36); break;
      case POS_KEYS16: PutVecKeys(w, t.poss, 3, 0); break;
      case POS_KEYS28: PutVecKeys(w, t.poss, 3, 12); break;
      case SCALE_KEYS16: PutVecKeys(w, t.scales, 3, 0); break;
      case SCALE_KEYS28: PutVecKeys(w, t.scales, 3, 12); break;
      case SCALE_KEYS12: PutVecKeys(w, t.scales, 1, 4); break;
      case B_RECORDS: for (int k = 0; k < t.recordsB; k++) w.zeros(36); break;
      default: break;
    }
  }
}

// The version must be 0 to 11; it indexes the table unchecked.
inline Bytes Anim(uint32_t version, const Animation& a) {
  const AnimVersion& v = AnimVersions[version];
  Writer w;
  w.magic("ANIM");
  w.varUInt(version);
  switch (v.header) {
    case H_101: w.u8(a.flags), w.put(a.length), w.floats(a.rootStart, 12), w.floats(a.rootEnd, 12); break;
    case H_5: w.u8(a.flags), w.put(a.length); break;
    case H_COUNTS_PADDED:
    case H_COUNTS:
      if (v.header == H_COUNTS_PADDED) w.zeros(1);
      w.u16(int(a.bones.size())), w.u16(int(a.events.size())), w.u8(a.flags), w.zeros(1), w.put(a.length);
      break;
  }
  if (v.root) PutTrack(w, v.root, a.root);
  // The older headers have already stored this count, so it is written here only for the forms
  // that follow H_5 and H_101.
  if (v.bones == B_STR_IDENT || v.bones == B_STR) w.varUInt(uint32_t(a.bones.size()));
  for (const BoneTrack& b : a.bones) {
    switch (v.bones) {
      case B_STR_IDENT: w.str(b.name, v.prevStrings), w.u8(b.type), w.u8(uint8_t(b.typeIndex)), w.u8(b.typeLevel); break;
      case B_STR: w.str(b.name, v.prevStrings); break;
      case B_NAME32: w.name(b.name, 32); break;
      // The name goes out through T_NAME16, between the track's counts and its keys.
      case B_IN_TRACK: break;
    }
    PutTrack(w, v.track, b, b.name);
  }
  if (v.events == E_VAR) w.varUInt(uint32_t(a.events.size()));
  // An event takes 20 bytes in versions 0 to 2 and 36 in later ones.
  for (const Event& e : a.events) w.name(e.name, v.events == E_NAME16 ? 16 : 32), w.put(e.time);
  return w.b;
}

// ============================ Bone tables ============================

struct TableBone {
  uint8_t type = 0;
  int8_t typeIndex = 0;
  uint8_t typeLevel = 0;
  uint16_t parent = 0xFFFF;
  // Byte offset into the names area. The current and PREV2 forms keep 16 bits of it, so it must
  // stay below 65536 there.
  uint32_t nameOffset = 0;
};

// The table's stored forms: as saved now, and the three older ones.
enum TableForm : uint8_t { TABLE_CURRENT, TABLE_PREV2, TABLE_PREV1, TABLE_PREV0 };

// names: the name area as stored (null-terminated names at their offsets).
inline Bytes BoneTable(TableForm form, const std::vector<TableBone>& bones, const std::string& names) {
  Writer w;
  const uint32_t n = uint32_t(bones.size()), area = uint32_t(names.size());
  if (form == TABLE_PREV0) w.put(n);
  else w.varUInt(n);
  // An empty table is its count alone, one byte or four in PREV0; any names passed are not
  // written.
  if (!n) return w.b;
  if (form == TABLE_PREV0) w.put(area);
  else w.varUInt(area);
  for (const TableBone& b : bones) {
    switch (form) {
      case TABLE_CURRENT:
        // Eight bytes per bone; the zero byte puts the 16-bit parent on an even offset.
        w.u8(b.type), w.u8(uint8_t(b.typeIndex)), w.u8(b.typeLevel), w.u8(0), w.u16(b.parent), w.u16(int(b.nameOffset));
        break;
      case TABLE_PREV2:
        // Six bytes: the parent fits in the byte that the current form leaves zero.
        w.u8(b.type), w.u8(uint8_t(b.typeIndex)), w.u8(b.typeLevel), w.u8(Byte8(b.parent)), w.u16(int(b.nameOffset));
        break;
      // Records vary in size: 2 bytes for an offset below 128, 3 from there up to 16383. This form
      // and PREV0 store no type fields.
      case TABLE_PREV1: w.u8(Byte8(b.parent)), w.varUInt(b.nameOffset); break;
      case TABLE_PREV0: w.u8(Byte8(b.parent)), w.put(b.nameOffset); break;
    }
  }
  // Copied as given: neither the offsets nor the terminators are checked against it, so fixtures
  // can hold mismatched ones.
  w.b.insert(w.b.end(), names.begin(), names.end());
  return w.b;
}

}  // namespace anim_bytes
