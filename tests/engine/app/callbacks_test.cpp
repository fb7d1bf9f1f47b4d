// Deferred calls: order, calls queued while others run, removal and queuing
// from other threads.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/app/callbacks.h"
#include "engine/app/timed_calls.h"
#include "engine/misc/time.h"

using namespace OV;

namespace {

// Exercises the deferred call queues and the timed calls by letting each callback leave a trace, a
// letter in a shared string or an increment of a counter, and comparing the trace after every
// update. The string and the queue pointer are globals because the callbacks are plain functions,
// so each test that uses them resets them first.
std::string order;
ThreadSafeCallbacks* list = nullptr;

void Tag(void* user) { order += static_cast<const char*>(user); }
void Plain() { order += "p"; }
void QueuesAnother(void*) {
  order += "q";
  list->add(Tag, const_cast<char*>("n"));
}

TEST(Callbacks, PlainCallsRunBeforeUserCallsEachInOrder) {
  ThreadSafeCallbacks c;
  order.clear();
  c.add(Tag, const_cast<char*>("1"));
  c.add(Plain);
  c.add(Tag, const_cast<char*>("2"));
  // Null functions are accepted and leave no trace: the result is still "p12".
  c.add(nullptr, nullptr);
  c.add(static_cast<Callback>(nullptr));
  c.update();
  EXPECT_EQ(order, "p12");
  c.update();
  EXPECT_EQ(order, "p12") << "each call runs once";
}

TEST(Callbacks, CallQueuedByACallRunsInTheNextUpdate) {
  ThreadSafeCallbacks c;
  list = &c;
  order.clear();
  c.add(QueuesAnother, nullptr);
  c.update();
  EXPECT_EQ(order, "q");
  c.update();
  EXPECT_EQ(order, "qn");
}

TEST(Callbacks, RemoveTakesEveryMatchingCall) {
  ThreadSafeCallbacks c;
  order.clear();
  char a[] = "a", b[] = "b";
  c.add(Tag, a);
  c.add(Tag, b);
  c.add(Tag, a);
  c.remove(Tag, a);
  // A null function is no wildcard: b's call survives although its user pointer matches.
  c.remove(nullptr, b);
  c.update();
  EXPECT_EQ(order, "b");
}

TEST(Callbacks, PlainListKeepsItsOwnQueue) {
  Callbacks c;
  order.clear();
  c.add(Plain);
  c.add(Tag, const_cast<char*>("x"));
  EXPECT_FALSE(c.empty());
  c.update();
  EXPECT_EQ(order, "px");
  EXPECT_TRUE(c.empty());
}

TEST(Callbacks, EveryCallFromOtherThreadsArrives) {
  ThreadSafeCallbacks c;
  // The queued lambda captures nothing, so what it writes must be static; the count is reset in
  // case the test repeats.
  static std::atomic<int> runs{0};
  static std::thread::id ran_on;
  runs = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&c] {
      for (int i = 0; i < 500; ++i)
        c.add([](void*) {
          ++runs;
          ran_on = std::this_thread::get_id();
        }, nullptr);
    });
  int updates = 0;
  // 8 threads queue 500 calls each, 4000 in all; the cap on updates ends the loop if one gets
  // lost.
  while (runs < 4000 && updates < 100000) {
    c.update();
    ++updates;
  }
  for (std::thread& t : threads) t.join();
  // With all producers joined, this runs whatever is still queued.
  c.update();
  EXPECT_EQ(runs.load(), 4000);
  EXPECT_EQ(ran_on, std::this_thread::get_id()) << "the calls run on the updating thread";
}

TEST(TimedCalls, DueCallsClearTheirHandleAndRunOnce) {
  static int fired = 0;
  fired = 0;
  int32_t handle_due = 1, handle_later = 1;
  TimedCalls.calls.clear();
  TimedCalls.next_check = 0;
  TimedCalls.period = 0;
  float now = float(Time.running_time);
  // Adds 1 if the handle is already 0 when the call runs, but 2 if it still holds 1.
  TimedCalls.calls.New() = {&handle_due, [](int32_t* h) { fired += 1 + *h; }, now - 1};
  TimedCalls.calls.New() = {&handle_later, [](int32_t*) { fired += 100; }, now + 1000};
  UpdateTimedCalls();
  EXPECT_EQ(fired, 1) << "the handle is cleared before the call";
  EXPECT_EQ(handle_due, 0);
  EXPECT_EQ(handle_later, 1);
  EXPECT_EQ(TimedCalls.calls.elms(), 1);
  UpdateTimedCalls();
  EXPECT_EQ(fired, 1);
  TimedCalls.calls.clear();
}

}  // namespace
