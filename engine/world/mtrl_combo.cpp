// The combination set, its key lookup and the per-vertex part numbers.
#include "engine/world/mtrl_combo.h"

#include <cstring>

#include "engine/base/exit.h"

namespace OV {

// --- The set ---

void MtrlComboSet::clear() {
  records.clear();
  order.clear();
  cachePosition = -1;
  std::memset(cacheKey, 0, sizeof(cacheKey));
}

MtrlCombo& MtrlComboSet::add() {
  OV_CHECK(records.elms() < VtxMtrlCombo::End, "a level has at most 128 x 128 blocks; 0xFFFF marks a record's end");
  // The count before New is the index the new record will get.
  order.add(uint16_t(records.elms()));
  return records.New();
}

void MtrlComboSet::removeKeepOrder(int position) {
  order.remove(position, true);
  // Later entries have moved down by one, so a cached position could now name a different
  // combination.
  cachePosition = -1;
}

int GetMtrlComboPosition(MtrlComboSet& set, const uint8_t (&key)[5]) {
  if (set.cachePosition >= 0 && !std::memcmp(set.cacheKey, key, 5)) return set.cachePosition;
  std::memcpy(set.cacheKey, key, 5);
  for (int i = set.elms() - 1; i >= 0; i--)
    if (!std::memcmp(set[i].mtrl, key, 5)) return set.cachePosition = i;
  const int position = set.elms();
  MtrlCombo& c = set.add();
  c.vtxs = c.uses = 0;
  std::memcpy(c.mtrl, key, 5);
  c.mtrls = 0;
  while (c.mtrls < 5 && key[c.mtrls]) c.mtrls++;
  // The place in the live list equals the creation position as long as nothing has been removed
  // since the last clear.
  c.index = uint16_t(position);
  return set.cachePosition = position;
}

MtrlCombo& GetMtrlCombo(MtrlComboSet& set, const uint8_t (&key)[5]) { return set[GetMtrlComboPosition(set, key)]; }

// --- Per-vertex part numbers ---

void VtxMtrlCombo::add(int c, MtrlComboSet& set) {
  // Slots fill from the front and End closes the list, until all 16 are taken and no marker is
  // left. The number is the part's count before the increment: a part with 7 vertexes gives this
  // one number 7 and then holds 8.
  for (int k = 0; k < Slots; k++) {
    Slot& s = slots[k];
    if (s.combo == c) return;
    if (s.combo != End) continue;
    s.combo = uint16_t(c);
    s.number = set[c].vtxs++;
    if (k + 1 < Slots) slots[k + 1].combo = End;
    return;
  }
  Exit(u"VMC");
}

int VtxMtrlCombo::find(int c) const {
  for (int k = 0; k < Slots && slots[k].combo != End; k++)
    if (slots[k].combo == c) return slots[k].number;
  Exit(u"VMC");
}

}  // namespace OV
