// Reading "SKEL" streams of versions 0 to 9. Versions 8 and 9 store the bone
// and slot records as they lie in memory; the older ones are laid out field
// by field from the tables below and converted after reading (sorted, typed,
// given capsules). Every count is checked against the bytes left before
// anything is allocated, and every hierarchy against the tree the rest of the
// engine walks.
//
// Map: old record layouts | counts | decoding | reading | after reading | load
#include <cstring>

#include "engine/file/file.h"
#include "engine/mesh/skeleton.h"

namespace OV {

namespace {

// --- Old record layouts ---
enum SkelField : uint8_t {
  END,
  ORIENT_POS,  // dir, perp, pos: 36 bytes
  NAME32,
  NAME16,      // fills the start of the 32-character field
  IDENT,       // type, type_index, type_level
  PARENT8,     // 255: none
  CHILD_OFFSET8,
  CHILD_NUM8,
  FLAGS8,
  LENGTH,
  WIDTH,
  OFFSET,      // Vec
  SHAPE,       // Capsule: 32 bytes
  SKIP1,
  SKIP2,
  SKIP3,
  SKIP4,
  SLOT_BONE8,
  SLOT_SECOND8,
  SLOT_BONES8,  // one byte for both slot bones
};

constexpr int FieldSize[] = {0, 36, 32, 16, 3, 1, 1, 1, 1, 4, 4, 12, 32, 1, 2, 3, 4, 1, 1, 1};

using Layout = SkelField[14];

// Bone records of versions 0..7.
constexpr Layout BoneLayouts[8] = {
    {ORIENT_POS, NAME16, PARENT8, FLAGS8, SKIP2, LENGTH, WIDTH, SKIP4},
    {ORIENT_POS, NAME16, PARENT8, FLAGS8, SKIP2, LENGTH, WIDTH, SKIP4},
    {ORIENT_POS, NAME32, PARENT8, FLAGS8, SKIP2, LENGTH, WIDTH, SKIP4},
    {ORIENT_POS, NAME32, PARENT8, FLAGS8, SKIP2, LENGTH, WIDTH, SKIP4, OFFSET, SHAPE},
    {ORIENT_POS, NAME32, PARENT8, CHILD_OFFSET8, CHILD_NUM8, FLAGS8, LENGTH, WIDTH, SKIP4, OFFSET, SHAPE},
    {ORIENT_POS, NAME32, PARENT8, CHILD_OFFSET8, CHILD_NUM8, FLAGS8, IDENT, SKIP1, LENGTH, WIDTH, SKIP4, OFFSET, SHAPE},
    {ORIENT_POS, NAME32, IDENT, PARENT8, CHILD_OFFSET8, CHILD_NUM8, FLAGS8, SKIP1, LENGTH, WIDTH, SKIP4, OFFSET, SHAPE},
    {ORIENT_POS, NAME32, IDENT, PARENT8, CHILD_OFFSET8, CHILD_NUM8, FLAGS8, SKIP1, LENGTH, WIDTH, OFFSET, SHAPE},
};

// Slot records of versions 0..7.
constexpr Layout SlotLayouts[8] = {
    {ORIENT_POS, NAME16, SLOT_BONES8, SKIP3}, {ORIENT_POS, NAME16, SLOT_BONES8, SKIP3},
    {ORIENT_POS, NAME32, SLOT_BONES8, SKIP3}, {ORIENT_POS, NAME32, SLOT_BONES8, SKIP3},
    {ORIENT_POS, NAME32, SLOT_BONES8, SKIP3}, {ORIENT_POS, NAME32, SLOT_BONES8, SKIP3},
    {ORIENT_POS, NAME32, SLOT_BONES8, SKIP3}, {ORIENT_POS, NAME32, SLOT_BONE8, SLOT_SECOND8, SKIP2},
};

int RecordSize(const Layout& l) {
  int n = 0;
  for (SkelField f : l) n += FieldSize[f];
  return n;
}

// --- Counts ---
// How each version stores the counts: before each array (6..9), both before
// any record (3..5), or as two uint16 after some padding (0..2).
enum CountForm : uint8_t { EACH, BOTH_FIRST, U16 };
constexpr CountForm CountForms[10] = {U16, U16, U16, BOTH_FIRST, BOTH_FIRST, BOTH_FIRST, EACH, EACH, EACH, EACH};

// --- Decoding ---

uint16_t OldIndex(uint8_t b) { return b == 255 ? BoneNone : b; }

template <typename T> void Take(const uint8_t*& at, T& value) {
  std::memcpy(&value, at, sizeof(T));
  at += sizeof(T);
}

void TakeOrientPos(const uint8_t*& at, Vec& dir, Vec& perp, Vec& pos) {
  Take(at, dir);
  Take(at, perp);
  Take(at, pos);
}

void TakeName(const uint8_t*& at, char (&name)[32], int stored) {
  std::memset(name, 0, sizeof(name));
  std::memcpy(name, at, size_t(stored));
  name[31] = 0;  // a full field is cut, never left open
  at += stored;
}

void DecodeBone(const uint8_t* at, const Layout& l, SkeletonBone& b) {
  for (SkelField f : l) {
    switch (f) {
      case END: return;
      case ORIENT_POS: TakeOrientPos(at, b.dir, b.perp, b.pos); break;
      case NAME32: TakeName(at, b.name, 32); break;
      case NAME16: TakeName(at, b.name, 16); break;
      case IDENT: Take(at, b.type), Take(at, b.type_index), Take(at, b.type_level); break;
      case PARENT8: b.parent = OldIndex(*at++); break;
      case CHILD_OFFSET8: b.children_offset = *at++; break;
      case CHILD_NUM8: b.children_num = *at++; break;
      case FLAGS8: b.flags = *at++; break;
      case LENGTH: Take(at, b.length); break;
      case WIDTH: Take(at, b.width); break;
      case OFFSET: Take(at, b.offset); break;
      case SHAPE: Take(at, b.shape); break;
      default: at += FieldSize[f]; break;
    }
  }
}

void DecodeSlot(const uint8_t* at, const Layout& l, SkeletonSlot& s) {
  for (SkelField f : l) {
    switch (f) {
      case END: return;
      case ORIENT_POS: TakeOrientPos(at, s.dir, s.perp, s.pos); break;
      case NAME32: TakeName(at, s.name, 32); break;
      case NAME16: TakeName(at, s.name, 16); break;
      case SLOT_BONE8: s.bone = OldIndex(*at++); break;
      case SLOT_SECOND8: s.second_bone = OldIndex(*at++); break;
      case SLOT_BONES8: s.bone = s.second_bone = OldIndex(*at++); break;
      default: at += FieldSize[f]; break;
    }
  }
}

// --- Reading ---

bool Fits(File& f, uint64_t count, int record_size) { return count * uint64_t(record_size) <= uint64_t(f.left()); }

// count records of record_size bytes, each decoded into a new element.
template <typename T, typename Decode>
bool ReadRecords(File& f, Mems<T>& into, uint32_t count, int record_size, Decode decode) {
  if (!Fits(f, count, record_size)) return false;
  into.setNum(int(count));
  if (!count) return true;
  Mems<uint8_t> bytes;
  bytes.setNum(int(int64_t(count) * record_size));
  if (!f.get(bytes.data(), bytes.elms())) return false;
  for (uint32_t i = 0; i < count; i++) decode(bytes.data() + int64_t(i) * record_size, into[int(i)]);
  return true;
}

// Records stored as they lie in memory.
template <typename T> bool ReadRaw(File& f, Mems<T>& into) {
  const uint32_t count = f.getVarUInt();
  if (!f.ok || !Fits(f, count, int(sizeof(T)))) return false;
  into.setNum(int(count));
  return f.get(into.data(), int(int64_t(count) * int64_t(sizeof(T))));
}

bool ReadCurrent(File& f, Skeleton& s, uint32_t version) {
  if (!ReadRaw(f, s.bones)) return false;
  for (SkeletonBone& b : s.bones) b.name[31] = 0;
  if (!ReadRaw(f, s.slots)) return false;
  for (SkeletonSlot& sl : s.slots) sl.name[31] = 0;
  if (version == 9) return ReadRaw(f, s.aux);
  return true;
}

bool ReadOld(File& f, Skeleton& s, uint32_t version) {
  const Layout& bl = BoneLayouts[version];
  const Layout& sl = SlotLayouts[version];
  auto bone = [&](const uint8_t* at, SkeletonBone& b) { DecodeBone(at, bl, b); };
  auto slot = [&](const uint8_t* at, SkeletonSlot& x) { DecodeSlot(at, sl, x); };
  uint32_t bones = 0, slots = 0;
  switch (CountForms[version]) {
    case EACH:
      bones = f.getVarUInt();
      if (!f.ok || !ReadRecords(f, s.bones, bones, RecordSize(bl), bone)) return false;
      slots = f.getVarUInt();
      return f.ok && ReadRecords(f, s.slots, slots, RecordSize(sl), slot);
    case BOTH_FIRST:
      bones = f.getVarUInt();
      slots = f.getVarUInt();
      break;
    case U16: {
      if (version == 0) f.getSome(nullptr, 1);
      uint16_t b16 = 0, s16 = 0;
      f.get(b16);
      f.get(s16);
      if (version == 1) f.getSome(nullptr, 2);
      bones = b16, slots = s16;
      break;
    }
  }
  if (!f.ok || uint64_t(bones) * RecordSize(bl) + uint64_t(slots) * RecordSize(sl) > uint64_t(f.left())) return false;
  return ReadRecords(f, s.bones, bones, RecordSize(bl), bone) && ReadRecords(f, s.slots, slots, RecordSize(sl), slot);
}

// --- After reading ---

void DropOutsideSlotBones(Skeleton& s) {
  const int n = s.bones.elms();
  for (SkeletonSlot& sl : s.slots) {
    if (sl.bone >= n) sl.bone = BoneNone;
    if (sl.second_bone >= n) sl.second_bone = BoneNone;
  }
}

bool Convert(Skeleton& s, uint32_t version) {
  if (version <= 3) {
    s.sortBones();
  } else if (!s.validHierarchy()) {
    return false;
  }
  DropOutsideSlotBones(s);
  if (version <= 4) s.classifyBones();
  if (version <= 2) s.buildLegacyBoneShapes();
  return true;
}

bool Read(File& f, Skeleton& s) {
  char magic[4];
  if (!f.get(magic, 4) || std::memcmp(magic, "SKEL", 4) != 0) return false;
  const uint32_t version = f.getVarUInt();
  if (!f.ok || version > 9) return false;
  if (!(version >= 8 ? ReadCurrent(f, s, version) : ReadOld(f, s, version)) || !f.ok) return false;
  return Convert(s, version);
}

}  // namespace

// --- Load ---

bool Skeleton::load(File& f) {
  del();
  if (Read(f, *this)) return true;
  del();
  return false;
}

bool Skeleton::load(const Str& name) {
  File f;
  if (!f.openRead(name)) {
    del();
    return false;
  }
  return load(f);
}

}  // namespace OV
