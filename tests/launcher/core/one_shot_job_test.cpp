/*
 * Checks a holder that runs one job at a time on a thread and keeps the result until it is
 * collected. A job goes from start, through isDone, to take, which frees the holder; stop instead
 * asks the job to cancel and waits for it until a deadline. The jobs are lambdas that return at
 * once or loop on a flag, so a state can be held still while it is checked.
 */
#include "launcher/core/one_shot_job.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "launcher/core/job_results.h"

namespace ivn {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Gives up after five seconds without a verdict, so a caller that depends on the result checks
// isDone itself.
void waitDone(const OneShotJob<LaunchResult>& job) {
  Clock::time_point until = Clock::now() + 5s;
  while (!job.isDone() && Clock::now() < until) std::this_thread::sleep_for(1ms);
}

TEST(OneShotJob, ResultWaitsInHolderAndBlocksTheNextStartUntilTaken) {
  OneShotJob<LaunchResult> job;
  ASSERT_TRUE(job.start([](const std::atomic<bool>&) { return LaunchResult{true, false, "k"}; }));
  waitDone(job);
  ASSERT_TRUE(job.isDone());
  bool secondRan = false;
  EXPECT_FALSE(job.start([&](const std::atomic<bool>&) {
    secondRan = true;
    return LaunchResult{};
  }));
  LaunchResult result = job.take();
  EXPECT_TRUE(result.ok);
  EXPECT_FALSE(result.languageSaved);
  EXPECT_EQ(result.errorKey, "k");
  EXPECT_FALSE(job.running());
  EXPECT_TRUE(job.start([](const std::atomic<bool>&) { return LaunchResult{}; }));
  waitDone(job);
  job.take();
  // Checked last, after another job has gone through the holder, so a refused job that had merely
  // been queued would have had time to run.
  EXPECT_FALSE(secondRan);
}

TEST(OneShotJob, TakeWithoutAFinishedJobGivesTheDefaultAtOnce) {
  OneShotJob<SignInResult> empty;
  SignInResult none = empty.take();
  // The default status is 2 and the job below returns 0, which tells an early take from a real
  // result.
  EXPECT_EQ(none.status, 2);
  EXPECT_TRUE(none.errorKey.empty());

  OneShotJob<SignInResult> busy;
  std::atomic<bool> release{false};
  ASSERT_TRUE(busy.start([&](const std::atomic<bool>&) {
    while (!release) std::this_thread::sleep_for(1ms);
    return SignInResult{0, "", "", "", "", "", ""};
  }));
  Clock::time_point before = Clock::now();
  EXPECT_EQ(busy.take().status, 2);
  EXPECT_LT(Clock::now() - before, 1s);
  EXPECT_TRUE(busy.running());
  release = true;
  while (!busy.isDone()) std::this_thread::sleep_for(1ms);
  // The early take above did not use up the result of the running job.
  EXPECT_EQ(busy.take().status, 0);
}

TEST(OneShotJob, StopCancelsACooperativeJobAndTakesIt) {
  OneShotJob<LaunchResult> job;
  ASSERT_TRUE(job.start([](const std::atomic<bool>& cancel) {
    while (!cancel) std::this_thread::sleep_for(1ms);
    return LaunchResult{};
  }));
  EXPECT_TRUE(job.stop(Clock::now() + 3s));
  EXPECT_FALSE(job.running());
}

TEST(OneShotJob, StopGivesUpOnAJobThatIgnoresCancelAtTheDeadline) {
  static std::atomic<bool> release{false};  // outlives the given-up job
  OneShotJob<LaunchResult> job;
  ASSERT_TRUE(job.start([](const std::atomic<bool>&) {
    while (!release) std::this_thread::sleep_for(1ms);
    return LaunchResult{true, true, ""};
  }));
  Clock::time_point before = Clock::now();
  EXPECT_FALSE(job.stop(before + 100ms));
  EXPECT_GE(Clock::now() - before, 100ms);
  EXPECT_LT(Clock::now() - before, 2s);
  // Given up: the holder is free for a new job while the old thread runs on.
  EXPECT_FALSE(job.running());
  EXPECT_TRUE(job.start([](const std::atomic<bool>&) { return LaunchResult{}; }));
  // The old thread is still looping here, as release is set only afterwards, so the new job ends
  // independently of it.
  EXPECT_TRUE(job.stop(Clock::now() + 3s));
  release = true;
}

TEST(OneShotJob, StopOfAnEmptyHolderSucceeds) {
  OneShotJob<PreflightResult> job;
  // The deadline is already due, but with no job there is nothing to wait for.
  EXPECT_TRUE(job.stop(Clock::now()));
}

}  // namespace
}  // namespace ivn
