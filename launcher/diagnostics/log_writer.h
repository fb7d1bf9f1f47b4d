// The launcher's log writer: takes over the engine's log-line hook, queues
// each line in memory (at most 4 MiB) and writes the lines in batches on one
// thread of its own, so that a slow disk never holds up the thread that logs.
// The hook it took over (the crash log tail) gets each line after the file
// does, on a thread of its own, so a stalled tail never holds up the file.
// It flushes before a fatal exit and gives the log back to the engine at
// process exit.
#pragma once
#include <chrono>

namespace ivn::log_writer {

struct Options {
  const char* syncVariable = nullptr;  // a value beginning with "1" keeps logging synchronous
};

void Start(const Options& options);  // once per process
bool Flush(int milliseconds);        // true when every accepted line reached the file and the hook
bool Stop(std::chrono::steady_clock::time_point deadline);

}  // namespace ivn::log_writer
