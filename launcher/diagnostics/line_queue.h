// The log writer's queue: any thread appends lines (never waiting on the
// disk), one thread writes them in batches. Bounded by byteCap: a line that
// does not fit is dropped and counted, and the count is reported after the
// next batch; so are the lines of a batch that could not be written. Lines
// logged on the writer's own thread (its reports) are never refused for room.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ivn::log_writer {

class LineQueue {
 public:
  // Writes one batch whose first line has number firstSeq; returns how many
  // of its lines were lost (0 when all reached the file).
  using WriteBatch = std::function<size_t(std::vector<std::string>& lines, uint64_t firstSeq)>;

  std::function<void(size_t lines, double seconds)> stallReport;
  std::function<void(uint64_t count)> droppedReport;
  double stallThreshold = 2.0;
  WriteBatch write;
  size_t byteCap = 4194304;

  // Queues line; its number (from 1) or 0 when it was refused.
  uint64_t push(std::string&& line);
  void start();  // once
  bool flush(std::chrono::steady_clock::time_point deadline);
  bool stop(std::chrono::steady_clock::time_point deadline);

  uint64_t droppedTotal();
  size_t queuedBytes();

 private:
  void run();

  std::mutex lock_;
  std::condition_variable workReady_;
  std::condition_variable progress_;
  std::deque<std::string> lines_;
  size_t queuedBytes_ = 0;
  uint64_t droppedSinceReport_ = 0;
  uint64_t droppedTotal_ = 0;
  uint64_t lostSinceReport_ = 0;  // lines of batches that failed to write
  uint64_t accepted_ = 0;
  uint64_t written_ = 0;
  bool started_ = false;
  bool stopping_ = false;
  bool writing_ = false;
  bool waiting_ = false;  // the writer sleeps on workReady_: only then is a wake needed
  std::thread thread_;
};

}  // namespace ivn::log_writer
