/*
 * Exercises a background job queue that runs on one thread, and the function that picks the
 * launcher's data root from the environment. The jobs are lambdas that change captured counters or
 * a vector, and the test reads the results once stop or a wait has confirmed that they ran. Where
 * a job has to stay busy, it waits on a shared future until the test sets the matching promise, so
 * the test decides when the queue moves on.
 */
#include "launcher/core/settings_writer.h"

#include "launcher/core/mac_layout.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "engine/base/env.h"

namespace ivn {
namespace {
using settings::SettingsWriter;

using namespace std::chrono_literals;

TEST(SettingsWriter, ThreadStartsWithTheFirstPostOnly) {
  SettingsWriter writer;
  EXPECT_FALSE(writer.threadStarted());
  EXPECT_TRUE(writer.stop(SettingsWriter::Clock::now()));  // nothing posted: true at once
  EXPECT_FALSE(writer.threadStarted());

  // A fresh writer, since the first one has already been stopped.
  SettingsWriter used;
  std::atomic<int> ran{0};
  used.post([&] { ++ran; });
  EXPECT_TRUE(used.threadStarted());
  EXPECT_TRUE(used.stop(SettingsWriter::Clock::now() + 5s));
  EXPECT_EQ(ran.load(), 1);
}

TEST(SettingsWriter, RunsJobsOneAtATimeInPostingOrder) {
  SettingsWriter writer;
  std::vector<int> order;  // touched only by the writer thread
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  for (int i = 0; i < 200; ++i) {
    writer.post([&, i] {
      // fetch_add returns the value before the increment, so anything but 0 means another job was
      // inside at the same moment.
      if (running.fetch_add(1) != 0) overlapped = true;
      order.push_back(i);
      running.fetch_sub(1);
    });
  }
  // Has to succeed before order is read: the vector has no lock, and only a finished queue makes
  // it readable from this thread.
  ASSERT_TRUE(writer.stop(SettingsWriter::Clock::now() + 10s));
  EXPECT_FALSE(overlapped.load());
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(writer.postedCount(), 200u);
  EXPECT_EQ(writer.finishedCount(), 200u);
}

TEST(SettingsWriter, StopFinishesQueuedJobsAndDropsLaterPosts) {
  SettingsWriter writer;
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::atomic<int> ran{0};
  writer.post([gate, &ran] {
    gate.wait();
    ++ran;
  });
  writer.post([&] { ++ran; });
  auto stopped = std::async(std::launch::async, [&] { return writer.stop(SettingsWriter::Clock::now() + 10s); });
  // Gives the other thread time to enter stop. A post that got in before it would be accepted and
  // leave ran at 102 instead of 2.
  std::this_thread::sleep_for(50ms);
  writer.post([&] { ran += 100; });  // after stop: never runs
  release.set_value();
  EXPECT_TRUE(stopped.get());
  EXPECT_EQ(ran.load(), 2);
  EXPECT_EQ(writer.postedCount(), 2u);
}

// A job stuck on the disk past the deadline: stop gives up and detaches.
TEST(SettingsWriter, StopGivesUpAtTheDeadlineAndDetaches) {
  // Leaked on purpose: the detached thread still uses the writer.
  auto* writer = new SettingsWriter();
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> gate = release->get_future().share();
  // The job takes gate and finished by value because it can outlive this function on the detached
  // thread, where a reference to a local would dangle.
  auto finished = std::make_shared<std::atomic<bool>>(false);
  writer->post([gate, finished] {
    gate.wait();
    finished->store(true);
  });
  const auto before = SettingsWriter::Clock::now();
  EXPECT_FALSE(writer->stop(before + 200ms));
  EXPECT_GE(SettingsWriter::Clock::now() - before, 200ms);
  EXPECT_FALSE(finished->load());
  release->set_value();  // the detached thread finishes the job and ends
  // A detached thread cannot be joined, so this polls, for about one second at most (200 times 5
  // ms).
  for (int i = 0; i < 200 && !finished->load(); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(finished->load());
}

TEST(SettingsWriter, WaitDrainedReportsSlicesAndCanBeCancelled) {
  SettingsWriter writer;
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  writer.post([gate] { gate.wait(); });
  int slices = 0;
  // The gated job keeps the queue busy, so the callback is asked again and again: it returns true
  // at 1 and 2 and false at 3, which ends the wait with false.
  EXPECT_FALSE(writer.waitDrained(10ms, [&] { return ++slices < 3; }));
  EXPECT_EQ(slices, 3);
  release.set_value();
  EXPECT_TRUE(writer.waitDrained(1s, [] { return true; }));
  EXPECT_TRUE(writer.stop(SettingsWriter::Clock::now() + 5s));
}

TEST(LauncherDataRoot, FollowsTheEnvironment) {
  struct Case {
    const char* forced;  // IVN_MAC_DATA_ROOT, null: unset
    const char* home;    // HOME, null: unset
    const char* expect;
  };
  // Trailing slashes are cut from the forced root, but one stays when nothing else is left, so
  // "///" gives "/". An empty forced value counts as unset. HOME is joined as it stands, hence the
  // double slash after "/home/p/".
  const Case cases[] = {
      {"/data/ivn", "/home/p", "/data/ivn"},
      {"/data/ivn///", "/home/p", "/data/ivn"},
      {"/", "/home/p", "/"},
      {"///", "/home/p", "/"},
      {"", "/home/p", "/home/p/.local/share/IVN"},
      {nullptr, "/home/p/", "/home/p//.local/share/IVN"},
      {nullptr, nullptr, "./IVN"},
  };
  // The default is the install layout's data root under the XDG data home.
  OV::ScopedEnv noXdg("XDG_DATA_HOME", nullptr);
  for (const Case& c : cases) {
    OV::ScopedEnv forced("IVN_MAC_DATA_ROOT", c.forced), home("HOME", c.home);
    EXPECT_EQ(launcherDataRoot(), c.expect) << (c.forced ? c.forced : "(unset)");
  }
  EXPECT_EQ(launcherDataRoot(), macDefaultDataRoot()) << "sign-in files and the layout share one root";
}

}  // namespace
}  // namespace ivn
