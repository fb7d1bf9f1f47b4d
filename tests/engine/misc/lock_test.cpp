/*
 * Exercises the atomic helpers, the recursive lock, the event, the semaphore, the read-write lock
 * and the locked list, some from one thread and some from several. The blocking tests share a
 * pattern: a worker blocks on the object and reports progress through a std::atomic, while the
 * main thread sleeps to let it get there, checks that it has not passed, then releases it.
 * Conditions that must come true are polled with WaitUntil or settled by a join; those that must
 * stay false are checked after a fixed sleep. The last test ends the process, so it does that in a
 * child.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/misc/atomic.h"
#include "engine/misc/lock.h"
#include "engine/misc/read_write_lock.h"
#include "engine/misc/semaphore.h"
#include "engine/misc/thread_event.h"
#include "engine/misc/thread_failure.h"
#include "engine/misc/thread_safe_memc.h"
#include "thread_test_util.h"

using namespace OV;
using ov_test::SleepMs;
using ov_test::WaitUntil;

// --- Atomics ---

TEST(Atomics, ReadModifyWriteReturnsTheOldValue) {
  int32_t i = 5;
  EXPECT_EQ(AtomicIncrement(i), 5);
  EXPECT_EQ(AtomicDecrement(i), 6);
  EXPECT_EQ(i, 5);
  int64_t big = int64_t(1) << 40;
  // 1 << 40 does not fit in 32 bits: an old value cut to 32 bits would come back as 0 and fail
  // here.
  EXPECT_EQ(AtomicAdd(big, -1), int64_t(1) << 40);
  EXPECT_EQ(big, (int64_t(1) << 40) - 1);
  uint32_t bits = 0x0F;
  EXPECT_EQ(AtomicSetBits(bits, 0xF0), 0x0Fu);
  // The set above turned 0x0F into 0xFF, which is the old value returned here; clearing the low
  // four bits leaves 0xF0.
  EXPECT_EQ(AtomicClearBits(bits, 0x0F), 0xFFu);
  EXPECT_EQ(bits, 0xF0u);
  EXPECT_EQ(AtomicExchange(bits, 7u), 0xF0u);
  EXPECT_EQ(bits, 7u);
}

TEST(Atomics, FloatCompareExchangeComparesBitPatterns) {
  float x = 0.0f;
  EXPECT_FALSE(AtomicCompareExchange(x, -0.0f, 1.0f));  // equal values, different bits
  // This succeeds only if the failed exchange before it left x at 0.0f.
  EXPECT_TRUE(AtomicCompareExchange(x, 0.0f, 1.0f));
  EXPECT_EQ(x, 1.0f);
  float nan = std::nanf("");
  float y = nan;
  EXPECT_TRUE(AtomicCompareExchange(y, nan, 2.0f));  // NaN != NaN as a value, same bits
  EXPECT_EQ(y, 2.0f);
}

TEST(Atomics, ConcurrentIncrementsAreNotLost) {
  int32_t n = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      // Eight threads make 20000 increments each, so the total must be 160000; a separate load and
      // store could let two threads write the same value and end lower.
      for (int i = 0; i < 20000; ++i) AtomicIncrement(n);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(n, 8 * 20000);
}

// --- RecursiveLock ---

TEST(RecursiveLockTest, OwnerReentersAndOthersSeeNoOwnership) {
  RecursiveLock lock;
  EXPECT_TRUE(lock.isInitialised());
  EXPECT_FALSE(lock.heldByCaller());
  lock.lock();
  lock.lock();
  EXPECT_EQ(lock.count(), 2);
  EXPECT_TRUE(lock.heldByCaller());
  bool other_sees_held = true;
  // A plain bool is enough, because the join orders the thread's write before the read that
  // follows.
  std::thread([&] { other_sees_held = lock.heldByCaller(); }).join();
  EXPECT_FALSE(other_sees_held);
  lock.unlock();
  EXPECT_TRUE(lock.heldByCaller());
  lock.unlock();
  EXPECT_FALSE(lock.heldByCaller());
  EXPECT_EQ(lock.count(), 0);
}

TEST(RecursiveLockTest, OtherThreadWaitsUntilEveryLevelIsReleased) {
  RecursiveLock lock;
  std::atomic<bool> got{false};
  lock.lock();
  lock.lock();
  std::thread other([&] {
    RecursiveLockGuard g(lock);
    got = true;
  });
  // The depth drops from 2 to 1, so the other thread must stay blocked. If it is slow to start,
  // got is still false and the check holds.
  lock.unlock();
  SleepMs(30);
  EXPECT_FALSE(got);
  lock.unlock();
  other.join();
  EXPECT_TRUE(got);
}

TEST(RecursiveLockTest, DestroyingAHeldLockReleasesItFirst) {
  alignas(RecursiveLock) unsigned char storage[sizeof(RecursiveLock)];
  auto* lock = new (storage) RecursiveLock;
  lock->lock();
  lock->lock();
  lock->~RecursiveLock();
  EXPECT_FALSE(lock->isInitialised());
  EXPECT_EQ(lock->count(), 0);
}

TEST(RecursiveLockTest, GuardUnlocksEarlyOnlyOnce) {
  RecursiveLock lock;
  {
    RecursiveLockGuard g(lock);
    EXPECT_TRUE(lock.heldByCaller());
    // The guard's destructor still runs at the end of the block. It must notice the early release,
    // or the lock would be released a second time and the count checked below would not be 0.
    g.unlock();
    EXPECT_FALSE(lock.heldByCaller());
  }
  EXPECT_EQ(lock.count(), 0);
}

// --- ThreadEvent ---

TEST(ThreadEventTest, AutoResetLetsOneWaitThroughPerSignal) {
  ThreadEvent e(true);
  e.signal();
  // The second signal finds the flag already set and adds nothing, so the first wait takes the
  // flag and the second finds it clear. A time of 0 polls without blocking.
  e.signal();
  EXPECT_TRUE(e.wait(0));
  EXPECT_FALSE(e.wait(0));
}

TEST(ThreadEventTest, ManualEventStaysSignalledUntilReset) {
  ThreadEvent e(false);
  EXPECT_FALSE(e.wait(0));
  e.signal();
  EXPECT_TRUE(e.wait(0));
  EXPECT_TRUE(e.wait(0));
  EXPECT_TRUE(e.wait());
  e.reset();
  EXPECT_FALSE(e.wait(0));
}

TEST(ThreadEventTest, TimedWaitGivesUpAfterItsTime) {
  ThreadEvent e(true);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(e.wait(150));
  auto waited = std::chrono::steady_clock::now() - start;
  // The bound tolerates a wake up to 5 ms before the requested 150.
  EXPECT_GE(waited, std::chrono::milliseconds(145));
}

// A wall clock stepped back must not stretch a wait: deadlines are taken on the
// monotonic clock (together with the wait above, this shows the condition waits on it too).
TEST(ThreadEventTest, DeadlinesFollowTheMonotonicClock) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  timespec d = DeadlineAfter(1500);
  // The nanosecond difference may be negative and then corrects the whole seconds: from 10.8 s the
  // deadline is 12.3 s, giving 2 - 0.5 = 1.5. Since now is read first, a delay before the call
  // only makes the result larger, and the upper bound leaves half a second for that.
  double ahead = double(d.tv_sec - now.tv_sec) + double(d.tv_nsec - now.tv_nsec) / 1e9;
  EXPECT_GT(ahead, 1.0);
  EXPECT_LE(ahead, 2.0);
}

TEST(ThreadEventTest, NegativeTimeWaitsWithoutLimit) {
  ThreadEvent e(true);
  std::thread signaller([&] {
    SleepMs(100);
    e.signal();
  });
  // A negative time has no deadline, so true can only come from the signal sent about 100 ms
  // later.
  EXPECT_TRUE(e.wait(-5));
  signaller.join();
}

TEST(ThreadEventTest, AutoSignalWakesOneWaiterManualWakesAll) {
  for (bool auto_reset : {true, false}) {
    SCOPED_TRACE(auto_reset ? "auto" : "manual");
    ThreadEvent e(auto_reset);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
      waiters.emplace_back([&] {
        e.wait();
        woken++;
      });
    SleepMs(50);
    e.signal();
    // The pause lets surplus wakeups show: without it, an auto-reset signal that freed two waiters
    // might still read as one.
    SleepMs(100);
    EXPECT_EQ(woken, auto_reset ? 1 : 3);
    // A signal is a flag, not a count: release the rest one at a time.
    for (int expected = 2; woken < 3; ++expected) {
      // Two signals sent before a waiter runs would merge into one and leave a thread blocked, so
      // each turn waits for its wake to be counted: 2, then 3. In the manual case all three are
      // already through and the loop has nothing to do.
      e.signal();
      EXPECT_TRUE(WaitUntil([&] { return woken >= expected; }, 2000));
    }
    for (auto& w : waiters) w.join();
    EXPECT_EQ(woken, 3);
  }
}

TEST(ThreadEventTest, DestroyedEventIgnoresSignalsAndWaitsPass) {
  alignas(ThreadEvent) unsigned char storage[sizeof(ThreadEvent)];
  auto* e = new (storage) ThreadEvent(true);
  e->~ThreadEvent();
  e->signal();
  EXPECT_TRUE(e->wait(0));
  EXPECT_TRUE(e->wait(-1));
}

// --- Semaphore ---

TEST(SemaphoreTest, IncreaseSaturatesAtTheLimits) {
  struct Case {
    int32_t first, second, expected;
  };
  constexpr Case cases[] = {
      {5, INT_MAX, INT_MAX},
      {INT_MAX, 1, INT_MAX},
      {-5, INT_MIN, INT_MIN},
      {3, -1, 2},
  };
  for (const Case& k : cases) {
    Semaphore s;
    // The count starts at 0, so the first step sets it to k.first and the second tests the limit:
    // 5 + INT_MAX stays at INT_MAX, and -5 + INT_MIN stays at INT_MIN, instead of wrapping round.
    s.increase(k.first);
    s.increase(k.second);
    EXPECT_EQ(s.count(), k.expected) << k.first << " + " << k.second;
  }
}

TEST(SemaphoreTest, IncreaseByOneWakesOneByThreeWakesAll) {
  Semaphore s;
  std::atomic<int> passed{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      EXPECT_TRUE(s.wait());
      passed++;
    });
  SleepMs(50);
  s.increase(1);
  EXPECT_TRUE(WaitUntil([&] { return passed == 1; }));
  // One waiter is through by now; this pause gives a wrongly woken second one time to show itself.
  SleepMs(50);
  EXPECT_EQ(passed, 1);
  // The first waiter used up its unit, so the count goes from 0 to 3; the two remaining waiters
  // take one each and 1 is left over.
  s.increase(3);
  for (auto& w : waiters) w.join();
  EXPECT_EQ(passed, 3);
  EXPECT_EQ(s.count(), 1);
}

TEST(SemaphoreTest, NegativeCountBlocksWaiters) {
  Semaphore s;
  // The count runs -1, 0, 1, and a waiter passes only when it is above zero, so two increases are
  // needed.
  s.increase(-1);
  std::atomic<bool> passed{false};
  std::thread w([&] {
    s.wait();
    passed = true;
  });
  s.increase(1);  // count 0: still blocked
  SleepMs(50);
  EXPECT_FALSE(passed);
  s.increase(1);
  w.join();
  EXPECT_TRUE(passed);
}

// --- ReadWriteLock ---

TEST(ReadWriteLockTest, ReadsNestAndLeaveRemovesTheReader) {
  ReadWriteLock rw;
  rw.enterRead();
  rw.enterRead();
  // readers() counts threads, not entries: the second enterRead deepens this thread's hold, and
  // the thread leaves the count only at its matching second leaveRead.
  EXPECT_EQ(rw.readers(), 1);
  rw.leaveRead();
  EXPECT_EQ(rw.readers(), 1);
  rw.leaveRead();
  EXPECT_EQ(rw.readers(), 0);
  rw.leaveRead();  // not reading: nothing changes
  EXPECT_EQ(rw.readers(), 0);
}

TEST(ReadWriteLockTest, ReaderUpgradingWaitsOnlyForOtherReaders) {
  ReadWriteLock rw;
  rw.enterRead();
  rw.enterWrite();  // only we read: no wait
  rw.leaveWrite();

  std::atomic<bool> other_reading{false}, other_left{false};
  std::thread other([&] {
    rw.enterRead();
    other_reading = true;
    SleepMs(100);
    // Set before leaveRead, so a writer that gets in while this is still false has overlapped the
    // other reader.
    other_left = true;
    rw.leaveRead();
  });
  ASSERT_TRUE(WaitUntil([&] { return other_reading.load(); }));
  // Our own read hold, taken at the top of the test, is still in place and must not block us; only
  // the other thread's hold may. It also outlasts both writes, hence the final leaveRead.
  rw.enterWrite();
  EXPECT_TRUE(other_left);
  rw.leaveWrite();
  rw.leaveRead();
  other.join();
}

TEST(ReadWriteLockTest, NestedReadPassesWhileWriterWaits) {
  ReadWriteLock rw;
  // The stages order the threads: 1 means the reader is in, 2 that the writer has had time to
  // queue, 3 that the nested read got through. If the nested read queued behind the writer, each
  // would wait for the other for good.
  std::atomic<int> stage{0};
  std::atomic<bool> wrote{false};
  std::thread reader([&] {
    rw.enterRead();
    stage = 1;
    while (stage < 2) SleepMs(1);
    rw.enterRead();  // writer is waiting now
    stage = 3;
    rw.leaveRead();
    rw.leaveRead();
  });
  ASSERT_TRUE(WaitUntil([&] { return stage == 1; }));
  std::thread writer([&] {
    rw.enterWrite();
    wrote = true;
    rw.leaveWrite();
  });
  SleepMs(30);
  stage = 2;
  EXPECT_TRUE(WaitUntil([&] { return stage == 3; }, 2000));
  reader.join();
  writer.join();
  EXPECT_TRUE(wrote);
}

TEST(ReadWriteLockTest, WriterKeepsNewReadersOut) {
  ReadWriteLock rw;
  rw.enterWrite();
  std::atomic<bool> read{false};
  std::thread reader([&] {
    rw.enterRead();
    read = true;
    rw.leaveRead();
  });
  SleepMs(50);
  EXPECT_FALSE(read);
  rw.leaveWrite();
  reader.join();
  EXPECT_TRUE(read);
}

TEST(ReadWriteLockTest, WritersExcludeEachOtherUnderLoad) {
  ReadWriteLock rw;
  int value = 0;  // guarded by rw
  std::atomic<bool> torn{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        rw.enterWrite();
        // The load and the store are separate steps, so two writers inside together would lose an
        // increment and the total would end below 8000.
        int v = value;
        value = v + 1;
        rw.leaveWrite();
        rw.enterRead();
        // Other threads may write between leaveWrite and enterRead, so value may be above v + 1
        // but never below it, since it only grows.
        if (value < v + 1) torn = true;
        rw.leaveRead();
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(value, 4 * 2000);
  EXPECT_FALSE(torn);
}

// --- Failure to make a system object ---

// --- ThreadSafeMemc ---

// Check-then-append is one operation only while the caller holds the lock
// across both steps; the lock is recursive, so helpers may take it again.
TEST(ThreadSafeMemcTest, OwnersCombineStepsUnderTheLock) {
  ThreadSafeMemc<int> list;
  auto add_once = [&](int v) {
    RecursiveLockGuard hold(list.lock());
    // Without the outer hold, two threads could both find v missing and both append it. The early
    // return releases the lock through the guard.
    if (list.has(v)) return;
    RecursiveLockGuard again(list.lock());
    list.add(v);
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++)
    threads.emplace_back([&] {
      for (int v = 0; v < 200; v++) add_once(v);
    });
  for (std::thread& t : threads) t.join();
  // An assertion that stops the test, because the values are used as indexes into a vector of 200
  // below. The threads are joined, so the loop can walk the list without the lock.
  ASSERT_EQ(list.elms(), 200);
  std::vector<int> seen(200, 0);
  for (int v : list) seen[size_t(v)]++;
  for (int v = 0; v < 200; v++) EXPECT_EQ(seen[size_t(v)], 1) << v;
  EXPECT_FALSE(list.lock().heldByCaller());
}

// gtest runs suites whose names end in DeathTest before the others, so the child process is
// started before the threaded tests. The patterns use (.|\n)* to let other text, line breaks
// included, stand between the parts that must appear in order.
TEST(ThreadObjectFailureDeathTest, NamesTheFailedCallAndItsPlace) {
  struct Case {
    ThreadFailure which;
    const char* message;
  };
  const Case cases[] = {
      {ThreadFailure::LockAttrType, "pthread_mutexattr_settype(.|\n)*Engine/Source/Misc/Thread(.|\n)*280"},
      {ThreadFailure::EventCond, "pthread_cond_init(.|\n)*Engine/Source/Misc/Thread(.|\n)*419"},
      {ThreadFailure::SemaphoreMutex, "pthread_mutex_init(.|\n)*Engine/Source/Misc/Thread(.|\n)*520"},
  };
  for (const Case& k : cases)
    EXPECT_EXIT(ThreadObjectFailure(k.which), ::testing::ExitedWithCode(255), k.message);
}
