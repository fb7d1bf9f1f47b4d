#include "engine/gpu/metal_memory.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/base/env.h"
#include "engine/gpu/metal_buffer.h"
#include "engine/file/log.h"
#include "engine/gpu/metal_frame.h"
#include "engine/gpu/metal_memory_report.h"
#include "engine/gpu/metal_stack.h"
#include "engine/image/tex_budget_gpu.h"
#include "captured_log.h"
#include "gpu_fixture.h"

using namespace OV;
using ov_test::GpuTest;

// The size goes up to whole 4096-byte pages and to the alignment: 4097 needs two pages, 8192, and
// 1 byte aligned to 65536 takes 65536. A size whose rounding would pass the 64-bit range gives 0.
TEST(MetalMemory, AllocationSizeRoundsToPagesAndAlignment) {
  struct Case { uint64_t size, alignment, want; } cases[] = {
      {1000, 64, 4096}, {4096, 256, 4096}, {4097, 16, 8192}, {1, 65536, 65536}, {UINT64_MAX - 100, 16, 0}};
  for (const Case& c : cases) EXPECT_EQ(MetalAllocationSize(c.size, c.alignment), c.want) << c.size;
}

TEST(MetalMemory, OverwrittenEntryIsNotCountedTwice) {
  int object = 0;
  const uint32_t live = MetalLiveResources.load();
  MetalSnapshot before = MetalAccountingNow();
  MetalAccount(&object, METAL_BUFFERS, false, 4096, 1000);
  // Same address, so this replaces the entry: bytes become 8192, not 12288, and slack becomes 8192
  // - 8000 = 192.
  MetalAccount(&object, METAL_BUFFERS, false, 8192, 8000);
  MetalSnapshot s = MetalAccountingNow();
  EXPECT_EQ(s.count[METAL_BUFFERS] - before.count[METAL_BUFFERS], 1u);
  EXPECT_EQ(s.bytes[METAL_BUFFERS] - before.bytes[METAL_BUFFERS], 8192u);
  EXPECT_EQ(s.slack[METAL_BUFFERS] - before.slack[METAL_BUFFERS], 192u);
  MetalForgetResource(&object);
  MetalForgetResource(&object);  // unknown now: nothing moves
  s = MetalAccountingNow();
  EXPECT_EQ(s.tracked, before.tracked);
  EXPECT_EQ(s.count[METAL_BUFFERS], before.count[METAL_BUFFERS]);
  EXPECT_EQ(MetalLiveResources.load(), live) << "one live resource for one entry, however often it is registered";
}

TEST(MetalMemory, BreakdownLine) {
  MetalSnapshot s;
  s.frame = 7;
  s.device = 3 * 1048576;
  s.tracked = 4 * 1048576;  // more than the device reports: other is 0
  s.count[METAL_BUFFERS] = 1;
  s.bytes[METAL_BUFFERS] = 4096;
  s.slack[METAL_BUFFERS] = 3096;
  s.count[METAL_TEXTURE_VIEWS] = 1;
  EXPECT_STREQ(Str8(MetalMemoryBreakdownLine(s, "frame")).text(),
               "METAL_MEMORY_BREAKDOWN why=frame frame=7 device_mb=3.0 tracked_mb=4.0 other_mb=0.0"
               " | texture_views n=1 mb=0.0 | buffers n=1 mb=0.0 page_slack_mb=0.0");
}

TEST_F(GpuTest, BufferOf1000BytesTakesAPageWithSlack) {
  MetalSnapshot before = MetalAccountingNow();
  MetalBuffer* b = MetalNewBuffer(1000);
  ASSERT_NE(b, nullptr);
  MetalSnapshot s = MetalAccountingNow();
  EXPECT_EQ(s.bytes[METAL_BUFFERS] - before.bytes[METAL_BUFFERS], 4096u);
  EXPECT_EQ(s.slack[METAL_BUFFERS] - before.slack[METAL_BUFFERS], 3096u);
  // The device figure grows by the buffer's own page, not by the size of the chunk it may come
  // from.
  EXPECT_EQ(s.device - before.device, 4096u);
  EXPECT_EQ(MetalBufferLength(b), 1000u);
  const uint8_t* bytes = static_cast<const uint8_t*>(MetalBufferContents(b));
  // The OR is zero only if both the first and the last requested byte are, which checks that a new
  // buffer starts cleared.
  EXPECT_EQ(bytes[0] | bytes[999], 0);
  uint64_t serial, other;
  uint32_t second;
  MetalBufferSerial(b, serial, second);
  MetalBuffer* c = MetalNewBuffer(16, "0123456789abcdef");
  MetalBufferSerial(c, other, second);
  EXPECT_NE(serial, 0u);
  // Serials are consecutive, so two buffers made one after the other differ by exactly 1.
  EXPECT_EQ(other, serial + 1);
  EXPECT_EQ(second, 0u);
  // Sixteen bytes are copied without the string's terminator; index 10 is the 'a'.
  EXPECT_EQ(static_cast<const char*>(MetalBufferContents(c))[10], 'a');
  MetalReleaseBuffer(b);
  MetalReleaseBuffer(c);
  EXPECT_EQ(MetalAccountingNow().device, before.device);
  EXPECT_GT(MetalRecommendedMaxWorkingSetSize(), 0u);
}

// Offsets advance to the next multiple of 256: the 1-byte request ends at 1, so the next starts at
// 256, ends at 356, and the third starts at 512. A request above 1048576 gets a page of its own
// size rounded up, 4097 * 256 = 1048832.
TEST_F(GpuTest, UploadPagesBumpIn256ByteSteps) {
  struct Step { uint64_t size, offset, page_length; } steps[] = {
      {1, 0, 1048576}, {100, 256, 1048576}, {100, 512, 1048576},
      {1048577, 0, 1048832},   // its own page, rounded up
      {1048576, 0, 1048576},   // a fresh ordinary page: the first has no room
      {10, 768, 1048576},      // small requests still go to the first page with room
  };
  MetalBuffer* first = nullptr;
  uint32_t pages = MetalUploadPageAllocations();
  for (const Step& s : steps) {
    // Starts at a value no step expects, so a call that failed to write the offset would be
    // noticed.
    uint64_t offset = ~0ull;
    void* cpu = nullptr;
    MetalBuffer* page = MetalUploadAlloc(s.size, offset, &cpu);
    ASSERT_NE(page, nullptr);
    if (!first) first = page;
    EXPECT_EQ(offset, s.offset) << s.size;
    EXPECT_EQ(MetalBufferLength(page), s.page_length) << s.size;
    EXPECT_EQ(cpu, static_cast<uint8_t*>(MetalBufferContents(page)) + offset);
  }
  EXPECT_EQ(MetalCurrentSlot().upload_pages.elms(), 3);
  // Six requests take three pages: the first, the oversized one and the fresh ordinary one.
  EXPECT_EQ(MetalUploadPageAllocations() - pages, 3u);
}

TEST_F(GpuTest, UploadSizesThatCannotBeHadAreFatal) {
  // The threadsafe style runs the test again in a new process for each death check instead of
  // continuing from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  uint64_t offset;
  EXPECT_DEATH(MetalUploadAlloc(0, offset), "Metal upload size is empty.");
  // Rounding this size up would overflow, so it must end in the fatal message and not wrap to a
  // small allocation.
  EXPECT_DEATH(MetalUploadAlloc(UINT64_MAX - 10, offset), "Metal frame upload allocation failed.");
}

namespace {
using ov_test::CaptureLine;
using ov_test::Lines;
}  // namespace

TEST_F(GpuTest, ReportListsTheLargestResourcesAndTheUploadPages) {
  ScopedEnv top("OV_METAL_MEMORY_TOP", "3");  // read once, at the first report
  MetalBuffer* b[5];
  for (int i = 0; i < 5; i++) b[i] = MetalNewBuffer(uint64_t(i + 1) * 100 * 4096);
  uint64_t offset;
  MetalUploadAlloc(300, offset);
  Lines.clear();
  LogCallback = &CaptureLine;
  MetalMemoryReport("test");
  LogCallback = nullptr;
  ASSERT_EQ(Lines.size(), 5u);
  EXPECT_EQ(Lines[0].rfind("METAL_MEMORY_BREAKDOWN why=test frame=0 ", 0), 0u) << Lines[0];
  EXPECT_NE(Lines[0].find(" | buffers n=5 mb=5.9 |"), std::string::npos) << Lines[0];
  EXPECT_EQ(Lines[1],
            "METAL_UPLOAD_PAGES | slot0 pages=1 mb=1.0 used_mb=0.0 | slot1 pages=0 mb=0.0 used_mb=0.0"
            " | slot2 pages=0 mb=0.0 used_mb=0.0 | allocations=" +
                std::to_string(MetalUploadPageAllocations()) + "\n");
  EXPECT_EQ(Lines[2], "METAL_MEMORY_TOP 0 buffers bytes=2048000 length=2048000\n");
  EXPECT_EQ(Lines[3], "METAL_MEMORY_TOP 1 buffers bytes=1638400 length=1638400\n");
  EXPECT_EQ(Lines[4], "METAL_MEMORY_TOP 2 buffers bytes=1228800 length=1228800\n");
  for (MetalBuffer* x : b) MetalReleaseBuffer(x);
}

namespace {

std::vector<std::string> TopLines;
// These lines arrive without a trailing newline, unlike those of the full report above.
void TopCapture(const Str& line) { TopLines.push_back(Str8(line).text()); }

// Two frames of its own, so the creation stack has something to show.
__attribute__((noinline)) MetalBuffer* NewTracedBuffer(uint64_t length) { return MetalNewBuffer(length); }

}  // namespace

TEST_F(GpuTest, TracedResourcesListTheirCreationStackOnce) {
  // Tracing covers just the creation of the first buffer, so the second has no stack to print.
  MetalSetResourceTracing(true);
  MetalBuffer* big = NewTracedBuffer(64 * 4096);
  MetalSetResourceTracing(false);
  MetalBuffer* plain = MetalNewBuffer(32 * 4096);
  TopLines.clear();
  MetalLargestResources(2, &MetalDescribeResource, &TopCapture);
  ASSERT_GE(TopLines.size(), 3u);
  EXPECT_EQ(TopLines[0], "0 buffers bytes=262144 length=262144");
  size_t stack = 1;
  // Stack lines are indented by three spaces, so the loop stops at the next numbered entry and
  // leaves its index in stack.
  for (; stack < TopLines.size() && TopLines[stack].rfind("   ", 0) == 0; stack++) {
    EXPECT_EQ(TopLines[stack].find("[0x"), std::string::npos) << "addresses are dropped: " << TopLines[stack];
    EXPECT_EQ(TopLines[stack].find("+0x"), std::string::npos) << TopLines[stack];
  }
  EXPECT_GT(stack, 2u) << "a stack of several frames under the traced buffer";
  ASSERT_LT(stack, TopLines.size());
  EXPECT_EQ(TopLines[stack], "1 buffers bytes=131072 length=131072");  // untraced: no stack
  EXPECT_EQ(stack + 1, TopLines.size());

  // The second listing shows both resources without the stack, which was printed the first time.
  TopLines.clear();
  MetalLargestResources(2, &MetalDescribeResource, &TopCapture);
  EXPECT_EQ(TopLines, (std::vector<std::string>{"0 buffers bytes=262144 length=262144",
                                                "1 buffers bytes=131072 length=131072"}));
  MetalReleaseBuffer(big);
  MetalReleaseBuffer(plain);
}

// Both the +0x offset inside the parentheses and the bracketed address after them are cut, so
// texts no longer vary with where code was loaded. An address standing alone is kept, since
// cutting it would leave nothing.
TEST(MetalStack, SymbolTextsDropTheAddresses) {
  struct Case {
    const char* symbol;
    const char* text;
  } cases[] = {
      {"./test_gpu(_ZN2OV12MetalAccountEPKvibmm+0x4f) [0x55d0c1a2b3c4]", "./test_gpu(_ZN2OV12MetalAccountEPKvibmm)"},
      {"./test_gpu(+0x1234) [0x55d0c1a2b3c4]", "./test_gpu()"},
      {"/lib/x86_64-linux-gnu/libc.so.6(__libc_start_main+0x85) [0x7f00]", "/lib/x86_64-linux-gnu/libc.so.6(__libc_start_main)"},
      {"[0x7f0012345678]", "[0x7f0012345678]"},
      {"no address here", "no address here"},
  };
  for (const Case& c : cases) EXPECT_STREQ(Str8(MetalSymbolText(c.symbol)).text(), c.text) << c.symbol;
}

TEST_F(GpuTest, TextureBudgetReadsTheDeviceAccounting) {
  uint64_t allocated = 0, recommended = 0;
  TexBudgetMemoryInfo(allocated, recommended);
  EXPECT_EQ(recommended, MetalRecommendedMaxWorkingSetSize());
  EXPECT_GT(recommended, 0u);
  EXPECT_EQ(allocated, MetalCurrentAllocatedSize());
  MetalShutdown();
  // Shutdown must clear this hook, or the budget could still call into a device that is gone. The
  // device is then created again so that the body ends with one in place, as it began.
  EXPECT_EQ(TexBudgetGpu.allocatedSize, nullptr);
  MetalCreate(MetalCreateOptions{.width = 64, .height = 48, .validation = true});
}
