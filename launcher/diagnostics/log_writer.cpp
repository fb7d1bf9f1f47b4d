// Map: context | hooks | report lines | Start | Flush and Stop | exit handler
#include "launcher/diagnostics/log_writer.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "engine/base/env.h"
#include "engine/file/log.h"
#include "launcher/common/log_stamped.h"
#include "launcher/diagnostics/exit_hook.h"
#include "launcher/diagnostics/line_queue.h"
#include "launcher/diagnostics/log_file.h"
#include "launcher/diagnostics/recent_lines.h"

namespace ivn::log_writer {
namespace {

// --- Context ---

struct Writer {
  LogFile file;
  OV::Str engineLogName;
  void (*previousLineHook)(const OV::Str&) = nullptr;
  ExitCallback previousExit = nullptr;
  LineQueue queue;
  // The hook behind the writer (the crash log tail) gets the lines once they
  // are in the file, from a queue and thread of its own: a tail held up by
  // its disk never keeps a line from the file. tailSeqs holds the writer's
  // number of each line in that queue, in order.
  LineQueue tail;
  std::mutex tailSeqLock;
  std::deque<uint64_t> tailSeqs;
};

std::atomic<Writer*> current{nullptr};
std::atomic<bool> startedOnce{false};

// --- Hooks ---

void lineHook(const OV::Str& line) {
  Writer* writer = current.load(std::memory_order_acquire);
  if (!writer) return;
  std::string text(size_t(OV::EncodeUTF8Units(line.text(), line.length(), nullptr)), '\0');
  OV::EncodeUTF8Units(line.text(), line.length(), text.data());
  // The ring keeps at most a line's last bytes (and its line end): those are
  // kept aside before the line moves into the queue.
  char end[recent_lines::kSlotBytes + 1];
  size_t kept = std::min(text.size(), sizeof end);
  std::memcpy(end, text.data() + text.size() - kept, kept);
  uint64_t seq = writer->queue.push(std::move(text));
  if (seq) recent_lines::add(seq, end, kept);
}

size_t writeBatch(Writer& writer, std::vector<std::string>& lines, uint64_t firstSeq) {
  const size_t lost = appendLines(writer.file, lines);
  if (writer.previousLineHook) {
    std::lock_guard<std::mutex> hold(writer.tailSeqLock);
    uint64_t seq = firstSeq;
    for (const std::string& line : lines) {
      if (writer.tail.push(std::string(line))) writer.tailSeqs.push_back(seq);
      ++seq;
    }
  }
  return lost;
}

size_t tailBatch(Writer& writer, std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    writer.previousLineHook(OV::DecodeUTF8(line.c_str(), int64_t(line.size())));
    uint64_t seq = 0;
    {
      std::lock_guard<std::mutex> hold(writer.tailSeqLock);
      if (writer.tailSeqs.empty()) continue;
      seq = writer.tailSeqs.front();
      writer.tailSeqs.pop_front();
    }
    recent_lines::tailedThrough(seq);
  }
  return 0;
}

void flushHook(const char16_t* message) {
  Flush(1000);
  Writer* writer = current.load(std::memory_order_acquire);
  if (writer && writer->previousExit) writer->previousExit(message);
}

// --- Report lines ---

void reportStall(size_t lines, double seconds) {
  char text[128];
  std::snprintf(text, sizeof text, "[log] writing %zu line(s) took %.1f s: the disk stalled (nothing waited for it)",
                lines, seconds);
  logStamped(std::string(text));
}

void reportDropped(uint64_t count) {
  logStamped("[log] " + std::to_string(count) + " line(s) dropped while the disk held the log writer up");
}

void reportTailStall(size_t lines, double seconds) {
  char text[128];
  std::snprintf(text, sizeof text, "[log] the crash log tail took %.1f s for %zu line(s): its disk stalled", seconds,
                lines);
  logStamped(std::string(text));
}

void reportTailDropped(uint64_t count) {
  logStamped("[log] " + std::to_string(count) + " line(s) left out of the crash log tail while its disk held it up");
}

// --- Exit handler ---

void exitHandler() {
  Writer* writer = current.load(std::memory_order_acquire);
  if (!writer) return;
  if (OV::LogCallback == lineHook) OV::LogCallback = writer->previousLineHook;
  OV::SetLogFile(writer->engineLogName);
  if (currentExitCallback() == flushHook) setExitCallback(writer->previousExit);
  current.store(nullptr, std::memory_order_release);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  writer->queue.stop(deadline);
  writer->tail.stop(deadline);
}

}  // namespace

// --- Start ---

void Start(const Options& options) {
  if (startedOnce.exchange(true)) return;
  if (options.syncVariable) {
    const char* value = OV::EnvGet(options.syncVariable);
    if (value && value[0] == '1') {
      logStamped(std::string("[log] ") + options.syncVariable + "=1: lines are written on the thread that logs them");
      return;
    }
  }
  Writer* writer = new Writer;  // lives as long as the process
  writer->engineLogName = OV::LogName();
  if (writer->engineLogName.is()) writer->file = describeLogFile(OV::EncodeUTF8(writer->engineLogName).text());
  writer->previousLineHook = OV::LogCallback;
  writer->queue.write = [writer](std::vector<std::string>& lines, uint64_t firstSeq) {
    return writeBatch(*writer, lines, firstSeq);
  };
  writer->queue.stallReport = reportStall;
  writer->queue.droppedReport = reportDropped;
  writer->tail.write = [writer](std::vector<std::string>& lines, uint64_t) { return tailBatch(*writer, lines); };
  writer->tail.stallReport = reportTailStall;
  writer->tail.droppedReport = reportTailDropped;
  current.store(writer, std::memory_order_release);
  writer->queue.start();
  if (writer->previousLineHook) writer->tail.start();

  OV::LogCallback = lineHook;
  OV::SetLogFile(OV::Str());
  writer->previousExit = currentExitCallback();
  setExitCallback(flushHook);
  std::atexit(exitHandler);
  logStamped("[log] written by its own thread (" + (writer->file.path.empty() ? std::string("no log file")
                                                                             : writer->file.path) + ")");
}

// --- Flush and Stop ---

// The file first, then the hook behind it, within the one deadline.
bool Flush(int milliseconds) {
  Writer* writer = current.load(std::memory_order_acquire);
  if (!writer) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  const bool written = writer->queue.flush(deadline);
  return writer->tail.flush(deadline) && written;
}

bool Stop(std::chrono::steady_clock::time_point deadline) {
  Writer* writer = current.load(std::memory_order_acquire);
  if (!writer) return true;
  const bool written = writer->queue.stop(deadline);
  return writer->tail.stop(deadline) && written;
}

}  // namespace ivn::log_writer
