// Container views, index arrays and selection copies.
#include <gtest/gtest.h>

#include <vector>

#include "engine/memory/copy_selected.h"
#include "engine/memory/index_groups.h"
#include "engine/memory/indexes.h"
#include "engine/memory/mem_ptr.h"

namespace OV {
namespace {

// The same fill routine works on every container through the view.
void FillSquares(MemPtr<int> v, int n) {
  // The view is passed by value but still acts on the caller's container, so the resize and the
  // append show up there. With n = 5 the container ends with six elements: 0, 1, 4, 9, 16 and the
  // appended -1.
  v.setNum(n);
  for (int i = 0; i < n; i++) v[i] = i * i;
  v.New() = -1;
}

// Reads through count() and operator[] alone, because data() ends the process for the block and
// list containers.
template <typename C> std::vector<int> Values(C& c) {
  CMemPtr<int> v(c);
  std::vector<int> out;
  for (int i = 0; i < v.count(); i++) out.push_back(v[i]);
  return out;
}

TEST(MemPtr, ForwardsToEveryContainer) {
  const std::vector<int> expect = {0, 1, 4, 9, 16, -1};
  Mems<int> mems;
  Memc<int> memc;
  Memt<int, 4> memt;
  // Six elements are more than one block of 2 here, and more than the 4 that Memt holds inline, so
  // the forwarding is exercised across storage boundaries too.
  Memb<int> memb(2);
  Memx<int> memx(2);
  Meml<int> meml;
  FillSquares(mems, 5);
  FillSquares(memc, 5);
  FillSquares(memt, 5);
  FillSquares(memb, 5);
  FillSquares(memx, 5);
  FillSquares(meml, 5);
  EXPECT_EQ(Values(mems), expect);
  EXPECT_EQ(Values(memc), expect);
  EXPECT_EQ(Values(memt), expect);
  EXPECT_EQ(Values(memb), expect);
  EXPECT_EQ(Values(memx), expect);
  EXPECT_EQ(Values(meml), expect);

  // The view is a temporary, yet the removal lasts: each container drops from 6 to 5 elements.
  MemPtr<int>(memx).removeLast();
  MemPtr<int>(meml).removeLast();
  MemPtr<int>(mems).removeLast();
  EXPECT_EQ(memx.elms(), 5);
  EXPECT_EQ(meml.elms(), 5);
  EXPECT_EQ(mems.elms(), 5);
  MemPtr<int>(memc).clear();
  MemPtr<int>(mems).clear();
  EXPECT_EQ(memc.elms(), 0);
  // Clearing a Mems gives up its storage, hence the null pointer; Memc keeps its block on clear.
  EXPECT_EQ(mems.data(), nullptr);
  EXPECT_EQ(CMemPtr<int>(memt).data(), memt.data());
}

TEST(MemPtr, PointerViewAllowsOnlyNoOpResizes) {
  int data[5] = {};
  MemPtr<int> v(data, 5);
  // A view of a plain pointer can't reallocate, so it accepts just those calls that leave the
  // count as it is: 5 to 5 here, and clear or removeLast on an empty view below.
  v.setNum(5);
  v.setNumDiscard(5);
  EXPECT_EQ(v.count(), 5);
  MemPtr<int> empty(nullptr, 0);
  empty.clear();
  empty.removeLast();
}

using PtrView = MemPtr<int>;

TEST(MemPtrDeath, PointerViewRefusesResizes) {
  int data[5] = {};
  // EXPECT_EXIT runs the statement in a child process and matches its error output, so the refusal
  // ends that child and the test goes on. Shrinking is refused just like growing, as the
  // setNumDiscard(4) case shows.
  EXPECT_EXIT(PtrView(data, 5).setNum(6), ::testing::ExitedWithCode(255), "'MemPtr.setNum' does not support PTR mode");
  EXPECT_EXIT(PtrView(data, 5).setNumDiscard(4), ::testing::ExitedWithCode(255),
              "'MemPtr.setNumDiscard' does not support PTR mode");
  EXPECT_EXIT(PtrView(data, 5).clear(), ::testing::ExitedWithCode(255), "'MemPtr.clear' does not support PTR mode");
  EXPECT_EXIT(PtrView(data, 5).New(), ::testing::ExitedWithCode(255), "'MemPtr.New' does not support PTR mode");
  EXPECT_EXIT(PtrView(data, 5).removeLast(), ::testing::ExitedWithCode(255),
              "'MemPtr.removeLast' does not support PTR mode");
}

TEST(MemPtrDeath, DataOfBlockContainers) {
  Memb<int> memb;
  Memx<int> memx;
  Meml<int> meml;
  // The elements don't lie in one run, so no single pointer could cover them. The refusal depends
  // on the container kind and not on the count: these three are empty.
  EXPECT_EXIT(CMemPtr<int>(memb).data(), ::testing::ExitedWithCode(255), "'CMemPtr.data' does not support MEMB mode");
  EXPECT_EXIT(CMemPtr<int>(memx).data(), ::testing::ExitedWithCode(255), "'CMemPtr.data' does not support MEMX mode");
  EXPECT_EXIT(CMemPtr<int>(meml).data(), ::testing::ExitedWithCode(255), "'CMemPtr.data' does not support MEML mode");
}

TEST(MemPtr, SelectionFlags) {
  bool sel[4] = {true, false, true, true};
  CMemPtr<bool> v(sel, 4);
  EXPECT_TRUE(v.isSet(0));
  EXPECT_FALSE(v.isSet(1));
  // Index 4 is one past the last flag and -1 lies before the first; both read as not set.
  EXPECT_FALSE(v.isSet(4));
  EXPECT_FALSE(v.isSet(-1));
  EXPECT_EQ(v.countSet(), 3);
}

// --- Index arrays ---

TEST(Indexes, RemapFromSelection) {
  bool sel[4] = {true, false, true, true};
  Memc<int> remap;
  // Selected elements get consecutive new indexes and the others -1. The 6 is the length of the
  // result, so the two entries beyond the four flags are -1 as well.
  RemapFromSelection(remap, CMemPtr<bool>(sel, 4), 6);
  EXPECT_EQ(Values(remap), (std::vector<int>{0, -1, 1, 2, -1, -1}));
}

TEST(Indexes, RemapIndexes) {
  int table[5] = {4, 3, 2, 1, 0};
  int idx[3] = {2, 7, -1};
  // The indexes are rewritten in place: 2 becomes table[2] = 2, while 7 lies outside the five
  // entries and -1 is negative, so both become -1.
  RemapIndexes(CMemPtr<int>(table, 5), idx, 3);
  EXPECT_EQ(std::vector<int>(idx, idx + 3), (std::vector<int>{2, -1, -1}));
}

TEST(Indexes, CopyFaceIndexesSplitsQuads) {
  int tri[3] = {1, 2, 3};
  int quad[4] = {10, 11, 12, 13};
  // One triangle needs 3 indexes and one quad, split in two, needs 6. The quad 10, 11, 12, 13
  // becomes 10, 11, 13 and 13, 11, 12, which share the edge 11-13.
  int out32[9];
  CopyFaceIndexes(out32, tri, 1, quad, 1, false);
  EXPECT_EQ(std::vector<int>(out32, out32 + 9), (std::vector<int>{1, 2, 3, 10, 11, 13, 13, 11, 12}));
  uint16_t out16[6];
  int big[4] = {0x10005, 1, 2, 3};
  // The last argument selects 16-bit output, which keeps the low 16 bits: 0x10005 becomes 5. A
  // null triangle list is fine with a count of 0.
  CopyFaceIndexes(out16, nullptr, 0, big, 1, true);
  EXPECT_EQ(out16[0], 5);
  EXPECT_EQ(out16[2], 3);
}

TEST(Indexes, WidthFromLimit) {
  struct Case {
    int limit, width;
  };
  // The limit is one more than the largest index: 256 means indexes up to 255, which fit 8 bits,
  // and 257 needs 16. Zero or a negative limit gives the full 32 bits.
  constexpr Case cases[] = {{0, 32},     {-5, 32},    {1, 8},         {256, 8},         {257, 16},
                            {65536, 16}, {65537, 24}, {16777216, 24}, {16777217, 32}};
  for (const Case& c : cases) EXPECT_EQ(IndexWidth(c.limit), c.width) << c.limit;
}

TEST(IndexGroups, ListsMembersInIncreasingOrder) {
  IndexGroups g;
  g.create(2, 3);
  const int map[3] = {1, 0, 1};
  // The counts must be set before setGroups, which lays out the groups from them. map[i] names the
  // group of element i, so elements 0 and 2 go to group 1.
  g.group[0].count = 1;
  g.group[1].count = 2;
  g.setGroups(map);
  EXPECT_EQ(g.elms_total, 3);
  EXPECT_EQ(g.largest, 2);
  ASSERT_EQ(g.group[0].count, 1);
  EXPECT_EQ(g.group[0].elms[0], 1);
  ASSERT_EQ(g.group[1].count, 2);
  EXPECT_EQ(g.group[1].elms[0], 0);
  EXPECT_EQ(g.group[1].elms[1], 2);
  g.group[1].remove(0);
  EXPECT_EQ(g.group[1].count, 1);
  EXPECT_EQ(g.group[1].elms[0], 2);
}

TEST(PtrGroups, SlicesAndEdits) {
  PtrGroups g;
  g.create(2);
  g.group[0].count = 2;
  g.group[1].count = 1;
  // Before this call the counts say how much room each group needs; afterwards they start again
  // from 0 and serve as fill positions. Group 0 reserved two entries, so group 1 starts at flat +
  // 2.
  g.setGroups();
  int a, b, c;
  g.group[0].elms[g.group[0].count++] = &a;
  g.group[0].elms[g.group[0].count++] = &b;
  g.group[1].elms[g.group[1].count++] = &a;
  EXPECT_EQ(g.group[1].elms, g.flat + 2);
  g.group[0].replace(&a, &c);
  EXPECT_EQ(g.group[0].elms[0], &c);
  g.group[0].remove(&c);
  EXPECT_EQ(g.group[0].count, 1);
  EXPECT_EQ(g.group[0].elms[0], &b);
}

TEST(CopySelected, PacksFlaggedElements) {
  const uint8_t flags[5] = {1, 0, 1, 2, 1};  // only exactly 1 selects
  CMemPtr<bool> sel(reinterpret_cast<const bool*>(flags), 5);
  {
    const int src[5] = {10, 11, 12, 13, 14};
    int dest[5] = {};
    // The last argument is the element size in bytes. Flags 0, 2 and 4 are exactly 1, so three
    // elements are packed and dest[3] keeps its 0.
    CopySelected(dest, src, sel, 4);
    EXPECT_EQ(std::vector<int>(dest, dest + 4), (std::vector<int>{10, 12, 14, 0}));
  }
  {
    const char src[] = "abcde";
    char dest[4] = {};
    CopySelected(dest, src, sel, 1);
    EXPECT_STREQ(dest, "ace");
  }
  {
    const uint16_t src[5] = {1, 2, 3, 4, 5};
    uint16_t dest[3] = {};
    CopySelected(dest, src, sel, 2);
    EXPECT_EQ(dest[2], 5);
    // A null destination must be tolerated; the check is that the call returns.
    CopySelected(nullptr, src, sel, 2);
  }
}

}  // namespace
}  // namespace OV
