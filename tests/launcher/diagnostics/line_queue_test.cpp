// The log writer's queue with a scripted batch writer: order, the byte cap,
// the dropped and stall reports, lost batches, flush and stop.
#include "launcher/diagnostics/line_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <algorithm>

namespace ivn::log_writer {
namespace {

using namespace std::chrono_literals;

auto soon(std::chrono::milliseconds ms = 5000ms) { return std::chrono::steady_clock::now() + ms; }

// A writer that records batches and can be held at its start or made to fail.
struct ScriptedWriter {
  std::mutex lock;
  std::condition_variable changed;
  bool held = false;
  int batchesStarted = 0;
  size_t failNextBatches = 0;
  std::vector<std::string> written;
  std::vector<uint64_t> firstSeqs;
  std::vector<uint64_t> droppedReports;
  std::vector<size_t> stallReports;

  void attach(LineQueue& queue) {
    queue.write = [this](std::vector<std::string>& lines, uint64_t firstSeq) -> size_t {
      std::unique_lock<std::mutex> hold(lock);
      ++batchesStarted;
      changed.notify_all();
      changed.wait(hold, [this] { return !held; });
      firstSeqs.push_back(firstSeq);
      if (failNextBatches > 0) {
        --failNextBatches;
        return lines.size();
      }
      written.insert(written.end(), lines.begin(), lines.end());
      changed.notify_all();
      return 0;
    };
    queue.droppedReport = [this, &queue](uint64_t count) {
      {
        std::lock_guard<std::mutex> hold(lock);
        droppedReports.push_back(count);
      }
      queue.push("dropped " + std::to_string(count) + "\n");
    };
    queue.stallReport = [this](size_t lines, double) {
      std::lock_guard<std::mutex> hold(lock);
      stallReports.push_back(lines);
      changed.notify_all();
    };
  }
  void hold() {
    std::lock_guard<std::mutex> g(lock);
    held = true;
  }
  void release() {
    std::lock_guard<std::mutex> g(lock);
    held = false;
    changed.notify_all();
  }
  // The report lines are queued after the batch that caused them.
  bool waitForLine(const std::string& line) {
    std::unique_lock<std::mutex> g(lock);
    return changed.wait_for(g, 5s, [&] { return std::find(written.begin(), written.end(), line) != written.end(); });
  }
  void waitForBatch(int n) {
    std::unique_lock<std::mutex> g(lock);
    changed.wait_for(g, 5s, [&] { return batchesStarted >= n; });
  }
};

TEST(LineQueue, WritesEveryLineInOrderAndNumbersThem) {
  LineQueue queue;
  ScriptedWriter writer;
  writer.attach(queue);
  queue.start();
  for (int i = 1; i <= 500; ++i) EXPECT_EQ(queue.push("line " + std::to_string(i) + "\n"), uint64_t(i));
  ASSERT_TRUE(queue.flush(soon()));
  ASSERT_EQ(writer.written.size(), 500u);
  for (int i = 0; i < 500; ++i) EXPECT_EQ(writer.written[i], "line " + std::to_string(i + 1) + "\n");
  // Each batch knows the number of its first line.
  std::vector<uint64_t> seqs = writer.firstSeqs;
  EXPECT_EQ(seqs.front(), 1u);
  for (size_t i = 1; i < seqs.size(); ++i) EXPECT_GT(seqs[i], seqs[i - 1]);
  EXPECT_TRUE(queue.stop(soon()));
}

TEST(LineQueue, AFullQueueDropsAndReportsTheCountAfterTheNextBatch) {
  LineQueue queue;
  queue.byteCap = 100;
  ScriptedWriter writer;
  writer.attach(queue);
  queue.start();
  writer.hold();
  queue.push("first\n");
  writer.waitForBatch(1);  // the writer holds "first"; the queue is empty again
  std::string line(30, 'x');
  line += '\n';
  int accepted = 0;
  for (int i = 0; i < 10; ++i) accepted += queue.push(std::string(line)) ? 1 : 0;
  EXPECT_EQ(accepted, 3);  // 3 x 31 bytes fit under 100
  EXPECT_EQ(queue.queuedBytes(), 93u);
  EXPECT_EQ(queue.droppedTotal(), 7u);
  writer.release();
  ASSERT_TRUE(writer.waitForLine("dropped 7\n"));
  EXPECT_TRUE(queue.stop(soon()));
  EXPECT_EQ(writer.droppedReports, std::vector<uint64_t>{7});
  EXPECT_EQ(writer.written.size(), 5u);
}

TEST(LineQueue, TheWritersOwnReportPassesAFullQueue) {
  LineQueue queue;
  queue.byteCap = 96;
  queue.stallThreshold = 0;  // every batch reports, from the writer's thread
  ScriptedWriter writer;
  writer.attach(queue);
  queue.stallReport = [&queue](size_t lines, double) { queue.push("stall " + std::to_string(lines) + "\n"); };
  writer.hold();
  queue.start();
  queue.push("first\n");
  writer.waitForBatch(1);
  std::string line(30, 'x');
  line += '\n';
  for (int i = 0; i < 10; ++i) queue.push(std::string(line));  // 3 fit, 7 are dropped
  writer.release();
  ASSERT_TRUE(writer.waitForLine("stall 1\n"));  // pushed while the 3 lines filled the queue
  ASSERT_TRUE(writer.waitForLine("dropped 7\n"));
  EXPECT_TRUE(queue.stop(soon()));
  EXPECT_EQ(queue.droppedTotal(), 7u);
}

TEST(LineQueue, ALineOverTheCapIsTakenOnlyByAnEmptyQueue) {
  LineQueue queue;
  queue.byteCap = 64;
  ScriptedWriter writer;
  writer.attach(queue);
  writer.hold();
  queue.start();
  queue.push("x\n");
  writer.waitForBatch(1);
  std::string big(200, 'b');
  EXPECT_NE(queue.push(std::string(big)), 0u);  // the queue was empty
  EXPECT_EQ(queue.push(std::string(big)), 0u);  // the first one is still queued
  writer.release();
  ASSERT_TRUE(writer.waitForLine("dropped 1\n"));
  EXPECT_TRUE(queue.stop(soon()));
  EXPECT_EQ(std::count(writer.written.begin(), writer.written.end(), big), 1);
  EXPECT_EQ(writer.droppedReports, std::vector<uint64_t>{1});
}

TEST(LineQueue, LinesOfAFailedBatchAreReportedAfterTheNextGoodOne) {
  LineQueue queue;
  ScriptedWriter writer;
  writer.attach(queue);
  writer.failNextBatches = 1;
  writer.hold();
  queue.start();
  queue.push("lost 1\n");
  writer.waitForBatch(1);
  queue.push("lost 2\n");  // queued behind the failing batch
  writer.release();
  // The first batch held one line and failed; the next one reached the file
  // and carried the report.
  ASSERT_TRUE(writer.waitForLine("dropped 1\n"));
  EXPECT_TRUE(queue.stop(soon()));
  EXPECT_EQ(writer.droppedReports, std::vector<uint64_t>{1});
  EXPECT_EQ(writer.written, (std::vector<std::string>{"lost 2\n", "dropped 1\n"}));
}

TEST(LineQueue, ASlowBatchIsReportedAsAStall) {
  LineQueue queue;
  queue.stallThreshold = 0.05;
  ScriptedWriter writer;
  writer.attach(queue);
  writer.hold();
  queue.start();
  queue.push("a\n");
  writer.waitForBatch(1);
  std::this_thread::sleep_for(100ms);
  writer.release();
  {
    std::unique_lock<std::mutex> g(writer.lock);
    writer.changed.wait_for(g, 5s, [&] { return !writer.stallReports.empty(); });
  }
  EXPECT_TRUE(queue.stop(soon()));
  ASSERT_FALSE(writer.stallReports.empty());
  EXPECT_EQ(writer.stallReports.front(), 1u);
}

TEST(LineQueue, FlushTimesOutWhileTheDiskIsHeldAndStopRefusesLaterLines) {
  // The thread is detached here: what it uses outlives the test.
  LineQueue& queue = *new LineQueue;
  ScriptedWriter& writer = *new ScriptedWriter;
  writer.attach(queue);
  writer.hold();
  queue.start();
  queue.push("held\n");
  writer.waitForBatch(1);
  EXPECT_FALSE(queue.flush(soon(50ms)));
  EXPECT_FALSE(queue.stop(soon(50ms)));  // detached: the batch is still being written
  EXPECT_EQ(queue.push("late\n"), 0u);
  EXPECT_EQ(queue.droppedTotal(), 0u);  // refused after stopping, not counted
  writer.release();
}

TEST(LineQueue, FlushWithoutAThreadAnswersWhetherTheQueueIsEmpty) {
  LineQueue queue;
  EXPECT_TRUE(queue.flush(soon(10ms)));
  queue.push("never written\n");
  EXPECT_FALSE(queue.flush(soon(10ms)));
  EXPECT_FALSE(queue.stop(soon(10ms)));
}

}  // namespace
}  // namespace ivn::log_writer
