// Reading "ANIM" streams of versions 0 to 11. Versions 8 to 11 store keys as
// they lie in memory; the older track layouts are sequences of counts, key
// records with unused bytes, and records nothing reads, laid out in the tables
// below. Every count is checked against the bytes left before it sizes an
// array.
//
// Map: track layouts | version rows | keys | tracks | header, bones, events |
//      after reading | load
#include <cstring>

#include "engine/file/file.h"
#include "engine/memory/sort.h"
#include "engine/mesh/animation.h"

namespace OV {

namespace {

// --- Track layouts ---
enum Slot : uint8_t { ORN, A, POS, SCALE, B, SLOTS };

enum StepKind : uint8_t {
  DONE,
  COUNT_VAR,  // var-uint count into the slot
  COUNT_U16,  // uint16 count into the slot
  NAME16,     // the bone's name, 16 bytes
  ORN_RAW,    // OrientKey as in memory (28)
  ORN_52,     // time, dir, perp, 24 unused
  POS_RAW,    // PosKey (16)
  POS_28,     // time, pos, 12 unused
  SCALE_RAW,  // ScaleKey (16)
  SCALE_28,   // time, scale, 12 unused
  SCALE_12,   // time, one factor for all axes, 4 unused
  SKIP_36,    // the slot's count of 36-byte records nothing reads
};

struct Step {
  StepKind kind;
  Slot slot;
};
using TrackLayout = Step[11];

constexpr TrackLayout Current = {{COUNT_VAR, ORN}, {ORN_RAW, ORN}, {COUNT_VAR, POS}, {POS_RAW, POS},
                                 {COUNT_VAR, SCALE}, {SCALE_RAW, SCALE}};
constexpr TrackLayout T7 = {{COUNT_VAR, ORN}, {ORN_52, ORN},     {COUNT_VAR, A}, {SKIP_36, A},
                            {COUNT_VAR, POS}, {POS_28, POS},     {COUNT_VAR, SCALE}, {SCALE_28, SCALE},
                            {COUNT_VAR, B},   {SKIP_36, B}};
constexpr TrackLayout T5 = {{COUNT_U16, ORN}, {COUNT_U16, A},   {COUNT_U16, POS}, {COUNT_U16, SCALE},
                            {COUNT_U16, B},   {ORN_52, ORN},    {SKIP_36, A},     {POS_28, POS},
                            {SCALE_28, SCALE}, {SKIP_36, B}};
constexpr TrackLayout T4 = {{COUNT_U16, ORN}, {COUNT_U16, A}, {COUNT_U16, POS}, {COUNT_U16, SCALE},
                            {ORN_52, ORN},    {SKIP_36, A},   {POS_28, POS},    {SCALE_12, SCALE}};
constexpr TrackLayout T3 = {{COUNT_U16, ORN}, {COUNT_U16, A}, {COUNT_U16, POS},
                            {ORN_52, ORN},    {SKIP_36, A},   {POS_28, POS}};
// The bone tracks of versions 0..2 carry the name among their counts.
constexpr TrackLayout B2 = {{COUNT_U16, ORN}, {COUNT_U16, A}, {COUNT_U16, POS}, {NAME16, ORN},
                            {ORN_52, ORN},    {SKIP_36, A},   {POS_28, POS}};
constexpr TrackLayout B1 = {{COUNT_U16, ORN}, {COUNT_U16, POS}, {NAME16, ORN}, {ORN_52, ORN}, {POS_28, POS}};
constexpr TrackLayout B0 = {{COUNT_U16, ORN}, {NAME16, ORN}, {ORN_52, ORN}};

int StoredSize(StepKind k) {
  switch (k) {
    case ORN_RAW: return 28;
    case ORN_52: return 52;
    case POS_RAW:
    case SCALE_RAW: return 16;
    case POS_28:
    case SCALE_28: return 28;
    case SCALE_12: return 12;
    case SKIP_36: return 36;
    default: return 0;
  }
}

// --- Version rows ---
enum HeaderForm : uint8_t { HEADER_101, HEADER_5, HEADER_COUNTS, HEADER_COUNTS_PADDED };
enum BoneForm : uint8_t {
  BONES_STR,       // var-uint count; name (string), identity, track
  BONES_STR_ONLY,  // var-uint count; name (string), track
  BONES_NAME32,    // header count; char[32] name, track
  BONES_IN_TRACK,  // header count; the name inside the track layout
};
enum EventForm : uint8_t { EVENTS_VAR, EVENTS_COUNTED, EVENTS_20 };

struct VersionRow {
  HeaderForm header;
  const Step* root;  // null: no root track
  BoneForm bone_form;
  const Step* bone_track;
  bool prev_strings;
  EventForm events;
};

constexpr VersionRow Versions[12] = {
    {HEADER_COUNTS_PADDED, nullptr, BONES_IN_TRACK, B0, false, EVENTS_20},
    {HEADER_COUNTS_PADDED, nullptr, BONES_IN_TRACK, B1, false, EVENTS_20},
    {HEADER_COUNTS, nullptr, BONES_IN_TRACK, B2, false, EVENTS_20},
    {HEADER_COUNTS, T3, BONES_NAME32, T3, false, EVENTS_COUNTED},
    {HEADER_COUNTS, T4, BONES_NAME32, T4, false, EVENTS_COUNTED},
    {HEADER_COUNTS, T5, BONES_NAME32, T5, false, EVENTS_COUNTED},
    {HEADER_5, T7, BONES_STR_ONLY, T7, true, EVENTS_VAR},
    {HEADER_5, T7, BONES_STR, T7, true, EVENTS_VAR},
    {HEADER_5, Current, BONES_STR, Current, true, EVENTS_VAR},
    {HEADER_5, Current, BONES_STR, Current, false, EVENTS_VAR},
    {HEADER_101, Current, BONES_STR, Current, false, EVENTS_VAR},
    {HEADER_101, Current, BONES_STR, Current, false, EVENTS_VAR},
};

// --- Keys ---

bool Fits(File& f, uint64_t count, int record_size) { return count * uint64_t(record_size) <= uint64_t(f.left()); }

template <typename T> void Take(const uint8_t*& at, T& value) {
  std::memcpy(&value, at, sizeof(T));
  at += sizeof(T);
}

// count stored records of `size` bytes, each decoded into a new key.
template <typename Key, typename Decode>
bool ReadKeys(File& f, Mems<Key>& into, uint32_t count, int size, Decode decode) {
  if (!Fits(f, count, size)) return false;
  into.setNum(int(count));
  if (!count) return true;
  if (size == int(sizeof(Key))) return f.get(into.data(), int(count) * size);
  Mems<uint8_t> bytes;
  bytes.setNum(int(count) * size);
  if (!f.get(bytes.data(), bytes.elms())) return false;
  for (int i = 0; i < int(count); i++) {
    const uint8_t* at = bytes.data() + i * size;
    decode(at, into[i]);
  }
  return true;
}

// --- Tracks ---

bool ReadTrack(File& f, const Step* layout, AnimTrack& t, char* name16 = nullptr) {
  uint32_t counts[SLOTS] = {};
  for (int s = 0; s < 11 && layout[s].kind != DONE; s++) {
    const Step& st = layout[s];
    uint32_t& n = counts[st.slot];
    const int size = StoredSize(st.kind);
    bool ok = true;
    switch (st.kind) {
      case DONE: break;
      case COUNT_VAR: n = f.getVarUInt(); break;
      case COUNT_U16: n = f.getT<uint16_t>(); break;
      case NAME16:
        if (name16) {
          std::memset(name16, 0, 32);
          f.get(name16, 16);
        }
        break;
      case ORN_RAW:
      case ORN_52:
        ok = ReadKeys(f, t.orns, n, size, [](const uint8_t* at, OrientKey& k) {
          Take(at, k.time), Take(at, k.orn.dir), Take(at, k.orn.perp);
        });
        break;
      case POS_RAW:
      case POS_28:
        ok = ReadKeys(f, t.poss, n, size, [](const uint8_t* at, PosKey& k) { Take(at, k.time), Take(at, k.pos); });
        break;
      case SCALE_RAW:
      case SCALE_28:
        ok = ReadKeys(f, t.scales, n, size, [](const uint8_t* at, ScaleKey& k) { Take(at, k.time), Take(at, k.scale); });
        break;
      case SCALE_12:
        ok = ReadKeys(f, t.scales, n, size, [](const uint8_t* at, ScaleKey& k) {
          float s;
          Take(at, k.time), Take(at, s);
          k.scale.set(s);
        });
        break;
      case SKIP_36:
        ok = Fits(f, n, size) && f.pos(f.pos() + int64_t(n) * size);
        break;
    }
    if (!ok || !f.ok) return false;
  }
  return true;
}

// --- Header, bones, events ---

// The least a bone record of each form takes, so that a count can be held
// against the bytes left before the tracks are allocated.
int LeastBoneBytes(const VersionRow& r) {
  int track = 0;
  for (int s = 0; s < 11 && r.bone_track[s].kind != DONE; s++)
    track += r.bone_track[s].kind == COUNT_VAR ? 1 : r.bone_track[s].kind == COUNT_U16 ? 2 : 0;
  switch (r.bone_form) {
    case BONES_STR: return 1 + 3 + track;
    case BONES_STR_ONLY: return 1 + track;
    case BONES_NAME32: return 32 + track;
    case BONES_IN_TRACK: return 16 + track;
  }
  return 1;
}

void ReadName(File& f, char (&name)[32], bool prev) {
  if (prev) f.getStrPrev(name, 32);
  else f.getStr(name, 32);
}

bool ReadBones(File& f, Animation& a, const VersionRow& r, uint32_t count) {
  if (r.bone_form == BONES_STR || r.bone_form == BONES_STR_ONLY) count = f.getVarUInt();
  if (!f.ok || !Fits(f, count, LeastBoneBytes(r))) return false;
  a.bones.setNum(int(count));
  for (AnimBoneTrack& b : a.bones) {
    switch (r.bone_form) {
      case BONES_STR:
        ReadName(f, b.name, r.prev_strings);
        f.get(b.type), f.get(b.type_index), f.get(b.type_level);
        break;
      case BONES_STR_ONLY: ReadName(f, b.name, r.prev_strings); break;
      case BONES_NAME32: f.get(b.name, 32); break;
      case BONES_IN_TRACK: break;
    }
    b.name[31] = 0;  // a full field is cut, never left open
    if (!f.ok || !ReadTrack(f, r.bone_track, b, b.name)) return false;
  }
  return true;
}

bool ReadEvents(File& f, Animation& a, const VersionRow& r, uint32_t count) {
  if (r.events == EVENTS_VAR) count = f.getVarUInt();
  const int size = r.events == EVENTS_20 ? 20 : 36;
  if (!f.ok || !ReadKeys(f, a.events, count, size, [](const uint8_t* at, AnimEvent& e) {
        std::memset(e.name, 0, sizeof(e.name));
        std::memcpy(e.name, at, 16);
        std::memcpy(&e.time, at + 16, 4);
      }))
    return false;
  for (AnimEvent& e : a.events) e.name[31] = 0;
  return true;
}

int CompareEventTime(const void* a, const void* b) {
  const float x = static_cast<const AnimEvent*>(a)->time, y = static_cast<const AnimEvent*>(b)->time;
  return x < y ? -1 : (y < x ? 1 : 0);
}

bool Read(File& f, Animation& a) {
  char magic[4];
  if (!f.get(magic, 4) || std::memcmp(magic, "ANIM", 4) != 0) return false;
  const uint32_t version = f.getVarUInt();
  if (!f.ok || version > 11) return false;
  const VersionRow& r = Versions[version];

  uint16_t bones = 0, events = 0;
  switch (r.header) {
    case HEADER_101:
      f.get(a.flags), f.get(a.length), f.get(a.root_start), f.get(a.root_end);
      break;
    case HEADER_5: f.get(a.flags), f.get(a.length); break;
    case HEADER_COUNTS_PADDED:
    case HEADER_COUNTS:
      if (r.header == HEADER_COUNTS_PADDED) f.getSome(nullptr, 1);
      f.get(bones), f.get(events), f.get(a.flags), f.getSome(nullptr, 1), f.get(a.length);
      break;
  }
  if (!f.ok) return false;
  if (r.root && !ReadTrack(f, r.root, a.root)) return false;
  if (!ReadBones(f, a, r, bones) || !ReadEvents(f, a, r, events) || !f.ok) return false;

  // --- After reading ---
  if (version < 11) Sort(a.events.data(), a.events.elms(), int(sizeof(AnimEvent)), CompareEventTime);
  if (version >= 10) {
    a.root_start.inverse(a.root_start_inverse);
    a.root_end.mul(a.root_start_inverse, a.root_delta);
  } else {
    a.setRootMatrixes();
  }
  return true;
}

}  // namespace

// --- Load ---

bool Animation::load(File& f) {
  del();
  if (Read(f, *this)) return true;
  del();
  return false;
}

bool Animation::load(const Str& name) {
  File f;
  if (!f.openRead(name)) {
    del();
    return false;
  }
  return load(f);
}

}  // namespace OV
