// Material combinations of the heightmap mesh build: the set of combinations
// (up to five palette indexes that a face blends), found or added by key, and
// the per-vertex record that numbers a grid vertex inside each combination's
// part. Both live in the builder's working state for one build.
#pragma once
#include <cstdint>

#include "engine/memory/memb.h"
#include "engine/memory/memc.h"

namespace OV {

struct MtrlCombo {
  uint8_t mtrl[5];  // the key: palette indexes, descending, zeros after the last
  uint8_t mtrls;    // leading non-zero entries of mtrl
  uint16_t vtxs;    // vertex numbers given out so far
  uint16_t uses;    // triangles of the faces that chose it
  uint16_t index;   // position at creation; while merging, the link to its target

  bool has(int m) const {
    for (int k = 0; k < mtrls; k++)
      if (mtrl[k] == m) return true;
    return false;
  }
  // How many of this combination's materials `other` lacks.
  int lacking(const MtrlCombo& other) const {
    int n = 0;
    for (int k = 0; k < mtrls; k++) n += !other.has(mtrl[k]);
    return n;
  }
};

// Records keep their address and are reached by position at creation;
// `order` lists the live ones, and positions are places in that list. Storage
// is kept between levels and builds, so a warm set allocates nothing.
class MtrlComboSet {
 public:
  Memb<MtrlCombo> records{32};  // by position at creation
  Memc<uint16_t> order;     // the live records' creation positions

  int elms() const { return order.elms(); }
  int created() const { return records.elms(); }
  MtrlCombo& operator[](int position) { return records[order[position]]; }
  const MtrlCombo& operator[](int position) const { return records[order[position]]; }
  MtrlCombo& byCreation(int creation) { return records[creation]; }
  void clear();
  MtrlCombo& add();  // a new record at the end
  void removeKeepOrder(int position);

  // The one-entry key cache.
  uint8_t cacheKey[5] = {};
  int cachePosition = -1;
};

// The combination with this key, made when absent.
MtrlCombo& GetMtrlCombo(MtrlComboSet& set, const uint8_t (&key)[5]);
int GetMtrlComboPosition(MtrlComboSet& set, const uint8_t (&key)[5]);

struct VtxMtrlCombo {
  static constexpr uint16_t End = 0xFFFF;
  static constexpr int Slots = 16;
  struct Slot {
    uint16_t combo, number;
  };
  Slot slots[Slots];

  void empty() { slots[0].combo = End; }
  int used() const {
    int k = 0;
    while (k < Slots && slots[k].combo != End) k++;
    return k;
  }
  bool has(int c) const {
    for (int k = 0; k < Slots && slots[k].combo != End; k++)
      if (slots[k].combo == c) return true;
    return false;
  }
  // Gives the vertex a number in the part of combination `c` (its position in the set), once.
  void add(int c, MtrlComboSet& set);
  int find(int c) const;  // the vertex's number in that part
};
static_assert(sizeof(VtxMtrlCombo) == 64, "the scratch grid holds 64 bytes a vertex");

}  // namespace OV
