#include "launcher/diagnostics/line_queue.h"

#include "launcher/diagnostics/crash_signals.h"

namespace ivn::log_writer {
namespace {

constexpr int kNapMs = 2;

}  // namespace

uint64_t LineQueue::push(std::string&& line) {
  std::lock_guard<std::mutex> hold(lock_);
  if (stopping_) return 0;
  // The writer's own lines (its reports) pass the cap: they say why lines
  // went missing, and the queue is at its fullest just when they are due.
  if (queuedBytes_ + line.size() > byteCap && !lines_.empty() && std::this_thread::get_id() != thread_.get_id()) {
    ++droppedSinceReport_;
    return 0;
  }
  queuedBytes_ += line.size();
  lines_.push_back(std::move(line));
  if (waiting_) workReady_.notify_one();
  return ++accepted_;
}

void LineQueue::start() {
  std::lock_guard<std::mutex> hold(lock_);
  if (started_) return;
  started_ = true;
  thread_ = std::thread([this] { run(); });
}

void LineQueue::run() {
  crashThreadAltStack();
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    // A short nap first: lines that come during it cost their threads no
    // wake-up, so a burst is written in few batches.
    if (lines_.empty() && !stopping_) {
      hold.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(kNapMs));
      hold.lock();
    }
    while (lines_.empty() && !stopping_) {
      waiting_ = true;
      workReady_.wait(hold);
      waiting_ = false;
    }
    if (lines_.empty()) {
      progress_.notify_all();
      return;
    }
    std::vector<std::string> batch(std::make_move_iterator(lines_.begin()), std::make_move_iterator(lines_.end()));
    lines_.clear();
    queuedBytes_ = 0;
    uint64_t dropped = droppedSinceReport_;
    droppedTotal_ += dropped;
    droppedSinceReport_ = 0;
    uint64_t firstSeq = written_ + 1;
    writing_ = true;
    hold.unlock();

    auto t0 = std::chrono::steady_clock::now();
    size_t lost = write ? write(batch, firstSeq) : 0;
    auto t1 = std::chrono::steady_clock::now();

    hold.lock();
    written_ += batch.size();
    bool stopping = stopping_;
    progress_.notify_all();
    // Lost lines wait for a batch that reached the file: their report would
    // be lost with them otherwise.
    lostSinceReport_ += lost;
    if (lost == 0) {
      dropped += lostSinceReport_;
      lostSinceReport_ = 0;
    }
    hold.unlock();

    if (!stopping) {
      double seconds = std::chrono::duration<double>(t1 - t0).count();
      if (dropped > 0 && droppedReport) droppedReport(dropped);
      if (seconds >= stallThreshold && stallReport) stallReport(batch.size(), seconds);
    }
    hold.lock();
    writing_ = false;
    progress_.notify_all();
  }
}

bool LineQueue::flush(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> hold(lock_);
  if (!started_) return lines_.empty();
  uint64_t target = accepted_;
  progress_.wait_until(hold, deadline, [&] { return written_ >= target; });
  return written_ >= target;
}

bool LineQueue::stop(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> hold(lock_);
  if (!started_ || stopping_) {
    stopping_ = true;
    return lines_.empty() && !writing_;
  }
  uint64_t target = accepted_;
  stopping_ = true;
  workReady_.notify_one();
  bool drained = progress_.wait_until(hold, deadline, [&] { return written_ >= target && !writing_; });
  hold.unlock();
  if (drained)
    thread_.join();
  else
    thread_.detach();
  return drained;
}

uint64_t LineQueue::droppedTotal() {
  std::lock_guard<std::mutex> hold(lock_);
  return droppedTotal_ + droppedSinceReport_;
}

size_t LineQueue::queuedBytes() {
  std::lock_guard<std::mutex> hold(lock_);
  return queuedBytes_;
}

}  // namespace ivn::log_writer
