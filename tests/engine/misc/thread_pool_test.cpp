#include "engine/misc/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "engine/misc/cpu.h"
#include "thread_test_util.h"

using namespace OV;
using ov_test::SleepMs;
using ov_test::WaitUntil;

namespace {

// Sets the processor's thread count for one test.
struct CpuThreads {
  // The member initializer runs before the constructor body, so the old count is captured before
  // it is overwritten. Declared ahead of the pool in a test, the guard is destroyed after it, and
  // the old count returns once the pool is gone.
  int32_t saved = CPU.threads;
  explicit CpuThreads(int32_t n) { CPU.threads = n; }
  ~CpuThreads() { CPU.threads = saved; }
};

// A call that blocks its worker until released, so tests can queue behind it.
struct Gate {
  // The worker writes entered and finished, and the test writes open. They are atomic because each
  // side polls or checks what the other thread wrote.
  std::atomic<bool> entered{false}, open{false}, finished{false};
};
void HoldGate(void* data, void*, int) {
  auto* g = static_cast<Gate*>(data);
  // Set before the wait loop, so a test that sees it knows the call has left the queue and its
  // worker is busy.
  g->entered = true;
  while (!g->open) SleepMs(1);
  g->finished = true;
}

struct RunLog {
  std::mutex lock;
  std::vector<intptr_t> order;
  std::vector<int> thread_indexes;
  std::vector<std::thread::id> thread_ids;
};
void Record(void* data, void* user, int thread_index) {
  auto* log = static_cast<RunLog*>(user);
  std::lock_guard<std::mutex> hold(log->lock);
  log->order.push_back(reinterpret_cast<intptr_t>(data));
  log->thread_indexes.push_back(thread_index);
  log->thread_ids.push_back(std::this_thread::get_id());
}

// Packs a small number into the data pointer. Nothing dereferences it; Record turns it back into
// the number, so calls can be told apart in the log.
void* Tag(intptr_t n) { return reinterpret_cast<void*>(n); }

}  // namespace

// --- Pools without workers ---

TEST(ThreadsInline, PoolWithoutWorkersRunsCallsOnTheCaller) {
  struct Case {
    int cpu_threads, requested;
  };
  constexpr Case cases[] = {{8, 0}, {1, 0}, {8, -3}};
  for (const Case& k : cases) {
    CpuThreads cpu(k.cpu_threads);
    Threads pool;
    pool.create(false, k.requested);
    EXPECT_TRUE(pool.created());
    EXPECT_EQ(pool.workers(), 0);
    RunLog log;
    pool.enqueue(Tag(7), Record, &log);
    ASSERT_EQ(log.order.size(), 1u);  // ran before enqueue returned
    EXPECT_EQ(log.thread_indexes[0], 0);
    EXPECT_EQ(log.thread_ids[0], std::this_thread::get_id());
    EXPECT_EQ(pool.queued(), 0);
  }
}

TEST(ThreadsInline, WorkerCountIsLimitedToTheProcessorThreads) {
  CpuThreads cpu(2);
  Threads pool;
  // Six workers are requested with two processor threads, so only two are made.
  pool.create(false, 6);
  EXPECT_EQ(pool.workers(), 2);
}

TEST(ThreadsInline, SmallRunsRunInOrderOnTheCallerWithIndexZero) {
  CpuThreads cpu(8);
  Threads pool;
  pool.create(false, 4);
  struct Case {
    int count, max_threads;
    bool caller_helps;
  };
  constexpr Case cases[] = {{1, -1, true}, {5, 1, false}, {5, 1, true}, {5, 0, true}};
  for (const Case& k : cases) {
    RunLog log;
    pool.processIndexes(
        k.count, [](int i, void* user, int ti) { Record(Tag(i), user, ti); }, &log, k.max_threads, k.caller_helps);
    ASSERT_EQ(int(log.order.size()), k.count);
    for (int i = 0; i < k.count; ++i) {
      EXPECT_EQ(log.order[size_t(i)], i);
      EXPECT_EQ(log.thread_indexes[size_t(i)], 0);
      EXPECT_EQ(log.thread_ids[size_t(i)], std::this_thread::get_id());
    }
  }
}

// --- Workers ---

TEST(ThreadsWorkers, WorkersAreNamedWithTheirSlotIndex) {
  CpuThreads cpu(8);
  Threads pool;
  pool.create(false, 3, 0, "OV.Image #");
  // Polls because a new worker's name may appear in the system's list only after create has
  // returned.
  for (const char* name : {"OV.Image #0", "OV.Image #1", "OV.Image #2"})
    EXPECT_TRUE(WaitUntil([&] { return ov_test::CountThreadsNamed(name) == 1; })) << name;
  // Slots count from 0, so three workers end at #2. The loop has already seen all three, which
  // makes a missing #3 meaningful.
  EXPECT_EQ(ov_test::CountThreadsNamed("OV.Image #3"), 0);
  pool.del();
  EXPECT_TRUE(WaitUntil([] { return ov_test::CountThreadsNamed("OV.Image #0") == 0; }));
}

TEST(ThreadsWorkers, EmptyNameLeavesWorkersUnnamed) {
  CpuThreads cpu(8);
  // An unnamed thread keeps the name it inherited from the thread that made it.
  const std::string inherited = ov_test::CurrentThreadName();
  Threads pool;
  pool.create(false, 2, 0, "");
  struct Names {
    std::mutex lock;
    std::vector<std::string> seen;
    std::atomic<int> arrived{0};
  } names;
  // Both calls wait for each other, so they run on the two workers at once.
  Threads::CallFunc note = [](void* data, void*, int) {
    auto* n = static_cast<Names*>(data);
    {
      // The inner scope frees the lock before the wait below. Holding it there would keep the
      // other worker from storing its name, and arrived could not reach 2 in time.
      std::lock_guard<std::mutex> hold(n->lock);
      n->seen.push_back(ov_test::CurrentThreadName());
    }
    n->arrived++;
    // Keeps this worker occupied until the other call has started, so one worker cannot serve
    // both. The wait has a time limit, so a missing second worker makes it slow but not endless.
    WaitUntil([&] { return n->arrived >= 2; });
  };
  pool.enqueue(&names, note);
  pool.enqueue(&names, note);
  pool.waitIdle();
  ASSERT_EQ(names.seen.size(), 2u);
  for (const std::string& n : names.seen) EXPECT_EQ(n, inherited);
}

// --- Queue order ---

TEST(ThreadsQueue, UnorderedPoolRunsNewestFirstOrderedPoolOldestFirst) {
  CpuThreads cpu(8);
  for (bool ordered : {false, true}) {
    SCOPED_TRACE(ordered ? "ordered" : "unordered");
    Threads pool;
    pool.create(ordered, 1);
    Gate gate;
    pool.enqueue(&gate, HoldGate);
    ASSERT_TRUE(WaitUntil([&] { return gate.entered.load(); }));
    RunLog log;
    for (intptr_t call : {1, 2, 3}) pool.enqueue(Tag(call), Record, &log);
    EXPECT_EQ(pool.queued(), 4);  // three waiting, one running
    gate.open = true;
    pool.waitIdle();
    std::vector<intptr_t> expected = ordered ? std::vector<intptr_t>{1, 2, 3} : std::vector<intptr_t>{3, 2, 1};
    EXPECT_EQ(log.order, expected);
    EXPECT_EQ(pool.queued(), 0);
  }
}

TEST(ThreadsQueue, OrderedPoolStaysFirstInFirstOutAcrossManyCalls) {
  CpuThreads cpu(8);
  Threads pool;
  pool.create(true, 1);
  RunLog log;
  constexpr int N = 5000;  // well past the point where the taken prefix is dropped
  for (intptr_t i = 0; i < N; ++i) pool.enqueue(Tag(i), Record, &log);
  pool.waitIdle();
  ASSERT_EQ(int(log.order.size()), N);
  for (int i = 0; i < N; ++i) ASSERT_EQ(log.order[size_t(i)], i);
}

TEST(ThreadsQueue, CancelRemovesOnlyFullMatchesThatWereNotTaken) {
  CpuThreads cpu(8);
  for (bool ordered : {false, true}) {
    SCOPED_TRACE(ordered ? "ordered" : "unordered");
    Threads pool;
    pool.create(ordered, 1);
    Gate gate;
    pool.enqueue(&gate, HoldGate);
    ASSERT_TRUE(WaitUntil([&] { return gate.entered.load(); }));
    RunLog log, other_log;
    pool.enqueue(Tag(1), Record, &log);
    pool.enqueue(Tag(2), Record, &log);
    pool.enqueue(Tag(1), Record, &log);
    pool.enqueue(Tag(1), Record, &other_log);  // same data and function, other user
    EXPECT_EQ(pool.cancelQueued(Tag(1), Record, &log), 2);
    EXPECT_EQ(pool.cancelQueued(&gate, HoldGate, nullptr), 0);  // running: untouched
    gate.open = true;
    pool.waitIdle();
    EXPECT_EQ(log.order, std::vector<intptr_t>{2});
    EXPECT_EQ(other_log.order, std::vector<intptr_t>{1});
  }
}

TEST(ThreadsQueue, WaitForARunningCallReturnsAfterItFinished) {
  CpuThreads cpu(8);
  Threads pool;
  pool.create(false, 2);
  Gate gate;
  pool.enqueue(&gate, HoldGate);
  ASSERT_TRUE(WaitUntil([&] { return gate.entered.load(); }));
  // Opens the gate late, so that waitFor normally meets a call that is still running. A return
  // before the call ended would find finished still false.
  std::thread opener([&] {
    SleepMs(50);
    gate.open = true;
  });
  pool.waitFor(&gate, HoldGate, nullptr);
  EXPECT_TRUE(gate.finished);
  opener.join();
}

TEST(ThreadsQueue, CancelWakesWaitersOfTheCancelledCall) {
  CpuThreads cpu(8);
  Threads pool;
  pool.create(false, 1);
  Gate gate;
  pool.enqueue(&gate, HoldGate);
  ASSERT_TRUE(WaitUntil([&] { return gate.entered.load(); }));
  RunLog log;
  pool.enqueue(Tag(5), Record, &log);
  std::atomic<bool> waited{false};
  std::thread waiter([&] {
    pool.waitFor(Tag(5), Record, &log);
    waited = true;
  });
  SleepMs(30);
  EXPECT_FALSE(waited);
  EXPECT_EQ(pool.cancelQueued(Tag(5), Record, &log), 1);
  EXPECT_TRUE(WaitUntil([&] { return waited.load(); }, 2000));
  gate.open = true;
  waiter.join();
  EXPECT_TRUE(log.order.empty());
}

TEST(ThreadsQueue, WaitAllRunsQueuedCallsOnTheCallerWithTheWorkerCount) {
  CpuThreads cpu(8);
  Threads pool;
  pool.create(true, 2);
  Gate g1, g2;
  pool.enqueue(&g1, HoldGate);
  pool.enqueue(&g2, HoldGate);
  ASSERT_TRUE(WaitUntil([&] { return g1.entered && g2.entered; }));
  RunLog log;
  for (intptr_t i = 0; i < 3; ++i) pool.enqueue(Tag(i), Record, &log);
  std::thread opener([&] {
    SleepMs(50);
    g1.open = g2.open = true;
  });
  pool.waitAll();
  opener.join();
  EXPECT_TRUE(g1.finished && g2.finished);
  ASSERT_EQ(log.order.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(log.thread_indexes[i], 2);
    EXPECT_EQ(log.thread_ids[i], std::this_thread::get_id());
  }
}

TEST(ThreadsQueue, DelDropsQueuedCallsAndWaitsForRunningOnes) {
  CpuThreads cpu(8);
  Threads pool;
  pool.create(false, 1);
  Gate gate;
  pool.enqueue(&gate, HoldGate);
  ASSERT_TRUE(WaitUntil([&] { return gate.entered.load(); }));
  RunLog log;
  for (intptr_t i = 0; i < 5; ++i) pool.enqueue(Tag(i), Record, &log);
  std::thread opener([&] {
    SleepMs(50);
    gate.open = true;
  });
  pool.del();
  EXPECT_TRUE(gate.finished);
  EXPECT_TRUE(log.order.empty());
  EXPECT_FALSE(pool.created());
  EXPECT_EQ(pool.workers(), 0);
  opener.join();
}

TEST(ThreadsQueue, CallsMayQueueFurtherCalls) {
  CpuThreads cpu(8);
  Threads pool;
  pool.create(false, 3);
  // Static, so the lambdas can reach it without a capture. It is reset next because its value
  // outlives one execution of the test.
  static std::atomic<int> runs;
  runs = 0;
  // Each parent queues one child on the same pool from inside a worker.
  Threads::CallFunc child = [](void*, void*, int) { runs++; };
  static Threads::CallFunc child_func;
  child_func = child;
  Threads::CallFunc parent = [](void*, void* user, int) {
    runs++;
    // The child is queued before its parent returns, so the pool is never idle between the two and
    // waitIdle covers the children as well.
    static_cast<Threads*>(user)->enqueue(nullptr, child_func, nullptr);
  };
  for (int i = 0; i < 50; ++i) pool.enqueue(nullptr, parent, &pool);
  pool.waitIdle();
  // 50 parents plus one child each.
  EXPECT_EQ(runs, 100);
}

// --- Parallel runs ---

TEST(ThreadsParallel, EveryItemRunsExactlyOnceOverManyRuns) {
  CpuThreads cpu(8);
  Threads pool;
  pool.create(false, 4);
  constexpr int N = 1000;
  // Sized once and never grown, because atomics can be neither copied nor moved. The counters are
  // cleared between runs instead.
  std::vector<std::atomic<int>> hits(N);
  // Repeats to give races a chance, switching the caller's help on for even runs and off for odd
  // ones. A worker still busy with an earlier run would disturb the freshly cleared counters.
  for (int run = 0; run < 200; ++run) {
    for (auto& h : hits) h = 0;
    pool.processIndexes(N, [](int i, void* user, int) { (*static_cast<std::vector<std::atomic<int>>*>(user))[size_t(i)]++; },
                        &hits, -1, run % 2 == 0);
    for (int i = 0; i < N; ++i) ASSERT_EQ(hits[size_t(i)], 1) << "run " << run << " item " << i;
  }
}

TEST(ThreadsParallel, ParticipantsAndThreadIndexes) {
  CpuThreads cpu(8);
  Threads pool;
  pool.create(false, 4);
  for (bool helps : {true, false}) {
    SCOPED_TRACE(helps ? "caller helps" : "caller does not help");
    RunLog log;
    pool.processIndexes(
        100, [](int i, void* user, int ti) {
          SleepMs(1);  // long enough for every participant to take items
          Record(Tag(i), user, ti);
        },
        &log, -1, helps);
    ASSERT_EQ(log.order.size(), 100u);
    std::set<int> indexes(log.thread_indexes.begin(), log.thread_indexes.end());
    EXPECT_LE(*indexes.rbegin(), helps ? 4 : 3);
    for (size_t i = 0; i < log.order.size(); ++i) {
      bool on_caller = log.thread_ids[i] == std::this_thread::get_id();
      EXPECT_EQ(on_caller, log.thread_indexes[i] == 4) << "item " << log.order[i];
    }
    if (helps) {
      EXPECT_TRUE(indexes.count(4));
    }
    EXPECT_GE(indexes.size(), 2u);
  }
}

TEST(ThreadsParallel, MaxThreadsLimitsTheParticipants) {
  CpuThreads cpu(8);
  Threads pool;
  pool.create(false, 4);
  // Workers that have not gone idle yet take items without a wake-up; once
  // idle, only as many wake as the run may use.
  SleepMs(50);
  RunLog log;
  pool.processIndexes(
      60, [](int i, void* user, int ti) {
        SleepMs(1);
        Record(Tag(i), user, ti);
      },
      &log, 2, false);
  std::set<std::thread::id> threads(log.thread_ids.begin(), log.thread_ids.end());
  EXPECT_LE(threads.size(), 2u);
  EXPECT_EQ(log.order.size(), 60u);
}

TEST(ThreadsParallel, ProcessDataPassesElementAddressesOrStoredPointers) {
  CpuThreads cpu(8);
  Threads pool;
  pool.create(false, 3);
  struct Item {
    int value;
    int doubled;
    // Makes the elements much larger than the fields in use, so a wrong step between elements
    // would land in padding or in another item.
    char pad[24];
  };
  std::vector<Item> items(500);
  for (int i = 0; i < 500; ++i) items[size_t(i)].value = i;
  // With the element size as the step, the callback gets the address of each item inside the
  // array.
  pool.processData(items.data(), 500, int(sizeof(Item)), [](void* elm, void*, int) {
    auto* it = static_cast<Item*>(elm);
    it->doubled = it->value * 2;
  });
  for (int i = 0; i < 500; ++i) ASSERT_EQ(items[size_t(i)].doubled, 2 * i);

  std::vector<Item*> pointers;
  for (auto& it : items) pointers.push_back(&it);
  // The final true says that the array holds pointers, so elm is the stored Item pointer and not
  // the address of its slot. Casting the slot address would write over the pointer array.
  pool.processData(pointers.data(), 500, int(sizeof(Item*)), [](void* elm, void*, int) {
    static_cast<Item*>(elm)->doubled = -1;
  }, nullptr, -1, true, true);
  for (int i = 0; i < 500; ++i) ASSERT_EQ(items[size_t(i)].doubled, -1);
}

TEST(ThreadsParallel, ConcurrentRunsOnOneLockedPoolDoNotMix) {
  CpuThreads cpu(8);
  Threads pool;
  pool.create(false, 4);
  struct Sum {
    std::atomic<int64_t> total{0};
  };
  // Each thread makes 50 runs into its own Sum, so an item handed to the wrong run would raise one
  // total and lower the other.
  auto runner = [&](Sum* sum) {
    for (int r = 0; r < 50; ++r)
      pool.processIndexes(200, [](int i, void* user, int) { static_cast<Sum*>(user)->total += i; }, sum);
  };
  Sum a, b;
  std::thread ta(runner, &a), tb(runner, &b);
  ta.join();
  tb.join();
  // Items 0 to 199 add up to 19900, and 50 runs make 995000.
  const int64_t expected = 50 * (199 * 200 / 2);
  EXPECT_EQ(a.total, expected);
  EXPECT_EQ(b.total, expected);
}

// A run held open by its items until released: the pool stays locked by its
// caller's thread meanwhile.
struct HeldRun {
  Gate gate;
  std::atomic<int64_t> total{0};
  // Static, so it can be passed like a plain function, with the run itself in user. Each item
  // waits at the gate, so the first items taken hold their threads until release.
  static void Item(int i, void* user, int) {
    auto* run = static_cast<HeldRun*>(user);
    run->gate.entered = true;
    while (!run->gate.open) SleepMs(1);
    run->total += i;
  }
};

TEST(ThreadsParallel, ARunMetWhileAnotherThreadsRunHoldsThePoolRunsOnItsCaller) {
  CpuThreads cpu(8);
  Threads pool;
  pool.create(false, 4);
  HeldRun held;
  std::thread holder([&] { pool.processIndexes(40, &HeldRun::Item, &held); });
  struct Release {  // on every way out
    HeldRun& held;
    std::thread& holder;
    ~Release() {
      held.gate.open = true;
      if (holder.joinable()) holder.join();
    }
  } release{held, holder};
  ASSERT_TRUE(WaitUntil([&] { return held.gate.entered.load(); }));

  struct Case {
    const char* name;
    int count;
    bool caller_helps;
  };
  const Case cases[] = {{"caller helps", 300, true}, {"caller does not help", 300, false}, {"two items", 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunLog log;
    std::atomic<bool> done{false};
    std::thread other([&] {
      pool.processIndexes(c.count, [](int i, void* user, int ti) { Record(Tag(i), user, ti); }, &log, -1,
                          c.caller_helps);
      done = true;
    });
    // Waiting for the held run would never end while its gate is shut.
    const bool finished = WaitUntil([&] { return done.load(); });
    if (!finished) held.gate.open = true;
    other.join();
    ASSERT_TRUE(finished) << "the run waited for the other thread's run";
    ASSERT_EQ(log.order.size(), size_t(c.count));
    for (int i = 0; i < c.count; ++i) {
      EXPECT_EQ(log.order[size_t(i)], i) << "inline runs go in order";
      EXPECT_EQ(log.thread_indexes[size_t(i)], 0);
    }
    std::set<std::thread::id> threads(log.thread_ids.begin(), log.thread_ids.end());
    EXPECT_EQ(threads.size(), 1u) << "no item ran on the busy workers";
  }
  EXPECT_FALSE(held.gate.finished.load());

  held.gate.open = true;
  holder.join();
  EXPECT_EQ(held.total, 39 * 40 / 2);
  // The pool is free again: the next run shares its workers.
  RunLog log;
  pool.processIndexes(
      100, [](int i, void* user, int ti) {
        SleepMs(1);
        Record(Tag(i), user, ti);
      },
      &log);
  std::set<std::thread::id> threads(log.thread_ids.begin(), log.thread_ids.end());
  EXPECT_EQ(log.order.size(), 100u);
  EXPECT_GE(threads.size(), 2u);
}

TEST(ThreadsLife, CreateOnceFromTwoThreadsCreatesOnePool) {
  CpuThreads cpu(8);
  for (int round = 0; round < 20; ++round) {
    Threads pool;
    std::thread a([&] { pool.createOnce(false, 3, 0, "Once #"); });
    std::thread b([&] { pool.createOnce(false, 3, 0, "Once #"); });
    a.join();
    b.join();
    EXPECT_TRUE(pool.created());
    EXPECT_EQ(pool.workers(), 3);
    RunLog log;
    pool.enqueue(Tag(1), Record, &log);
    pool.waitIdle();
    EXPECT_EQ(log.order.size(), 1u);
  }
}

TEST(ThreadsLife, PoolCanBeCreatedAgainAfterDel) {
  CpuThreads cpu(8);
  Threads pool;
  pool.create(true, 2);
  pool.del();
  pool.create(false, 3);
  EXPECT_EQ(pool.workers(), 3);
  EXPECT_FALSE(pool.ordered());
  RunLog log;
  pool.enqueue(Tag(9), Record, &log);
  pool.waitIdle();
  EXPECT_EQ(log.order, std::vector<intptr_t>{9});
}
