// Deferred calls: order, calls queued while others run, removal and queuing
// from other threads.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/misc/callbacks.h"

using namespace OV;

namespace {

// Log of the calls that ran, one piece per call; each test using it clears it first.
std::string order;
// Lets QueuesAnother reach the queue that is running it, so a test must set it before queuing that
// call.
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
  // Null functions are accepted and leave no trace in the order.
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
  // Separate arrays give separate addresses, and removal is checked against those user pointers.
  char a[] = "a", b[] = "b";
  c.add(Tag, a);
  c.add(Tag, b);
  c.add(Tag, a);
  c.remove(Tag, a);
  // A null function is no wildcard: the call with b stays and runs.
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
  // Static, so the lambda without captures can reach them.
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
  // The cap ends the loop if a call is lost, so the test fails on the count of 8 * 500 instead of
  // hanging.
  while (runs < 4000 && updates < 100000) {
    c.update();
    ++updates;
  }
  for (std::thread& t : threads) t.join();
  // After the join no more calls can arrive, so this update runs whatever the loop left behind.
  c.update();
  EXPECT_EQ(runs.load(), 4000);
  EXPECT_EQ(ran_on, std::this_thread::get_id()) << "the calls run on the updating thread";
}

TEST(Callbacks, RemoveUserDropsQueuedCallsAndOnesNotYetRunInTheRunningList) {
  // Static for the sake of the lambda below, which captures nothing and so converts to a plain
  // function pointer.
  static Callbacks c;
  static char a[] = "a", b[] = "b";
  order.clear();
  // The first call frees "b" while the list runs: its later call must not run.
  c.add([](void*) { order += "1"; c.removeUser(b); }, nullptr);
  c.add(Tag, b);
  c.add(Tag, a);
  c.update();
  EXPECT_EQ(order, "1a");
  c.add(Tag, a);
  c.add(Tag, b);
  c.removeUser(a);
  EXPECT_EQ(c.queued(), 1);
  c.update();
  EXPECT_EQ(order, "1ab");
  c.add(Plain);
  // Deletion has to drop the plain call that is still queued.
  c.del();
  EXPECT_TRUE(c.empty());
}

}  // namespace
