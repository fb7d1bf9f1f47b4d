// Block containers with stable addresses: Memb and Memx.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/base/alloc.h"
#include "engine/memory/memb.h"
#include "engine/memory/memx.h"
#include "tests/engine/memory/tracked.h"

namespace OV {
namespace {

using test::Tracked;

// --- Memb ---

TEST(Memb, BlocksDoubleWithTheTable) {
  Memb<int> m(32);
  m.setNum(64);
  EXPECT_EQ(m.blocks(), 2);
  int* first = &m[0];
  int before = MemBlocks();
  m.New();  // the 65th element: blocks 3 and 4 at once, and a new table
  EXPECT_EQ(m.blocks(), 4);
  // The larger table replaces the old one, so it adds nothing to the total; the two new blocks do.
  EXPECT_EQ(MemBlocks(), before + 2);
  EXPECT_EQ(&m[0], first);  // never moved
  // 132 elements need five blocks of 32, and the doubling from 4 brings 8.
  m.setNum(33 * 4);
  EXPECT_EQ(m.blocks(), 8);
}

TEST(Memb, IndexOfLiveElementsOnly) {
  Memb<int> m(4);
  m.setNum(5);  // blocks 0 and 1; slots 5..7 of block 1 are spare
  EXPECT_EQ(m.indexOf(&m[4]), 4);
  EXPECT_EQ(m.indexOf(&m[1]), 1);
  // This slot lies in an allocated block but past the count, so it must not be reported as an
  // element.
  EXPECT_EQ(m.indexOf(&m[4] + 1), -1);
  EXPECT_EQ(m.indexOf(nullptr), -1);
  int other;
  EXPECT_EQ(m.indexOf(&other), -1);
}

TEST(Memb, ClearKeepFirstLeavesOneBlock) {
  Memb<int> m(8);
  m.setNum(30);
  EXPECT_EQ(m.blocks(), 4);
  // Of the four blocks that 30 elements needed, the first stays. Eight elements then fit without
  // an allocation, and the ninth needs a second block.
  m.clearKeepFirst();
  EXPECT_EQ(m.blocks(), 1);
  EXPECT_EQ(m.elms(), 0);
  int before = MemBlocks();
  m.setNum(8);
  EXPECT_EQ(MemBlocks(), before);
  m.setNum(9);
  EXPECT_EQ(m.blocks(), 2);
}

TEST(Memb, CopyToAndFromAcrossBlocks) {
  Memb<int> m(4);
  m.setNum(10);
  std::vector<int> src(10);
  for (int i = 0; i < 10; i++) src[i] = i * 3;
  // Ten elements sit in blocks of 4, 4 and 2, so one flat source has to be split at the block
  // ends; copyTo joins the pieces again.
  m.copyFrom(src.data());
  for (int i = 0; i < 10; i++) EXPECT_EQ(m[i], i * 3);
  std::vector<int> out(10, -1);
  m.copyTo(out.data());
  EXPECT_EQ(out, src);
  m.copyFrom(nullptr);
  m.copyTo(out.data());
  EXPECT_EQ(out, std::vector<int>(10, 0));
}

TEST(Memb, CallbacksInOrder) {
  Tracked::reset();
  {
    Memb<Tracked> m(2);
    m.setNum(5);
    m.setNum(3);
    EXPECT_EQ(Tracked::died, (std::vector<int>{4, 3}));
    Tracked::died.clear();
  }
  EXPECT_EQ(Tracked::died, (std::vector<int>{2, 1, 0}));
}

TEST(MembDeath, Limits) {
  EXPECT_EXIT(
      {
        _Memb m(0, 8);
        m.reserve(1);
      },
      ::testing::ExitedWithCode(255), "Attempting to create an object of zero size in 'Memb' container.");
  // The limit is checked on the count: 2^31 elements are refused even at one byte each.
  EXPECT_EXIT(
      {
        Memb<char> m;
        m.addNum(int64_t(1) << 31);
      },
      ::testing::ExitedWithCode(255), "'Memb.addNum' size too big");
}

// --- Memx ---

// Every live element's trailer equals its valid index, and slots map back.
void ExpectConsistent(const _Memx& m) {
  for (int i = 0; i < m.elms(); i++) {
    // A slot is the fixed place in storage, an index the current position in the order. Removals
    // and swaps change the index, so both mappings must be kept in step.
    EXPECT_EQ(m.indexOfSlot(m.slotOf(i)), i);
    EXPECT_EQ(m.indexOf(m[i]), i);
  }
}

TEST(Memx, ReusesMostRecentlyFreedSlotFirst) {
  Memx<int> m;
  int* a = &m.New();
  int* b = &m.New();
  int* c = &m.New();
  m.removeData(a);
  m.removeData(c);
  // Free slots work as a stack: c was freed last and comes back first, then a. No new slot is
  // opened, so absElms stays at 3.
  EXPECT_EQ(&m.New(), c);
  EXPECT_EQ(&m.New(), a);
  EXPECT_EQ(m.absElms(), 3);
  EXPECT_EQ(m.indexOf(b), 0);
  ExpectConsistent(m);
}

TEST(Memx, RemoveKeepsOrSwapsOrder) {
  for (bool keep : {false, true}) {
    Memx<char> m;
    char* e[3];
    for (int i = 0; i < 3; i++) *(e[i] = &m.New()) = char('A' + i);
    m.remove(0, keep);
    ASSERT_EQ(m.elms(), 2);
    EXPECT_EQ(m[0], keep ? 'B' : 'C');
    EXPECT_EQ(m[1], keep ? 'C' : 'B');
    // The address of C stays valid in both modes; just its index changes, to 0 when it fills the
    // gap and to 1 when the others shift down.
    EXPECT_EQ(m.indexOf(e[2]), keep ? 1 : 0);
    EXPECT_EQ(m.indexOfSlot(0), -1);  // A's slot is free
    ExpectConsistent(m);
  }
}

TEST(Memx, StaleAndForeignAddressesAreRejected) {
  Memx<int> m, other;
  int* a = &m.New();
  int* b = &m.New();
  int* o = &other.New();
  m.removeData(a);
  // The address still points into memory the container owns, so being inside a block isn't enough:
  // the slot must also be in use.
  EXPECT_EQ(m.indexOf(a), -1);  // its slot memory still exists
  // Removing the same element twice, or one of another container, has to leave the count
  // unchanged.
  m.removeData(a);
  m.removeData(o);
  // One byte into an element is rejected here, whereas Memc.indexOf accepts such an address.
  m.removeByAddress(reinterpret_cast<char*>(b) + 1);
  EXPECT_EQ(m.elms(), 1);
  EXPECT_EQ(other.elms(), 1);
  EXPECT_EQ(m.indexOf(b), 0);
}

// An element whose destructor removes another element of the same container.
struct Linked {
  // A destructor takes no arguments, so the container is reached through this static, which each
  // round sets before any partner is assigned.
  static inline _Memx* owner = nullptr;
  Linked* partner = nullptr;
  ~Linked() {
    // Re-enters the container while it is still busy removing this element.
    if (partner) owner->removeByAddress(partner, false);
  }
};

TEST(Memx, DestructorMayRemoveOtherElements) {
  for (bool keep : {false, true}) {
    Memx<Linked> m;
    Linked::owner = &m;
    std::vector<Linked*> e;
    for (int i = 0; i < 6; i++) e.push_back(&m.New());
    e[1]->partner = e[4];
    // Destroying e[1] also removes e[4], so six elements become four. remove can't rely on a count
    // or an index it read before the destructor ran.
    m.remove(1, keep);
    EXPECT_EQ(m.elms(), 4);
    EXPECT_EQ(m.indexOf(e[1]), -1);
    EXPECT_EQ(m.indexOf(e[4]), -1);
    ExpectConsistent(m);
    // The nested removal doesn't keep order, but e[5] is last and drops into the place of e[4], so
    // the sequence is still 0, 2, 3, 5. Without keep only consistency is checked.
    if (keep) {
      EXPECT_EQ(m.indexOf(e[0]), 0);
      EXPECT_EQ(m.indexOf(e[2]), 1);
      EXPECT_EQ(m.indexOf(e[3]), 2);
      EXPECT_EQ(m.indexOf(e[5]), 3);
    }
  }
}

TEST(Memx, NewAtAndMoveElmDownRenumber) {
  Memx<int> m;
  for (int i = 0; i < 5; i++) m.New() = i;
  m.NewAt(1) = 9;
  std::vector<int> got;
  for (int i = 0; i < m.elms(); i++) got.push_back(m[i]);
  EXPECT_EQ(got, (std::vector<int>{0, 9, 1, 2, 3, 4}));
  // Moves the element at index 5 to index 0 and shifts the ones between up by one, so 4 comes to
  // the front.
  m.moveElmDown(5, 0);
  got.clear();
  for (int i = 0; i < m.elms(); i++) got.push_back(m[i]);
  EXPECT_EQ(got, (std::vector<int>{4, 0, 9, 1, 2, 3}));
  ExpectConsistent(m);
}

TEST(Memx, RandomOperationsKeepTrailersAndAddresses) {
  // The fixed seed makes each run repeat the same sequence.
  std::mt19937 rng(7);
  Memx<int> m(4);
  std::vector<int*> live;
  for (int step = 0; step < 3000; step++) {
    // Values 0 and 1 add, 2 removes by swapping and 3 removes in order. An empty container always
    // gets an addition, so the random pick below never divides by zero.
    int op = int(rng() % 4);
    if (op < 2 || live.empty()) {
      int* e = &m.New();
      *e = step;
      live.push_back(e);
    } else {
      int k = int(rng() % live.size());
      m.removeData(live[k], op == 3);
      live.erase(live.begin() + k);
    }
    ASSERT_EQ(m.elms(), int(live.size()));
  }
  ExpectConsistent(m);
  // The addresses were recorded at creation, so finding them all shows that no removal or growth
  // moved an element.
  for (int* e : live) EXPECT_GE(m.indexOf(e), 0);
}

TEST(Memx, AlignedSlots) {
  struct alignas(16) Wide {
    double v[2];
  };
  Memx<Wide> m(4);
  // Nine elements in blocks of 4 span three blocks. The data each slot carries besides the element
  // must not push the next slot off its alignment.
  for (int i = 0; i < 9; i++) EXPECT_EQ(reinterpret_cast<uintptr_t>(&m.New()) % 16, 0u);
  Memx<double> d;
  for (int i = 0; i < 9; i++) EXPECT_EQ(reinterpret_cast<uintptr_t>(&d.New()) % 8, 0u);
}

TEST(Memx, ClearDestroysLastValidFirst) {
  Tracked::reset();
  Memx<Tracked> m;
  m.setNum(4);
  m.swapElms(0, 3);  // valid order 3, 1, 2, 0
  // Destruction follows the valid order from its end and not the slot order: 0, 2, 1, 3. All slots
  // are given up as well, so absElms returns to 0.
  m.clear();
  EXPECT_EQ(Tracked::died, (std::vector<int>{0, 2, 1, 3}));
  EXPECT_EQ(m.absElms(), 0);
}

TEST(MemxDeath, ZeroSizeWithoutConstructor) {
  EXPECT_EXIT(
      {
        _Memx m(0, 8);
        m.New();
      },
      ::testing::ExitedWithCode(255), "Attempting to create an object of zero size in 'Memx' container.");
}

}  // namespace
}  // namespace OV
