// Material combinations: keys and their counts, the one-entry key cache, and
// the per-vertex part numbers with their 16-slot limit.
#include <gtest/gtest.h>

#include "engine/world/mtrl_combo.h"

namespace {

using namespace OV;

TEST(MtrlCombo, MaterialCountIsTheLeadingNonZeroKeyBytes) {
  struct Case {
    uint8_t key[5];
    int mtrls;
  };
  const Case cases[] = {
      {{0, 0, 0, 0, 0}, 0}, {{0, 5, 4, 0, 0}, 0}, {{3, 0, 0, 0, 0}, 1},
      {{9, 7, 0, 2, 1}, 2}, {{5, 4, 3, 2, 1}, 5},
  };
  MtrlComboSet set;
  for (const Case& c : cases) EXPECT_EQ(GetMtrlCombo(set, c.key).mtrls, c.mtrls);
  EXPECT_EQ(set.elms(), int(std::size(cases)));
}

TEST(MtrlCombo, RepeatedKeysFindTheRecordMadeForThem) {
  MtrlComboSet set;
  const uint8_t a[5] = {3, 0, 0, 0, 0}, b[5] = {5, 3, 0, 0, 0}, c[5] = {7, 0, 0, 0, 0};
  MtrlCombo& first = GetMtrlCombo(set, a);
  first.uses = 4;
  EXPECT_EQ(&GetMtrlCombo(set, a), &first);  // the cached key
  GetMtrlCombo(set, b);
  GetMtrlCombo(set, c);
  MtrlCombo& again = GetMtrlCombo(set, a);  // found by search
  EXPECT_EQ(&again, &first);
  EXPECT_EQ(again.index, 0);
  EXPECT_EQ(again.uses, 4);
  EXPECT_EQ(GetMtrlCombo(set, c).index, 2);
  EXPECT_EQ(set.elms(), 3);
  set.clear();
  EXPECT_EQ(GetMtrlComboPosition(set, c), 0);  // the cache does not outlive a clear
  EXPECT_EQ(set.elms(), 1);
}

TEST(VtxMtrlCombo, NumbersCountInFirstAddOrderAndRepeatsAddNothing) {
  MtrlComboSet set;
  const uint8_t a[5] = {3, 0, 0, 0, 0}, b[5] = {4, 0, 0, 0, 0};
  const int ca = GetMtrlComboPosition(set, a), cb = GetMtrlComboPosition(set, b);
  VtxMtrlCombo v[3];
  for (VtxMtrlCombo& r : v) r.empty();
  v[2].add(ca, set);
  v[0].add(ca, set);
  v[0].add(ca, set);
  v[0].add(cb, set);
  v[1].add(ca, set);
  EXPECT_EQ(set[ca].vtxs, 3);
  EXPECT_EQ(set[cb].vtxs, 1);
  EXPECT_EQ(v[2].find(ca), 0);
  EXPECT_EQ(v[0].find(ca), 1);
  EXPECT_EQ(v[1].find(ca), 2);
  EXPECT_EQ(v[0].find(cb), 0);
}

TEST(VtxMtrlCombo, SixteenCombinationsFillEverySlotAndASeventeenthIsFatal) {
  MtrlComboSet set;
  for (int i = 0; i < 17; i++) {
    const uint8_t key[5] = {uint8_t(i + 1), 0, 0, 0, 0};
    GetMtrlComboPosition(set, key);
  }
  VtxMtrlCombo v;
  v.empty();
  v.slots[15].combo = 0x1234;  // must be overwritten, not read as an end
  for (int c = 0; c < 16; c++) v.add(c, set);
  EXPECT_EQ(v.slots[15].combo, 15);  // no end marker after the last slot
  for (int c = 0; c < 16; c++) EXPECT_EQ(v.find(c), 0) << c;
  EXPECT_EXIT(v.add(16, set), ::testing::ExitedWithCode(255), "VMC");
  EXPECT_EXIT(v.find(16), ::testing::ExitedWithCode(255), "VMC");
  VtxMtrlCombo w;
  w.empty();
  w.add(3, set);
  EXPECT_EXIT(w.find(4), ::testing::ExitedWithCode(255), "VMC");
}

}  // namespace
