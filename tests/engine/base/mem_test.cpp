// Raw memory functions: null tolerance, overlap, element reordering and the
// width-changing copies, which must also work in place.
#include "engine/base/mem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

namespace OV {
namespace {

// Runs the raw memory functions on byte ramps and compares whole buffers with hand-worked results,
// so that a stray write shows up as well as a missing one. Bytes builds the ramps: Bytes(4) is 1,
// 2, 3, 4. The width tests are driven by the WidthCases table: PutN writes a numbered pattern at
// the source width, the table's function converts it, and GetN reads it back at the target width
// under Mask. The tests share constant tables and helpers but no mutable state, so their order
// does not matter.
std::vector<uint8_t> Bytes(int n, int start = 1) {
  std::vector<uint8_t> v(static_cast<size_t>(n));
  std::iota(v.begin(), v.end(), uint8_t(start));
  return v;
}

// --- Copy, fill, compare ---

TEST(MemCopy, NullSourceZeroFillsAndOverlapMoves) {
  std::vector<uint8_t> dest = Bytes(8);
  Copy(dest.data(), nullptr, uint64_t(5));
  EXPECT_EQ(dest, (std::vector<uint8_t>{0, 0, 0, 0, 0, 6, 7, 8}));

  std::vector<uint8_t> up = Bytes(8);
  // The destination starts two bytes into the source. A plain forward byte loop would reread what
  // it had just written and give 1 2 1 2 1 2 1 8, so the copy has to behave like memmove.
  Copy(up.data() + 2, up.data(), int64_t(5));
  EXPECT_EQ(up, (std::vector<uint8_t>{1, 2, 1, 2, 3, 4, 5, 8}));
  std::vector<uint8_t> down = Bytes(8);
  // The opposite overlap: here a loop running from the end would spoil the source and give 7 6 7 6
  // 7 6 7 8.
  Copy(down.data(), down.data() + 2, int32_t(5));
  EXPECT_EQ(down, (std::vector<uint8_t>{3, 4, 5, 6, 7, 6, 7, 8}));

  Copy(nullptr, down.data(), uint64_t(4));  // null destination: nothing
  Copy(nullptr, nullptr, uint32_t(4));
}

TEST(MemCopy, SignedFormsIgnoreNonPositiveSizes) {
  std::vector<uint8_t> dest = Bytes(4), src(4, 0xEE);
  // The casts choose the signed overloads. Taken as unsigned, -1 would be a huge length, so the
  // sign has to be tested before any conversion.
  Copy(dest.data(), src.data(), int64_t(-1));
  Copy(dest.data(), src.data(), int32_t(-1));
  // A null source normally means zero-fill, but with size 0 there is nothing to fill and dest[0]
  // stays 1.
  Copy(dest.data(), nullptr, int64_t(0));
  Zero(dest.data(), int64_t(-4));
  Zero(dest.data(), int32_t(-4));
  SetMem(dest.data(), 0xAB, int64_t(-2));
  EXPECT_EQ(dest, Bytes(4));
  // Nothing can be compared after a null destination; returning without a crash is the whole
  // check.
  Zero(nullptr, uint32_t(4));
  SetMem(nullptr, 0xAB, uint64_t(4));
}

TEST(MemCopy, ZeroAndSetMemFill) {
  std::vector<uint8_t> data = Bytes(6);
  Zero(data.data(), uint32_t(2));
  SetMem(data.data() + 2, 0x7F, int64_t(3));
  EXPECT_EQ(data, (std::vector<uint8_t>{0, 0, 0x7F, 0x7F, 0x7F, 6}));
}

TEST(MemCompare, EqualMemCases) {
  // b repeats a at another address, so equality must come from the contents. c differs in the last
  // byte alone, which makes size 3 equal and size 4 different. A size of 0 or less is equal even
  // when one pointer is null.
  uint8_t a[4] = {1, 2, 3, 4}, b[4] = {1, 2, 3, 4}, c[4] = {1, 2, 3, 5};
  struct Case {
    const void *x, *y;
    int64_t size;
    bool equal;
  } cases[] = {
      {a, a, 4, true},        {a, b, 4, true},        {a, c, 4, false},      {a, c, 3, true},
      {nullptr, a, 4, false}, {a, nullptr, 4, false}, {nullptr, nullptr, 4, true},
      {nullptr, a, 0, true},  {a, c, -1, true},       {nullptr, a, -8, true},
  };
  for (const Case& k : cases)
    EXPECT_EQ(EqualMem(k.x, k.y, k.size), k.equal) << k.x << " " << k.y << " " << k.size;
}

// --- Swaps ---

TEST(MemSwap, ExchangesRangesOfEveryLength) {
  // Lengths around the 4-byte step, its 1..3-byte tail and the 48-byte block path.
  for (int size : {1, 2, 3, 4, 5, 7, 31, 32, 47, 48, 49, 64, 100, 131}) {
    SCOPED_TRACE(size);
    // The ramps differ by 100 at each position and do not wrap (101 + 130 = 231), so a byte left
    // unswapped cannot go unnoticed.
    std::vector<uint8_t> a = Bytes(size, 1), b = Bytes(size, 101);
    Swap(a.data(), b.data(), uint64_t(size));
    EXPECT_EQ(a, Bytes(size, 101));
    EXPECT_EQ(b, Bytes(size, 1));
  }
}

TEST(MemSwap, GuardedFormSkipsNullSameAndNonPositive) {
  std::vector<uint8_t> a = Bytes(8, 1), b = Bytes(8, 50);
  Swap(a.data(), b.data(), int64_t(0));
  Swap(a.data(), b.data(), int64_t(-3));
  Swap(a.data(), a.data(), int64_t(8));
  Swap(nullptr, b.data(), int64_t(8));
  Swap(a.data(), nullptr, int64_t(8));
  EXPECT_EQ(a, Bytes(8, 1));
  EXPECT_EQ(b, Bytes(8, 50));
  // A real exchange at the end proves that the guards do not simply reject everything.
  Swap(a.data(), b.data(), int64_t(8));
  EXPECT_EQ(a, Bytes(8, 50));
}

// --- Element order ---

TEST(MemElements, ReverseEveryElementSize) {
  for (int elm_size : {1, 2, 3, 4, 8, 12}) {
    // Counts 0 and 1 have nothing to exchange, 5 has a middle element that stays in place, and 6
    // has none.
    for (int elms : {0, 1, 2, 5, 6}) {
      SCOPED_TRACE(testing::Message() << "size " << elm_size << " count " << elms);
      std::vector<uint8_t> data = Bytes(elm_size * elms);
      std::vector<uint8_t> expect;
      // Elements are taken last to first, but the bytes inside one keep their order: 1 2 3 4 with
      // size 2 becomes 3 4 1 2.
      for (int i = elms - 1; i >= 0; --i)
        expect.insert(expect.end(), data.begin() + i * elm_size, data.begin() + (i + 1) * elm_size);
      ReverseElements(data.data(), elms, elm_size);
      EXPECT_EQ(data, expect);
    }
  }
  uint8_t one[3] = {1, 2, 3};
  ReverseElements(one, 3, 0);
  ReverseElements(one, -2, 1);
  EXPECT_EQ(one[0], 1);
}

TEST(MemElements, MoveElementCases) {
  struct Case {
    int64_t elm, new_index;
    // The elements between the old and the new place shift by one and keep their order, so 1 to 3
    // gives 0 2 3 1 4. A target outside the array is clamped, while a source index outside it (5
    // or -1) changes nothing.
    std::vector<int> expect;
  } cases[] = {
      {1, 3, {0, 2, 3, 1, 4}},  {3, 1, {0, 3, 1, 2, 4}},  {0, 4, {1, 2, 3, 4, 0}},
      {4, 0, {4, 0, 1, 2, 3}},  {1, 99, {0, 2, 3, 4, 1}},  // beyond the end: to the last place
      {3, -7, {3, 0, 1, 2, 4}},  // below 0: to the first place
      {2, 2, {0, 1, 2, 3, 4}},  {5, 0, {0, 1, 2, 3, 4}},  {-1, 0, {0, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.elm << " -> " << c.new_index);
    std::vector<int> data = {0, 1, 2, 3, 4};
    MoveElement(data.data(), 5, int(sizeof(int)), c.elm, c.new_index);
    EXPECT_EQ(data, c.expect);
  }
}

TEST(MemElements, MoveElementLargerThanInlineBuffer) {
  constexpr int elm_size = 70000;  // past the 64 KiB temporary: takes a heap block
  std::vector<uint8_t> data(size_t(elm_size) * 3);
  for (int e = 0; e < 3; ++e) std::fill_n(data.begin() + e * elm_size, elm_size, uint8_t(e + 1));
  MoveElement(data.data(), 3, elm_size, 0, 2);
  for (int e = 0; e < 3; ++e) {
    // Moving element 0 to place 2 turns the fills 1, 2, 3 into 2, 3, 1. Counting the bytes over
    // the full element length shows that no part of a large element was left behind.
    uint8_t want = uint8_t(e == 2 ? 1 : e + 2);
    EXPECT_EQ(std::count(data.begin() + e * elm_size, data.begin() + (e + 1) * elm_size, want), elm_size)
        << e;
  }
}

TEST(MemElements, MoveElmDownWithCallersBuffer) {
  std::vector<uint16_t> data = {10, 11, 12, 13, 14, 15};
  uint16_t temp;
  // Elements are 2 bytes wide, so one uint16_t is enough as the temporary. The value 14 goes from
  // index 4 to 1 while 11, 12 and 13 move up one place.
  MoveElmDown(data.data(), 2, 4, 1, &temp);
  EXPECT_EQ(data, (std::vector<uint16_t>{10, 14, 11, 12, 13, 15}));
}

// --- Width-changing copies ---

uint32_t Pattern(int i) { return 0xA1B2C3D4u * uint32_t(i + 1) ^ uint32_t(i); }

// Stores the low byte first and drops what does not fit: Put<2> of 0xA1B2C3D4 writes D4 C3.
// Working by bytes keeps it valid at odd addresses. The template parameter hides the Bytes
// function here.
template <int Bytes> void Put(uint8_t* p, uint32_t v) {
  for (int b = 0; b < Bytes; ++b) p[b] = uint8_t(v >> (8 * b));
}
template <int Bytes> uint32_t Get(const uint8_t* p) {
  uint32_t v = 0;
  for (int b = 0; b < Bytes; ++b) v |= uint32_t(p[b]) << (8 * b);
  return v;
}

struct WidthCase {
  const char* name;
  // The last argument counts elements, not bytes; from and to are the element widths in bytes.
  void (*copy)(void*, const void*, int64_t);
  int from, to;
};

constexpr WidthCase WidthCases[] = {
    {"8To16", Copy8To16, 1, 2},   {"8To32", Copy8To32, 1, 4},   {"16To32", Copy16To32, 2, 4},
    {"24To32", Copy24To32, 3, 4}, {"16To8", Copy16To8, 2, 1},   {"24To16", Copy24To16, 3, 2},
    {"32To8", Copy32To8, 4, 1},   {"32To16", Copy32To16, 4, 2}, {"32To24", Copy32To24, 4, 3},
};

uint32_t GetN(int bytes, const uint8_t* p) {
  switch (bytes) {
    case 1: return Get<1>(p);
    case 2: return Get<2>(p);
    case 3: return Get<3>(p);
    default: return Get<4>(p);
  }
}
void PutN(int bytes, uint8_t* p, uint32_t v) {
  switch (bytes) {
    case 1: return Put<1>(p, v);
    case 2: return Put<2>(p, v);
    case 3: return Put<3>(p, v);
    default: return Put<4>(p, v);
  }
}
// Width 4 needs its own branch because shifting a 32-bit value by 32 is undefined. Mask(3) is
// 0xFFFFFF.
uint32_t Mask(int bytes) { return bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1; }

// Counts on both sides of the blocked fast path's block length, with a 1-byte
// offset so nothing may assume alignment.
constexpr int64_t WidthCounts[] = {1, 2, 7, 15, 16, 17, 64, 100};

TEST(MemWidth, SeparateBuffersZeroExtendOrKeepLowBits) {
  for (const WidthCase& c : WidthCases)
    for (int64_t n : WidthCounts) {
      SCOPED_TRACE(testing::Message() << c.name << " n=" << n);
      // The source has one leading byte to make it unaligned; the destination has a 0xEE guard
      // byte at both ends.
      std::vector<uint8_t> src(size_t(n * c.from) + 1), dest(size_t(n * c.to) + 2, 0xEE);
      for (int64_t i = 0; i < n; ++i) PutN(c.from, src.data() + 1 + i * c.from, Pattern(int(i)));
      c.copy(dest.data() + 1, src.data() + 1, n);
      // Both masks apply, so the narrower width decides: element 0 is 0xA1B2C3D4, which gives 0xD4
      // for 8To32 as well as for 32To8.
      for (int64_t i = 0; i < n; ++i)
        ASSERT_EQ(GetN(c.to, dest.data() + 1 + i * c.to), Pattern(int(i)) & Mask(c.from) & Mask(c.to))
            << i;
      EXPECT_EQ(dest.front(), 0xEE);
      EXPECT_EQ(dest.back(), 0xEE) << "wrote past count elements";
    }
}

TEST(MemWidth, InPlaceWorksInBothDirections) {
  for (const WidthCase& c : WidthCases)
    for (int64_t n : WidthCounts) {
      SCOPED_TRACE(testing::Message() << c.name << " n=" << n);
      // The buffer must hold the wider form. When widening in place, writing from the front would
      // destroy elements not yet read; when narrowing, writing from the back would do the same.
      int wide = std::max(c.from, c.to);
      std::vector<uint8_t> buf(size_t(n * wide) + 1, 0xEE);
      for (int64_t i = 0; i < n; ++i) PutN(c.from, buf.data() + i * c.from, Pattern(int(i)));
      c.copy(buf.data(), buf.data(), n);
      for (int64_t i = 0; i < n; ++i)
        ASSERT_EQ(GetN(c.to, buf.data() + i * c.to), Pattern(int(i)) & Mask(c.from) & Mask(c.to)) << i;
      EXPECT_EQ(buf.back(), 0xEE);
      if (c.to < c.from) {
        // Narrowing writes exactly n * to bytes: what follows is still the source's tail.
        std::vector<uint8_t> ref(size_t(n * wide) + 1, 0xEE);
        // The source is rebuilt because buf has been overwritten. For 32To8 with n = 2, bytes 2 to
        // 7 must still match it.
        for (int64_t i = 0; i < n; ++i) PutN(c.from, ref.data() + i * c.from, Pattern(int(i)));
        EXPECT_TRUE(std::equal(buf.begin() + n * c.to, buf.end(), ref.begin() + n * c.to));
      }
    }
}

TEST(MemWidth, NullOrNonPositiveCountDoesNothing) {
  uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8}, dest[8] = {};
  for (const WidthCase& c : WidthCases) {
    c.copy(dest, src, 0);
    c.copy(dest, src, -1);
    // The count is valid here, so the null pointer is the sole reason to do nothing. dest is
    // shared by all the conversions and checked once after the loop.
    c.copy(nullptr, src, 2);
    c.copy(dest, nullptr, 2);
  }
  for (uint8_t b : dest) EXPECT_EQ(b, 0);
}

}  // namespace
}  // namespace OV
