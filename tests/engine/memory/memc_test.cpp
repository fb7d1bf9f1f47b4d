// Contiguous containers: Memc, Mems, Memt.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/base/alloc.h"
#include "engine/memory/memc.h"
#include "engine/memory/mems.h"
#include "engine/memory/memt.h"
#include "tests/engine/memory/tracked.h"

namespace OV {
namespace {

using test::Tracked;
using SmallBytes = Memt<uint8_t, 16>;
using SmallInts = Memt<int, 4>;

// Built from the begin and end pointers because the elements carry no terminating zero.
std::string Letters(const Memc<char>& m) { return std::string(m.begin(), m.end()); }

// Appends one letter at a time, so the capacity grows by doubling: "abc" leaves room for one more,
// "abcd" is exactly full. The insertion test relies on this.
void Fill(Memc<char>& m, const char* text) {
  m.clear();
  for (const char* p = text; *p; p++) m.add(*p);
}

// Each Tracked element gets the next id when constructed, and born and died record ids in the
// order of the calls. The reset matters because these records are shared by all the tests.
TEST(MemcCallbacks, ConstructInIndexOrderDestroyLastFirst) {
  Tracked::reset();
  {
    Memc<Tracked> m;
    m.setNum(3);
    EXPECT_EQ(Tracked::born, (std::vector<int>{0, 1, 2}));
    m.setNum(1);
    EXPECT_EQ(Tracked::died, (std::vector<int>{2, 1}));
    m.setNum(3);  // new elements get new ids
    // Drops the 2 and 1 recorded by the shrink, so that what follows is the work of the
    // container's destructor alone: ids 0, 3, 4 in place, destroyed from the end.
    Tracked::died.clear();
  }
  EXPECT_EQ(Tracked::died, (std::vector<int>{4, 3, 0}));
  EXPECT_EQ(Tracked::copies, 0);
}

TEST(MemcCallbacks, GrowthRelocatesBytesWithoutCopies) {
  Tracked::reset();
  Memc<Tracked> m;
  // Growth runs neither copies nor destructors, so an element type that stores its own address
  // would be left with a stale one after a move.
  for (int i = 0; i < 100; i++) m.New();
  EXPECT_EQ(Tracked::copies, 0);
  EXPECT_TRUE(Tracked::died.empty());
  for (int i = 0; i < 100; i++) EXPECT_EQ(m[i].id, i);
  EXPECT_EQ(m.capacity(), 128u);
}

TEST(MemcCallbacks, SetNumDiscardDestroysAllBeforeGrowing) {
  Tracked::reset();
  Memc<Tracked> m;
  m.setNum(2);  // capacity 2
  // Three elements don't fit the capacity of 2, so the old ones are destroyed (1, then 0) and
  // three new ones, ids 2 to 4, are constructed. Nothing of the old content survives.
  m.setNumDiscard(3);
  EXPECT_EQ(Tracked::died, (std::vector<int>{1, 0}));
  EXPECT_EQ(Tracked::born, (std::vector<int>{0, 1, 2, 3, 4}));
  Tracked::died.clear();
  m.setNumDiscard(2);  // fits: behaves as setNum
  EXPECT_EQ(Tracked::died, (std::vector<int>{4}));
}

TEST(Memc, AddNumReturnsOldCount) {
  Memc<int> m;
  // The result is the count before the call, which is also the index of the first added element.
  // The count runs 1, 2, 7, then 4 after -3, and -100 stops at 0.
  EXPECT_EQ(m.addNum(1), 0);
  EXPECT_EQ(m.addNum(1), 1);
  EXPECT_EQ(m.addNum(5), 2);
  EXPECT_EQ(m.addNum(-3), 7);
  EXPECT_EQ(m.elms(), 4);
  EXPECT_EQ(m.addNum(-100), 4);
  EXPECT_EQ(m.elms(), 0);
}

TEST(Memc, NegativeSetNumEmptiesAndKeepsBlock) {
  Memc<int> m;
  m.setNum(10);
  void* block = m.data();
  // A negative count is taken as 0. The block stays, with the 16 slots that the request for 10 was
  // rounded up to.
  m.setNum(-5);
  EXPECT_EQ(m.elms(), 0);
  EXPECT_EQ(m.data(), block);
  EXPECT_EQ(m.capacity(), 16u);
}

TEST(Memc, RemoveKeepsOrSwapsOrder) {
  struct Case {
    const char* start;
    int index;
    bool keep;
    const char* expect;
  };
  // Without keep the last element drops into the gap, so "abc" minus index 0 is "cb"; with keep
  // the rest shifts down to "bc". An index outside the container changes nothing.
  constexpr Case cases[] = {
      {"abc", 0, false, "cb"}, {"abc", 0, true, "bc"}, {"abc", 2, false, "ab"},
      {"abc", 3, false, "abc"}, {"abc", -1, true, "abc"}, {"a", 0, false, ""},
  };
  for (const Case& c : cases) {
    Memc<char> m;
    Fill(m, c.start);
    m.remove(c.index, c.keep);
    EXPECT_EQ(Letters(m), c.expect) << c.start << " remove " << c.index << " keep " << c.keep;
  }
}

TEST(Memc, RemoveRangeFillsGapFromEnd) {
  struct Case {
    int index, n;
    bool keep;
    const char* expect;
  };
  // The range is cut to the valid indexes first: -1 with 3 covers -1, 0 and 1, so just a and b go,
  // and 3 with 10 stops at the end. For 1 with 3 only e remains behind the gap, so e alone moves.
  constexpr Case cases[] = {
      {-1, 3, false, "dec"},  // a and b go; d and e, in their order, fill the gap
      {-1, 3, true, "cde"},   {1, 1, false, "aecd"}, {1, 3, false, "ae"},
      {3, 10, false, "abc"},  {0, 0, false, "abcde"}, {5, 1, false, "abcde"},
      {-5, 5, false, "abcde"},
  };
  for (const Case& c : cases) {
    Memc<char> m;
    Fill(m, "abcde");
    m.removeRange(c.index, c.n, c.keep);
    EXPECT_EQ(Letters(m), c.expect) << c.index << "," << c.n << " keep " << c.keep;
  }
}

TEST(Memc, RemoveRangeDestroysRangeLastFirst) {
  Tracked::reset();
  Memc<Tracked> m;
  m.setNum(5);
  // Ids 1 to 3 are destroyed from the back, then element 4 moves into slot 1 without a destructor
  // call of its own.
  m.removeRange(1, 3, false);
  EXPECT_EQ(Tracked::died, (std::vector<int>{3, 2, 1}));
  ASSERT_EQ(m.elms(), 2);
  EXPECT_EQ(m[0].id, 0);
  EXPECT_EQ(m[1].id, 4);
}

TEST(Memc, NewAtClampsAndShifts) {
  struct Case {
    int index;
    const char* expect;
  };
  // The index is clamped to 0 through the count, so 100 appends and -4 inserts at the front.
  constexpr Case cases[] = {{100, "abcX"}, {-4, "Xabc"}, {1, "aXbc"}, {3, "abcX"}};
  for (const Case& c : cases) {
    Memc<char> m;
    Fill(m, "abc");  // capacity 4: insertion shifts in place
    m.NewAt(c.index) = 'X';
    EXPECT_EQ(Letters(m), c.expect) << c.index;
  }
  Memc<char> m;
  Fill(m, "abcd");  // full: insertion moves to a new block
  // Here growth and insertion meet: ab and cd must land on either side of the gap in the new block
  // of 8.
  m.NewAt(2) = 'X';
  EXPECT_EQ(Letters(m), "abXcd");
  EXPECT_EQ(m.capacity(), 8u);
}

TEST(Memc, AddressLookups) {
  Memc<int> m;
  m.setNum(4);
  for (int i = 0; i < 4; i++) m[i] = i * 10;
  EXPECT_EQ(m.indexOf(&m[2]), 2);
  // An address inside an element counts as that element, so one byte into m[2] still gives 2. The
  // end address belongs to no element and gives -1.
  EXPECT_EQ(m.indexOf(reinterpret_cast<const int*>(reinterpret_cast<const char*>(&m[2]) + 1)), 2);
  EXPECT_EQ(m.indexOf(m.end()), -1);
  int other = 0;
  EXPECT_EQ(m.indexOf(&other), -1);
  m.removeData(&other);
  EXPECT_EQ(m.elms(), 4);
  // Keeping the order leaves 10, 20, 30, so the swap of 0 and 2 brings 30 to the front. Index 3 is
  // then past the end.
  m.removeData(&m[0], true);
  EXPECT_EQ(m[0], 10);
  m.swapElms(0, 2);
  EXPECT_EQ(m[0], 30);
  m.swapElms(0, 3);  // out of range: nothing
  EXPECT_EQ(m[0], 30);
}

TEST(Memc, CopyFromNullZeroFills) {
  Memc<int> m;
  m.setNum(3);
  int src[3] = {7, 8, 9};
  // No length is passed: the source must hold as many elements as the container does.
  m.copyFrom(src);
  EXPECT_EQ(m[2], 9);
  // A null source sets the elements to zero and keeps the count. The OR below is 0 only when all
  // three values are.
  m.copyFrom(nullptr);
  EXPECT_EQ(m[0] | m[1] | m[2], 0);
}

TEST(Memc, DelFreesBlock) {
  // MemBlocks is compared with its value at the start, so blocks held elsewhere don't matter.
  // clear keeps the block for reuse; del returns it and drops the capacity to 0.
  int before = MemBlocks();
  {
    Memc<int> m;
    m.setNum(100);
    EXPECT_EQ(MemBlocks(), before + 1);
    m.clear();
    EXPECT_EQ(MemBlocks(), before + 1);
    m.del();
    EXPECT_EQ(MemBlocks(), before);
    EXPECT_EQ(m.capacity(), 0u);
  }
}

TEST(Memc, ReplaceClassSetsElementSize) {
  // An untyped container has element size 0 until replaceClass supplies one, and nothing can be
  // stored before that.
  _Memc m;
  m.reserve(0);  // harmless without an element class
  m.replaceClass(12, nullptr, nullptr);
  m.setNum(3);
  EXPECT_EQ(m.elmSize(), 12u);
  // The address of element 2 maps back to 2 only if both directions use the new stride of 12
  // bytes.
  EXPECT_EQ(m.indexOf(m.elm(2)), 2);
}

using MemcDeath = ::testing::Test;

TEST(MemcDeath, ZeroSizeReserve) {
  EXPECT_EXIT(
      {
        _Memc m;
        m.reserve(1);
      },
      ::testing::ExitedWithCode(255),
      "Attempting to create an object of zero size in 'Memc' container.\nThe container is not initialized or it "
      "is abstract and 'replaceClass' hasn't been called.");
}

// Inserting must reach the same element size check as reserve does, even at index 0 of an empty
// container.
TEST(MemcDeath, ZeroSizeNewAt) {
  EXPECT_EXIT(
      {
        _Memc m;
        m.NewAt(0);
      },
      ::testing::ExitedWithCode(255), "zero size in 'Memc'");
}

TEST(MemcDeath, AddNumPast31BitsEndsBeforeAllocating) {
  EXPECT_EXIT(
      {
        Memc<uint8_t> m;
        m.addNum(int64_t(1) << 31);
      },
      ::testing::ExitedWithCode(255), "'Memc.addNum' size too big");
  // The added amount fits an int on its own, but 1000 more makes 2^31, one above the largest int.
  // So the check has to look at the sum and not just at the argument.
  EXPECT_EXIT(
      {
        Memc<uint8_t> m;
        m.addNum(1000);
        m.addNum((int64_t(1) << 31) - 1000);
      },
      ::testing::ExitedWithCode(255), "'Memc.addNum' size too big");
  EXPECT_EXIT(
      {
        Mems<uint8_t> m;
        m.addNum(int64_t(1) << 31);
      },
      ::testing::ExitedWithCode(255), "'Mems.addNum' size too big");
  // The alias is needed inside the macro: the comma in Memt<uint8_t, 16> would otherwise split the
  // macro argument, as braces don't protect it.
  EXPECT_EXIT(
      {
        SmallBytes m;
        m.addNum(int64_t(1) << 31);
      },
      ::testing::ExitedWithCode(255), "'Memt.addNum' size too big");
}

// Appending a copy of one of the container's own elements, with room left
// (the element stays put) and at full capacity (growth moves it first).
TEST(MemcAppend, AddOfOwnElementAtEveryFill) {
  // The counts 1 to 9 include exactly full blocks, such as 4 and 8, as well as partly filled ones.
  for (int n = 1; n <= 9; n++) {
    Memc<int> m;
    for (int i = 0; i < n; i++) m.New() = 10 + i;
    const bool full = m.elms() == int(m.capacity());
    // first() refers into the container's own block. If add grows the block, it must not read the
    // value through the old address afterwards.
    m.add(m.first());
    // By now the last element is the 10 just appended, which is why m[n + 1] is expected to be 10
    // and not 10 + n - 1.
    m.add(m.last());
    ASSERT_EQ(m.elms(), n + 2);
    EXPECT_EQ(m[n], 10) << n << (full ? " at full capacity" : " with room");
    EXPECT_EQ(m[n + 1], 10) << n;
    for (int i = 0; i < n; i++) EXPECT_EQ(m[i], 10 + i) << n;
  }
}

TEST(MemcAppend, NewConstructsOnceWithRoomAndAfterGrowth) {
  Tracked::reset();
  Memc<Tracked> m;
  m.reserve(2);
  m.New();
  m.New();  // room left: constructed in place
  m.New();  // grows
  EXPECT_EQ(Tracked::born, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(Tracked::copies, 0);
  EXPECT_TRUE(Tracked::died.empty());
  Memc<Tracked> other;
  // The source has id 3, and the assignment carries that id into m, so m.last() shows 3.
  m.add(other.New());  // constructed, then assigned once
  EXPECT_EQ(Tracked::copies, 1);
  EXPECT_EQ(m.last().id, 3);
}

// Removal destroys exactly the removed element and moves the others as bytes.
TEST(MemcCallbacks, RemoveDestroysOneAndRelocatesBytes) {
  struct Case {
    int index;
    bool keep;
    std::vector<int> ids;
  };
  // Ids equal the starting positions, so the lists show the moves directly: removing 0 without
  // keep puts 3 first, and removing the last one moves nothing.
  const Case cases[] = {{0, false, {3, 1, 2}}, {0, true, {1, 2, 3}}, {3, false, {0, 1, 2}}, {1, true, {0, 2, 3}}};
  for (const Case& c : cases) {
    Tracked::reset();
    Memc<Tracked> m;
    m.setNum(4);
    m.remove(c.index, c.keep);
    EXPECT_EQ(Tracked::died, std::vector<int>{c.index}) << c.index << " keep " << c.keep;
    std::vector<int> ids;
    for (const Tracked& t : m) ids.push_back(t.id);
    EXPECT_EQ(ids, c.ids) << c.index << " keep " << c.keep;
    EXPECT_EQ(Tracked::copies, 0);
    // Forgets the first removal, so that removeLast is seen to destroy the element that is now
    // last in the new order, for example id 2 after 3, 1, 2.
    Tracked::died.clear();
    m.removeLast();
    EXPECT_EQ(Tracked::died, std::vector<int>{c.ids.back()});
  }
}

// A File moves at most an int of bytes per call. This stand-in records the
// calls without touching the memory, so a block above 2 GiB can be loaded
// from untouched (never committed) pages.
struct CallCountingFile {
  uint8_t ok = 1;
  uint32_t count = 0;
  int64_t bytes = 0;
  int calls = 0;
  bool negative = false;
  CallCountingFile& getVarUInt(uint32_t& v) {
    v = count;
    return *this;
  }
  bool get(void* dest, int n) {
    if (n == 4 && !bytes && !calls) {  // the 32-bit count of readRaw32
      std::memcpy(dest, &count, 4);
      return true;
    }
    return take(n);
  }
  bool put(const void*, int n) { return n == 4 && !calls && !bytes ? true : take(n); }
  bool take(int n) {
    if (n < 0) negative = true;
    bytes += n;
    calls++;
    return true;
  }
};

TEST(MemcRaw, BlocksAbove2GiBMoveInPieces) {
  constexpr uint32_t kElmSize = 1u << 21;  // 1025 elements: 2 GiB + 2 MiB
  constexpr int64_t kBytes = int64_t(1025) * kElmSize;
  {
    _Memc m(kElmSize);
    CallCountingFile f;
    f.count = 1025;
    ASSERT_TRUE(m.readRaw(f));
    EXPECT_EQ(m.elms(), 1025);
    EXPECT_EQ(f.bytes, kBytes);
    EXPECT_FALSE(f.negative);
    EXPECT_GT(f.calls, 1);
  }
  {
    _Memc m(kElmSize);
    CallCountingFile f;
    f.count = 1025;
    ASSERT_TRUE(m.readRaw32(f));
    EXPECT_EQ(f.bytes, kBytes);
    CallCountingFile out;
    EXPECT_TRUE(m.writeRaw32(out));
    EXPECT_EQ(out.bytes, kBytes);
    EXPECT_FALSE(out.negative);
  }
}

// --- Mems ---

TEST(Mems, ExactSizeAndRemove) {
  Tracked::reset();
  Mems<Tracked> m;
  EXPECT_EQ(m.data(), nullptr);
  m.setNum(4);
  // Mems takes no keep argument here: the elements behind the gap move down in order, leaving ids
  // 0, 2, 3.
  m.remove(1);
  EXPECT_EQ(Tracked::died, (std::vector<int>{1}));
  ASSERT_EQ(m.elms(), 3);
  EXPECT_EQ(m[0].id, 0);
  EXPECT_EQ(m[1].id, 2);
  EXPECT_EQ(m[2].id, 3);
  m.remove(3);  // out of range
  EXPECT_EQ(m.elms(), 3);
  // Returns the old count, 3, and constructs ids 4 and 5, which explains the five ids destroyed
  // below.
  EXPECT_EQ(m.addNum(2), 3);
  EXPECT_EQ(Tracked::copies, 0);
  Tracked::died.clear();
  int before = MemBlocks();
  // Going to zero elements frees the block too, hence the null pointer and one block fewer.
  m.setNum(0);
  EXPECT_EQ(Tracked::died, (std::vector<int>{5, 4, 3, 2, 0}));
  EXPECT_EQ(m.data(), nullptr);
  EXPECT_EQ(MemBlocks(), before - 1);
}

// --- Memt ---

TEST(Memt, InlineUntilFullThenHeapOfDoubleSize) {
  // Created with new because the object carries 64 KiB of elements inside itself. The block count
  // is taken afterwards, so it covers just what the container allocates.
  auto* m = new Memt<uint8_t, 65536>;
  int before = MemBlocks();
  m->setNum(65536);
  EXPECT_FALSE(m->onHeap());
  EXPECT_EQ(MemBlocks(), before);
  for (int i = 0; i < 65536; i++) (*m)[i] = uint8_t(i);
  // Element 65537 no longer fits inline: the contents move to a heap block of twice the size, and
  // the checks on both sides of the old limit show that nothing was lost.
  m->New() = 7;
  EXPECT_TRUE(m->onHeap());
  EXPECT_EQ(m->capacity(), 131072);
  EXPECT_EQ(MemBlocks(), before + 1);
  EXPECT_EQ((*m)[65535], uint8_t(65535));
  EXPECT_EQ((*m)[65536], 7);
  // Clearing keeps the heap block; only del goes back to the inline storage.
  m->clear();
  EXPECT_TRUE(m->onHeap());
  m->del();
  EXPECT_FALSE(m->onHeap());
  EXPECT_EQ(m->capacity(), 65536);
  EXPECT_EQ(MemBlocks(), before);
  delete m;
}

TEST(Memt, CallGrowsToIndex) {
  Memt<int, 4> m;
  // Calling with an index past the end grows the count to index + 1, here 11, beyond the inline 4.
  // An index already in use, like 2 below, leaves the count alone.
  m(10) = 5;
  EXPECT_EQ(m.elms(), 11);
  EXPECT_EQ(m[10], 5);
  m(2) = 1;
  EXPECT_EQ(m.elms(), 11);
}

TEST(Memt, NewAtAndCallbacks) {
  Tracked::reset();
  {
    Memt<Tracked, 2> m;
    m.New();
    m.New();
    // The two inline slots are taken, so the third element, id 2, is inserted during the move to
    // the heap. The order becomes 2, 0, 1, and destruction from the end gives 1, 0, 2.
    m.NewAt(0);  // grows to the heap by bytes
    ASSERT_EQ(m.elms(), 3);
    EXPECT_EQ(m[0].id, 2);
    EXPECT_EQ(m[1].id, 0);
    EXPECT_EQ(m[2].id, 1);
  }
  EXPECT_EQ(Tracked::died, (std::vector<int>{1, 0, 2}));
  EXPECT_EQ(Tracked::copies, 0);
}

TEST(MemtDeath, NegativeIndex) {
  // The expected text is a regular expression, so the parentheses in the message are escaped.
  EXPECT_EXIT(
      {
        SmallInts m;
        m(-1);
      },
      ::testing::ExitedWithCode(255), "i<0 inside 'Memt.operator\\(\\)\\(Int i\\)'");
}

}  // namespace
}  // namespace OV
