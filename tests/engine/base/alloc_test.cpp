// The engine allocator: live-block count, Realloc's rules, the replaced global
// operators and the allocation-failure report.
#include "engine/base/alloc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/exit.h"

namespace OV {
namespace {

using ::testing::MatchesRegex;

// Checks the allocator through two counters: MemBlocks, the blocks alive now, and MemAllocations,
// a running total that a release does not lower. The tests compare differences from a first
// reading, because library containers allocate through the same counters. Realloc's rules are a
// table that one loop runs through. The failure report is first checked as text, then in child
// processes where an impossible request has to end the program. This helper turns the report into
// a string and a null pointer into an empty one.
std::u16string TextOf(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

// A size of zero or less gives null and leaves the count alone, even for the most negative value,
// so null is an ordinary answer to an empty request.
TEST(AllocBlocks, RequestsWithoutBlockAreNullAndUncounted) {
  int before = MemBlocks();
  EXPECT_EQ(Alloc(int64_t(0)), nullptr);
  EXPECT_EQ(Alloc(int64_t(-5)), nullptr);
  EXPECT_EQ(Alloc(int64_t(INT64_MIN)), nullptr);
  EXPECT_EQ(Alloc(uint64_t(0)), nullptr);
  EXPECT_EQ(AllocZero(0), nullptr);
  EXPECT_EQ(AllocZero(-1), nullptr);
  EXPECT_EQ(AllocAligned(0, 64), nullptr);
  // Free takes its pointer by reference and nulls it, so the null has to sit in a variable.
  void* none = nullptr;
  Free(none);
  EXPECT_EQ(MemBlocks(), before);
}

TEST(AllocBlocks, EveryBlockIsCountedUntilFreed) {
  int before = MemBlocks();
  void* a = Alloc(int64_t(10));
  void* b = AllocZero(4096);
  void* c = AllocAligned(100, 256);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(MemBlocks(), before + 3);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(c) % 256, 0u);
  const auto* bytes = static_cast<const uint8_t*>(b);
  // A fatal check stops at the first wrong byte instead of reporting up to 4096 of them.
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(bytes[i], 0) << i;
  Free(a);
  Free(b);
  Free(c);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(MemBlocks(), before);
}

// The total counts each block handed out, by any path, and no release lowers
// it (the global operators, which reach it too, are checked with the operators).
TEST(AllocBlocks, TheTotalCountsEveryBlockHandedOut) {
  const uint64_t start = MemAllocations();
  void* a = Alloc(int64_t(10));
  Free(a);
  void* b = AllocZero(8);
  Realloc(b, int64_t(64), int64_t(8));  // a new block
  Free(b);
  Free(a);  // null: nothing
  EXPECT_EQ(Alloc(int64_t(0)), nullptr);
  // The three are the 10 bytes, the 8 zeroed bytes and the new block from Realloc; the releases
  // and the empty request add nothing.
  EXPECT_EQ(MemAllocations(), start + 3);
}

TEST(AllocBlocks, CountStaysExactUnderConcurrentUse) {
  std::vector<std::thread> threads;
  // The vector's buffer is itself a counted block, so it is reserved before the first reading.
  // Allocated later, it would still be alive at the end and make the count one too high.
  threads.reserve(8);
  int before = MemBlocks();
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 20000; ++i) {
        void* p = Alloc(int64_t(16 + i % 64));
        Free(p);
      }
    });
  // All threads must have finished before the count is read, or blocks still in use would be
  // included.
  for (auto& t : threads) t.join();
  EXPECT_EQ(MemBlocks(), before);
}

// --- Realloc ---

struct ReallocCase {
  const char* name;
  bool start_with_block;  // a block of old_size bytes filled with 1, 2, 3 ...
  int64_t new_size, old_size;
  bool expect_block;
  int64_t expect_kept;    // leading bytes that keep the old values
  int64_t expect_zeros;   // then this many zero bytes (the null reference's "contents")
  bool expect_same;       // the reference is left as it was
};

// Sizes are those the caller states, and equal sizes return at once, even 0 and 0 with a live
// block. From null, the stated old bytes count as zeros: 100 new and 50 old give 50 zero bytes,
// and the table makes no claim about the other 50.
constexpr ReallocCase ReallocCases[] = {
    {"GrowKeepsOldBytes", true, 100, 50, true, 50, 0, false},
    {"ShrinkKeepsNewSize", true, 20, 50, true, 20, 0, false},
    {"NewSizeZeroFreesAndNulls", true, 0, 50, false, 0, 0, false},
    {"NegativeNewSizeCountsAsZero", true, -3, 50, false, 0, 0, false},
    {"EqualSizesLeaveBlockAlone", true, 50, 50, true, 50, 0, true},
    {"EqualSizesLeaveNullAlone", false, 50, 50, false, 0, 0, true},
    {"BothZeroLeaveBlockAlone", true, 0, 0, true, 0, 0, true},
    {"FromNullOldContentsAreZeros", false, 100, 50, true, 0, 50, false},
    {"FromNullNegativeOldIsZero", false, 10, -7, true, 0, 0, false},
};

TEST(AllocRealloc, Cases) {
  for (const ReallocCase& c : ReallocCases) {
    SCOPED_TRACE(c.name);
    uint8_t* data = nullptr;
    // The case with both sizes 0 still needs a real block to leave alone, so it gets 8 bytes.
    int64_t start_size = c.old_size > 0 ? c.old_size : 8;
    if (c.start_with_block) {
      data = static_cast<uint8_t*>(Alloc(start_size));
      // Counting from 1 leaves no zero byte in a block of 50, so kept bytes cannot be mistaken for
      // zeroed ones.
      for (int64_t i = 0; i < start_size; ++i) data[i] = uint8_t(i + 1);
    }
    uint8_t* original = data;
    int before = MemBlocks();
    Realloc(data, c.new_size, c.old_size);
    if (c.expect_same) {
      EXPECT_EQ(data, original);
      EXPECT_EQ(MemBlocks(), before);
    }
    if (!c.expect_block) {
      EXPECT_EQ(data, nullptr);
      if (c.start_with_block) {
        // The count drops by one, which shows that the old block was freed and not merely
        // forgotten.
        EXPECT_EQ(MemBlocks(), before - 1);
      }
      continue;
    }
    ASSERT_NE(data, nullptr);
    if (!c.expect_same) {
      EXPECT_NE(data, original) << "a block is never resized in place";
      // Replacing a block adds one and frees one, so the count stays; starting from null only adds
      // one.
      EXPECT_EQ(MemBlocks(), c.start_with_block ? before : before + 1);
    }
    for (int64_t i = 0; i < c.expect_kept; ++i) ASSERT_EQ(data[i], uint8_t(i + 1)) << i;
    for (int64_t i = 0; i < c.expect_zeros; ++i) ASSERT_EQ(data[c.expect_kept + i], 0) << i;
    Free(data);
  }
}

TEST(AllocRealloc, UnsignedFormFollowsTheSameRules) {
  void* data = nullptr;
  Realloc(data, uint64_t(64), uint64_t(32));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::memcmp(data, std::string(32, '\0').data(), 32), 0);
  Realloc(data, uint64_t(0), uint64_t(64));
  EXPECT_EQ(data, nullptr);
}

// --- Global operators ---

TEST(AllocOperators, LibraryAllocationsPassThroughTheAllocator) {
  int before = MemBlocks();
  const uint64_t total = MemAllocations();
  {
    // 200 characters do not fit inside the string object, so it takes exactly one block.
    std::string s(200, 'x');  // past the small-string buffer
    EXPECT_EQ(MemBlocks(), before + 1);
    std::vector<int> v;
    v.push_back(1);
    EXPECT_EQ(MemBlocks(), before + 2);
  }
  EXPECT_EQ(MemBlocks(), before);
  // Both blocks are gone by now, yet the running total keeps them.
  EXPECT_EQ(MemAllocations(), total + 2);
}

// Unlike Alloc(0), C++ requires operator new to return a non-null pointer even for size 0, so each
// of these calls takes a real block. Each goes back through the delete form that matches its new.
TEST(AllocOperators, ZeroSizeNewGivesUniqueCountedBlocks) {
  int before = MemBlocks();
  void* a = ::operator new(0);
  void* b = ::operator new[](0);
  void* c = ::operator new(0, std::nothrow);
  void* d = ::operator new(0, std::align_val_t(64));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);
  ASSERT_NE(d, nullptr);
  EXPECT_NE(a, b);
  EXPECT_NE(a, c);
  EXPECT_NE(b, c);
  EXPECT_EQ(MemBlocks(), before + 4);
  ::operator delete(a);
  ::operator delete[](b);
  ::operator delete(c, std::nothrow);
  ::operator delete(d, std::align_val_t(64));
  EXPECT_EQ(MemBlocks(), before);
}

TEST(AllocOperators, DeleteOfNullIsHarmless) {
  int before = MemBlocks();
  ::operator delete(nullptr);
  ::operator delete[](nullptr);
  ::operator delete(nullptr, size_t(16));
  ::operator delete(nullptr, std::align_val_t(32));
  ::operator delete[](nullptr, size_t(16), std::align_val_t(32));
  EXPECT_EQ(MemBlocks(), before);
}

// An alignment of 128 is above what plain new guarantees, so the compiler picks the operators that
// take an align_val_t. The 200 bytes are padded to 256, which keeps each element of an array
// aligned too.
struct alignas(128) OverAligned {
  char bytes[200];
};

TEST(AllocOperators, OverAlignedNewHonoursAlignmentAndIsCounted) {
  int before = MemBlocks();
  auto* one = new OverAligned;
  auto* many = new OverAligned[3];
  EXPECT_EQ(reinterpret_cast<uintptr_t>(one) % 128, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(many) % 128, 0u);
  EXPECT_EQ(MemBlocks(), before + 2);
  delete one;
  delete[] many;
  EXPECT_EQ(MemBlocks(), before);
}

// --- Failure report ---

TEST(AllocFailureReport, NamesGroupedSizeThenMemoryLines) {
  char16_t text[512];
  // The size is grouped in threes from the right: 1048576 becomes 1 048 576.
  AllocFailureText(text, 512, 1048576);
  std::u16string report = TextOf(text);
  const std::u16string head =
      u"Can't allocate 1 048 576 bytes of memory.\nApplication Type: 64-bit\nPhysical Available: ";
  EXPECT_EQ(report.substr(0, head.size()), head);
  size_t physical = report.find(u"\nPhysical Available: ");
  size_t virt = report.find(u"\nVirtual Available: ");
  ASSERT_NE(virt, std::u16string::npos);
  EXPECT_LT(physical, virt);
  EXPECT_EQ(report.find(u"Paged"), std::u16string::npos);
  EXPECT_NE(report.find(u" / ", physical), std::u16string::npos);
}

TEST(AllocFailureReport, TruncatesAtTheBufferEnd) {
  char16_t full[512];
  AllocFailureText(full, 512, 1048576);
  // One unit more than the size passed on: 20 units hold 19 characters and the terminator, and the
  // unit at index 20 stands guard behind them.
  char16_t small[21];
  for (auto& u : small) u = u'#';
  AllocFailureText(small, 20, 1048576);
  // The first 19 units end within the requested size ("Can't allocate 1 04"), before the memory
  // figures that may change between the two calls.
  EXPECT_EQ(TextOf(small), TextOf(full).substr(0, 19));
  EXPECT_EQ(small[20], u'#') << "wrote past the given size";
}

TEST(AllocFailureReport, MemStatsAgreeWithTheSystem) {
  MemStats stats;
  ASSERT_TRUE(GetMemStats(stats));
  int64_t pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGESIZE);
  int64_t system_total = pages * page_size;
  // MemTotal and _SC_PHYS_PAGES both come from the kernel's total RAM.
  EXPECT_NEAR(double(stats.total_phys), double(system_total), double(system_total) * 0.01);
  EXPECT_GT(stats.avail_phys, 0);
  EXPECT_LE(stats.avail_phys, stats.total_phys);
  EXPECT_GE(stats.total_virt, stats.total_phys);
  EXPECT_LE(stats.avail_virt, stats.total_virt);
  // The page figures repeat the virtual ones, which fits a report without a line for paged memory.
  EXPECT_EQ(stats.avail_page, stats.avail_virt);
  EXPECT_EQ(stats.total_page, stats.total_virt);
  EXPECT_GE(stats.usage, 0);
  EXPECT_LE(stats.usage, 100);
}

// Keeps the compiler from eliding an allocation whose result is unused.
void* volatile Sink;

// A request no machine can serve: 2^62 bytes.
constexpr uint64_t Huge = uint64_t(1) << 62;
// 2^62 written in groups of three. The memory figures differ between machines, so they are matched
// as digits and spaces, and the pattern has to cover the whole error output.
const char* const HugeReport =
    "Can't allocate 4 611 686 018 427 387 904 bytes of memory\\.\nApplication Type: 64-bit\n"
    "Physical Available: [0-9 ]+ / [0-9 ]+\nVirtual Available: [0-9 ]+ / [0-9 ]+\n";

TEST(AllocFailureDeathTest, EveryEntryPointEndsTheProgramWithTheReport) {
  struct Form {
    const char* name;
    void (*request)();
  };
  // The signed forms get 2^62 as a positive number, since it is below 2^63, so they fail as too
  // large and not as negative. The nothrow forms end the program too instead of returning null.
  static constexpr Form forms[] = {
      {"Alloc signed", [] { Sink = Alloc(int64_t(Huge)); }},
      {"Alloc unsigned", [] { Sink = Alloc(Huge); }},
      {"AllocZero", [] { Sink = AllocZero(int64_t(Huge)); }},
      {"AllocAligned", [] { Sink = AllocAligned(Huge, 64); }},
      {"Realloc", [] { void* p = nullptr; Realloc(p, int64_t(Huge), int64_t(0)); Sink = p; }},
      {"operator new", [] { Sink = ::operator new(Huge); }},
      {"operator new[]", [] { Sink = ::operator new[](Huge); }},
      {"operator new nothrow", [] { Sink = ::operator new(Huge, std::nothrow); }},
      {"operator new aligned", [] { Sink = ::operator new(Huge, std::align_val_t(64)); }},
      {"operator new[] aligned nothrow",
       [] { Sink = ::operator new[](Huge, std::align_val_t(64), std::nothrow); }},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    // The statement runs in a child process, so switching off the message box there keeps a dialog
    // from holding up the test and leaves the parent's ExitConfig as it was.
    EXPECT_EXIT((ExitConfig.no_message_box = true, form.request()), ::testing::ExitedWithCode(255), MatchesRegex(HugeReport));
  }
}

}  // namespace
}  // namespace OV
