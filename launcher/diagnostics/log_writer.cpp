// Map: context | hooks | report lines | Start | Flush and Stop | exit handler
#include "launcher/diagnostics/log_writer.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
  if (writer.previousLineHook) {
    uint64_t seq = firstSeq;
    for (const std::string& line : lines) {
      writer.previousLineHook(OV::DecodeUTF8(line.c_str(), int64_t(line.size())));
      recent_lines::tailedThrough(seq++);
    }
  }
  return appendLines(writer.file, lines);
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

// --- Exit handler ---

void exitHandler() {
  Writer* writer = current.load(std::memory_order_acquire);
  if (!writer) return;
  if (OV::LogCallback == lineHook) OV::LogCallback = writer->previousLineHook;
  OV::SetLogFile(writer->engineLogName);
  if (currentExitCallback() == flushHook) setExitCallback(writer->previousExit);
  current.store(nullptr, std::memory_order_release);
  writer->queue.stop(std::chrono::steady_clock::now() + std::chrono::seconds(5));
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
  current.store(writer, std::memory_order_release);
  writer->queue.start();

  OV::LogCallback = lineHook;
  OV::SetLogFile(OV::Str());
  writer->previousExit = currentExitCallback();
  setExitCallback(flushHook);
  std::atexit(exitHandler);
  logStamped("[log] written by its own thread (" + (writer->file.path.empty() ? std::string("no log file")
                                                                             : writer->file.path) + ")");
}

// --- Flush and Stop ---

bool Flush(int milliseconds) {
  Writer* writer = current.load(std::memory_order_acquire);
  if (!writer) return true;
  return writer->queue.flush(std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds));
}

bool Stop(std::chrono::steady_clock::time_point deadline) {
  Writer* writer = current.load(std::memory_order_acquire);
  if (!writer) return true;
  return writer->queue.stop(deadline);
}

}  // namespace ivn::log_writer
