// Crash capture in process: handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE and
// SIGABRT on alternate stacks. The handler uses async-signal-safe calls only:
// it copies the run's log tail (and the newest lines the tail lacks) and
// writes a record of the signal, then gives the signal back to the handler
// that was there before, or to the default action, so the process still ends
// by it. A separate signal takes the stack of a hung main thread.
#pragma once
#include <cstdint>
#include <string>

namespace ivn {

struct CrashFiles {
  std::string record;   // written last, through record + ".tmp", so it is whole or absent
  std::string tailCopy;  // the log tail at the crash
  std::string tailSource;  // the run's log-tail.txt
};

// Installs the handlers (once; later calls only change the files).
void installCrashHandlers(const CrashFiles& files);
void removeCrashHandlers();
bool crashHandlersInstalled();

// Gives the calling thread an alternate signal stack (once per thread).
void crashThreadAltStack();

// The stack of thread tid (of this process), taken by a signal to it; false
// when it did not answer within timeoutMs.
inline constexpr int kMaxFrames = 64;
bool captureThreadStack(int tid, int timeoutMs, uintptr_t* frames, int* count);

int currentThreadId();

}  // namespace ivn
