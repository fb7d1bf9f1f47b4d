// The crash handlers in a child process: each captured signal still ends the
// process by that signal, after a record and a copy of the tail (with the
// newest lines the tail had not received) were written; real faults on the
// main thread's and on a thread's alternate stack; earlier handlers chained;
// the stack of another thread taken by a signal.
#include "launcher/diagnostics/crash_signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cfenv>
#include <thread>

#include "launcher/diagnostics/crash_event.h"
#include "launcher/diagnostics/recent_lines.h"
#include "tests/launcher/diagnostics/child_process.h"
#include "tests/launcher/web/web_test_peers.h"

namespace ivn {
namespace {

using ivntest::readText;
using ivntest::runInChild;
using ivntest::ScratchDir;

// Faults are provoked on purpose in child processes, so the test process survives to examine what
// they leave behind. The parent makes the scratch paths, the child installs the handlers on those
// same paths and dies, and the parent checks the signal that ended it and parses the record from
// disk. The cases on the line ring and on another thread's stack run in the test process itself,
// so they put the process-wide state back before they end.
struct Files {
  ScratchDir dir;
  CrashFiles files{dir / "crash.record", dir / "crash.tail", dir / "log-tail.txt"};
  CrashRecord record() const {
    CrashRecord r;
    // Non-fatal, because a function that returns a value cannot use ASSERT; the raw text goes into
    // the message.
    EXPECT_TRUE(parseCrashRecord(readText(files.record), r)) << readText(files.record);
    return r;
  }
};

TEST(CrashSignals, EachSignalIsRecordedAndStillEndsTheProcess) {
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
    Files f;
    ivntest::ChildEnd end = runInChild([&] {
      installCrashHandlers(f.files);
      raise(signal);
    });
    EXPECT_EQ(end.signal, signal) << strsignal(signal);
    CrashRecord record = f.record();
    EXPECT_EQ(record.signal, signal);
    EXPECT_FALSE(record.hasAddress) << "a raised signal has no faulting address";
    EXPECT_EQ(record.sender, end.pid) << "it names its sender instead";
    EXPECT_FALSE(record.frames.empty());
    EXPECT_GT(record.time, 1600000000);
    EXPECT_FALSE(std::filesystem::exists(f.files.record + ".tmp"));
  }
}

TEST(CrashSignals, AbortEndsByAbortAsBefore) {
  Files f;
  ivntest::ChildEnd end = runInChild([&] {
    installCrashHandlers(f.files);
    // abort() ends the process by SIGABRT even when a handler returns, so the ending alone does
    // not show that the handler ran; the record does.
    std::abort();
  });
  EXPECT_EQ(end.signal, SIGABRT);
  EXPECT_EQ(f.record().signal, SIGABRT);
}

// The outer volatile keeps the compiler from assuming the pointer is null, the inner one from
// dropping the store through it.
volatile int* volatile nowhere = nullptr;

TEST(CrashSignals, ARealFaultGivesItsAddressAndThread) {
  Files f;
  ivntest::ChildEnd end = runInChild([&] {
    installCrashHandlers(f.files);
    *nowhere = 1;
  });
  EXPECT_EQ(end.signal, SIGSEGV);
  CrashRecord record = f.record();
  EXPECT_TRUE(record.hasAddress);
  // Zero is a real address here; hasAddress is what tells it from a raised signal, which has none.
  EXPECT_EQ(record.address, 0u);
  EXPECT_EQ(record.sender, 0);
  EXPECT_EQ(record.code, SEGV_MAPERR);
}

// Deep enough to run out of any thread's stack.
int recurse(int depth) {
  // At least 4 KiB per call, so an 8 MiB stack is gone after about 2000 calls; volatile keeps the
  // array from being optimized away.
  volatile char pad[4096];
  pad[0] = char(depth);
  if (depth > (1 << 30)) return 0;
  // The addition after the call keeps this from being a tail call, which could become a loop that
  // uses no stack.
  return recurse(depth + 1) + pad[0];
}

TEST(CrashSignals, AStackOverflowIsRecordedFromTheAlternateStack) {
  // A handler cannot run on a stack that is used up. The main thread needs only
  // installCrashHandlers, but alternate stacks belong to one thread each, so the worker has to
  // call crashThreadAltStack itself before it recurses.
  for (bool onThread : {false, true}) {
    Files f;
    ivntest::ChildEnd end = runInChild([&] {
      installCrashHandlers(f.files);
      if (!onThread) {
        recurse(0);
        return;
      }
      std::thread worker([&] {
        crashThreadAltStack();
        recurse(0);
      });
      worker.join();
    });
    EXPECT_EQ(end.signal, SIGSEGV) << onThread;
    CrashRecord record = f.record();
    EXPECT_EQ(record.signal, SIGSEGV);
    EXPECT_NE(record.thread, 0);
  }
}

// A plain signal handler gets only the signal number, so the descriptor has to be a global.
int chainedFd = -1;
void earlierHandler(int) { (void)!write(chainedFd, "earlier\n", 8); }

TEST(CrashSignals, AnEarlierHandlerIsCalledBeforeTheDefaultAction) {
  Files f;
  std::string marker = f.dir / "earlier.txt";
  ivntest::ChildEnd end = runInChild([&] {
    chainedFd = open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Must come before installCrashHandlers, which can only chain to a handler that is already in
    // place.
    signal(SIGBUS, earlierHandler);
    installCrashHandlers(f.files);
    raise(SIGBUS);
  });
  EXPECT_EQ(end.signal, SIGBUS);
  EXPECT_EQ(readText(marker), "earlier\n");
  EXPECT_EQ(f.record().signal, SIGBUS);
}

TEST(CrashSignals, TheTailCopyAddsTheLinesTheTailLacked) {
  Files f;
  std::ofstream(f.files.tailSource) << "seeded\none\n";
  ivntest::ChildEnd end = runInChild([&] {
    recent_lines::resetForTest();
    // Only "three" brings its own newline; the copy below still has exactly one after each line.
    const char* lines[] = {"one", "two", "three\n"};
    for (int i = 0; i < 3; ++i) recent_lines::add(uint64_t(i + 1), lines[i], strlen(lines[i]));
    recent_lines::tailedThrough(1);  // the tail holds "one"
    installCrashHandlers(f.files);
    raise(SIGSEGV);
  });
  EXPECT_EQ(end.signal, SIGSEGV);
  EXPECT_EQ(readText(f.files.tailCopy), "seeded\none\ntwo\nthree\n");
}

TEST(CrashSignals, TheRingKeepsTheNewestLinesAndTheEndOfLongOnes) {
  recent_lines::resetForTest();
  std::string longLine(1000, 'x');
  longLine.replace(longLine.size() - 4, 4, "tail");
  for (int i = 1; i <= 1000; ++i) {
    std::string line = i == 1000 ? longLine : "line " + std::to_string(i);
    recent_lines::add(uint64_t(i), line.data(), line.size());
  }
  // Leaves 991 to 1000 as not yet in the tail: nine short lines and the long one, of which the
  // last kSlotBytes bytes remain.
  recent_lines::tailedThrough(990);
  std::string text = recent_lines::untailedText();
  std::string expected;
  for (int i = 991; i < 1000; ++i) expected += "line " + std::to_string(i) + "\n";
  expected += longLine.substr(longLine.size() - recent_lines::kSlotBytes) + "\n";
  EXPECT_EQ(text, expected);
  recent_lines::tailedThrough(0);  // the tail is far behind: only what the ring holds
  std::string all = recent_lines::untailedText();
  // The ring starts at 745 after 1000 lines, so it holds 1000 - 745 + 1 = 256 of them.
  EXPECT_EQ(all.rfind("line 745\n", 0), 0u);
  recent_lines::resetForTest();
}

std::atomic<bool> parked{false};
std::atomic<bool> release{false};
[[gnu::noinline]] void parkHere() {
  parked = true;
  while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(CrashSignals, AnotherThreadsStackIsTakenBySignal) {
  Files f;
  installCrashHandlers(f.files);
  int tid = 0;
  std::thread worker([&] {
    // A plain int is enough: it is written before parked is set, and the main thread reads it only
    // after seeing parked.
    tid = currentThreadId();
    parkHere();
  });
  while (!parked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  uintptr_t frames[kMaxFrames];
  int count = 0;
  // Not an ASSERT: returning early would destroy a thread that is still joinable, which terminates
  // the process.
  EXPECT_TRUE(captureThreadStack(tid, 2000, frames, &count));
  EXPECT_GT(count, 2);
  release = true;
  worker.join();
  EXPECT_FALSE(captureThreadStack(999999999, 100, frames, &count));  // no such thread
  removeCrashHandlers();
}

}  // namespace
}  // namespace ivn
