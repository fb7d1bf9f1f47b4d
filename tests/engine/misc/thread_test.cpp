#include "engine/misc/thread.h"

#include <gtest/gtest.h>

#include <atomic>

#include "thread_test_util.h"

using namespace OV;
using ov_test::SleepMs;

namespace {

struct Counter {
  std::atomic<int> calls{0};
  std::atomic<bool> release{false};
  std::atomic<bool> body_ended{false};
};

bool CountOnce(Thread& t) {
  static_cast<Counter*>(t.user())->calls++;
  return false;
}

bool CountForever(Thread& t) {
  static_cast<Counter*>(t.user())->calls++;
  SleepMs(1);
  return true;
}

// Holds the thread until released, then ends.
bool BlockUntilReleased(Thread& t) {
  auto* c = static_cast<Counter*>(t.user());
  c->calls++;
  while (!c->release) SleepMs(1);
  return false;
}

// A long call that ignores stop requests until it is done.
bool SlowBody(Thread& t) {
  auto* c = static_cast<Counter*>(t.user());
  SleepMs(200);
  c->body_ended = true;
  return false;
}

}  // namespace

TEST(ThreadLife, NullBodyStartsNothing) {
  Thread t;
  // A null body counts as success, yet there is no thread afterwards and a wait succeeds at once.
  EXPECT_TRUE(t.create(nullptr));
  EXPECT_FALSE(t.created());
  EXPECT_FALSE(t.running());
  EXPECT_TRUE(t.wait(0));
}

TEST(ThreadLife, BodyReturningFalseEndsThread) {
  Counter c;
  Thread t;
  ASSERT_TRUE(t.create(CountOnce, &c));
  EXPECT_TRUE(t.wait(-1));
  // wait can return just before running is cleared, so this polls instead of checking once.
  EXPECT_TRUE(ov_test::WaitUntil([&] { return !t.running(); }));
  EXPECT_EQ(c.calls, 1);
  EXPECT_TRUE(t.created());  // the handle stays until del
  t.del();
  EXPECT_FALSE(t.created());
}

TEST(ThreadLife, WaitZeroOnRunningThreadFails) {
  Counter c;
  Thread t;
  ASSERT_TRUE(t.create(BlockUntilReleased, &c));
  // Zero only asks whether the thread has ended, and 20 gives up after a short wait. Neither may
  // succeed while the body is blocked.
  EXPECT_FALSE(t.wait(0));
  EXPECT_FALSE(t.wait(20));
  c.release = true;
  EXPECT_TRUE(t.wait(-1));
}

TEST(ThreadLife, DelWithZeroWaitReturnsOnlyAfterBodyEnded) {
  Counter c;
  Thread t;
  ASSERT_TRUE(t.create(SlowBody, &c));
  // Lets the body begin its 200 ms sleep, so that del finds it in the middle of a call.
  SleepMs(20);
  t.del(0);
  EXPECT_TRUE(c.body_ended);
  EXPECT_FALSE(t.running());
}

// A thread-local object's destructor runs after the body, as the thread
// exits: del returns only once it has run.
std::atomic<bool> LocalMade{false}, LocalDestroyed{false};
struct SlowLocal {
  ~SlowLocal() {
    SleepMs(100);
    LocalDestroyed = true;
  }
};

bool MakeSlowLocal(Thread&) {
  thread_local SlowLocal local;
  (void)local;
  LocalMade = true;
  return false;
}

TEST(ThreadLife, DelReturnsAfterTheThreadLocalObjectsAreDestroyed) {
  for (bool ended_first : {false, true}) {
    SCOPED_TRACE(ended_first ? "the body ended before del" : "del while the body ends");
    LocalMade = LocalDestroyed = false;
    Thread t;
    ASSERT_TRUE(t.create(MakeSlowLocal));
    ASSERT_TRUE(ov_test::WaitUntil([&] { return LocalMade.load(); }));
    if (ended_first) {
      ASSERT_TRUE(ov_test::WaitUntil([&] { return !t.running(); }));
    }
    t.del();
    EXPECT_TRUE(LocalDestroyed);
  }
}

TEST(ThreadLife, StopEndsALoopingBody) {
  Counter c;
  Thread t;
  ASSERT_TRUE(t.create(CountForever, &c));
  // More than two calls prove that the body is looping before the stop is requested.
  ASSERT_TRUE(ov_test::WaitUntil([&] { return c.calls > 2; }));
  t.stop();
  EXPECT_TRUE(t.wait(-1));
  int calls = c.calls;
  // A thread that was still looping would add several calls in this time.
  SleepMs(20);
  EXPECT_EQ(c.calls, calls);
}

TEST(ThreadLife, PausedThreadEndsWithoutCallingBody) {
  for (bool use_del : {false, true}) {
    SCOPED_TRACE(use_del ? "del" : "stop");
    Counter c;
    Thread t;
    // A paused thread exists and counts as running, but must not reach its body, whichever way it
    // is ended.
    ASSERT_TRUE(t.create(CountForever, &c, 0, /*paused=*/true));
    SleepMs(30);
    EXPECT_EQ(c.calls, 0);
    EXPECT_TRUE(t.running());
    if (use_del) {
      t.del();
    } else {
      t.stop();
      EXPECT_TRUE(t.wait(2000));
      // finished is signalled just before running is cleared
      EXPECT_TRUE(ov_test::WaitUntil([&] { return !t.running(); }));
    }
    EXPECT_FALSE(t.running());
    EXPECT_EQ(c.calls, 0);
  }
}

TEST(ThreadLife, CanBeCreatedAgainAfterRelease) {
  Counter c;
  Thread t;
  ASSERT_TRUE(t.create(CountOnce, &c));
  t.wait(-1);
  t.del();
  ASSERT_TRUE(t.create(CountOnce, &c));
  t.wait(-1);
  t.del();
  EXPECT_EQ(c.calls, 2);
}

TEST(ThreadLife, CreatingWhileRunningWaitsForTheOldBody) {
  Counter first, second;
  Thread t;
  ASSERT_TRUE(t.create(SlowBody, &first));
  SleepMs(20);  // the body must have started: a stop before the first call skips it
  // create on a running thread first ends the old one. By the time it returns, the slow body has
  // finished and cannot overlap the new one.
  ASSERT_TRUE(t.create(CountOnce, &second));
  EXPECT_TRUE(first.body_ended);
  t.wait(-1);
  EXPECT_EQ(second.calls, 1);
}

TEST(ThreadLife, PriorityIsClampedAndRecorded) {
  struct Case {
    int requested;
    int8_t recorded;
  };
  // Priorities are limited to -3 to 3, so 10 is recorded as 3 and -100 as -3.
  constexpr Case cases[] = {{0, 0}, {3, 3}, {10, 3}, {-3, -3}, {-100, -3}};
  for (const Case& k : cases) {
    Counter c;
    Thread t;
    ASSERT_TRUE(t.create(BlockUntilReleased, &c, k.requested));
    EXPECT_EQ(t.priority(), k.recorded) << k.requested;
    c.release = true;
  }
}

TEST(ThreadLife, NameIsVisibleToTheSystemAndCutTo15Bytes) {
  Counter c;
  Thread a, b;
  ASSERT_TRUE(a.create(BlockUntilReleased, &c, 0, false, "OV.StreamLoad"));
  ASSERT_TRUE(b.create(BlockUntilReleased, &c, 0, false, "OV.AVeryLongThreadName"));
  // Both bodies must be running before names are counted, and they stay blocked so that the
  // threads remain listed.
  ASSERT_TRUE(ov_test::WaitUntil([&] { return c.calls == 2; }));
  EXPECT_TRUE(ov_test::WaitUntil([] { return ov_test::CountThreadsNamed("OV.StreamLoad") == 1; }));
  // Linux keeps 15 bytes of a thread name plus the terminator, which cuts this one after "Thr".
  EXPECT_TRUE(ov_test::WaitUntil([] { return ov_test::CountThreadsNamed("OV.AVeryLongThr") == 1; }));
  c.release = true;
}
