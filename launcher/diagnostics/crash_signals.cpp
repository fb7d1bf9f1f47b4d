// Map: state | async-signal-safe output | crash handler | stack capture | install
#include "launcher/diagnostics/crash_signals.h"

#include <execinfo.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>

#include "launcher/diagnostics/recent_lines.h"

namespace ivn {
namespace {

// --- State ---

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kStackSignal = SIGUSR2;
constexpr size_t kAltStackBytes = 64 * 1024;
constexpr size_t kPathBytes = 4096;

// Same order as kSignals: slot i holds the action that kSignals[i] had before the install.
struct sigaction previous[sizeof(kSignals) / sizeof(kSignals[0])];
std::atomic<bool> installed{false};
// Counts entries into crashHandler and is not lowered again, so one process writes at most one
// record.
std::atomic<int> handling{0};
// Fixed buffers, filled at install, because a signal handler must not allocate. An empty path
// turns its output off.
char recordPath[kPathBytes];
char recordTmpPath[kPathBytes];
char tailCopyPath[kPathBytes];
char tailSourcePath[kPathBytes];

// The stack-capture exchange with the watched thread.
std::atomic<int> stackRequest{0};  // 1 asked, 2 answered
// Belongs to the interrupted thread while stackRequest is 1, and to the asking thread once it is
// 2.
uintptr_t stackFrames[kMaxFrames];
std::atomic<int> stackCount{0};

thread_local bool hasAltStack = false;

// --- Async-signal-safe output ---

void writeAll(int fd, const char* data, size_t size) {
  // write may take only part of the data, so the loop goes on from where it stopped. Other errors
  // end it silently, as a crash handler has nowhere to report them.
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= size_t(n);
  }
}

void writeText(int fd, const char* text) { writeAll(fd, text, strlen(text)); }

void writeDecimal(int fd, int64_t value) {
  char digits[24];
  int at = sizeof digits;
  bool negative = value < 0;
  // Negating the lowest int64_t directly would overflow. Adding 1 first gives 9223372036854775807,
  // and the 1 is put back after the cast to unsigned.
  uint64_t v = negative ? uint64_t(-(value + 1)) + 1 : uint64_t(value);
  do {
    digits[--at] = char('0' + v % 10);
    v /= 10;
  } while (v);
  if (negative) digits[--at] = '-';
  writeAll(fd, digits + at, sizeof digits - size_t(at));
}

void writeHex(int fd, uint64_t value) {
  // Room for "0x" and the 16 digits of a 64-bit value. Digits fill from the end, so 255 leaves
  // "0xff" in the last four places.
  char digits[18];
  int at = sizeof digits;
  do {
    digits[--at] = "0123456789abcdef"[value & 15];
    value >>= 4;
  } while (value);
  digits[--at] = 'x';
  digits[--at] = '0';
  writeAll(fd, digits + at, sizeof digits - size_t(at));
}

void copyPath(char* dest, const std::string& src) {
  size_t n = src.size() < kPathBytes - 1 ? src.size() : kPathBytes - 1;
  memcpy(dest, src.data(), n);
  dest[n] = 0;
}

// --- Crash handler ---

void writeTailCopy() {
  if (!tailCopyPath[0]) return;
  int out = open(tailCopyPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) return;
  int in = tailSourcePath[0] ? open(tailSourcePath, O_RDONLY | O_CLOEXEC) : -1;
  if (in >= 0) {
    char chunk[4096];
    for (;;) {
      ssize_t n = read(in, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      writeAll(out, chunk, size_t(n));
    }
    close(in);
  }
  // Added even when the source log could not be opened, so the copy can still hold these lines.
  recent_lines::writeUntailed(out);
  close(out);
}

void writeRecord(int signal, siginfo_t* info, void* context) {
  if (!recordTmpPath[0]) return;
  int fd = open(recordTmpPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  writeText(fd, "ivn-crash 1\nsignal ");
  writeDecimal(fd, signal);
  writeText(fd, "\ncode ");
  writeDecimal(fd, info ? info->si_code : 0);
  // si_addr is the faulting address only for a fault the kernel raised; a
  // signal sent with kill, raise or sigqueue (a code of 0 or below) names
  // its sender in that union instead.
  if (info && info->si_code <= 0) {
    writeText(fd, "\nsender ");
    writeDecimal(fd, info->si_pid);
  } else if (info) {
    writeText(fd, "\naddress ");
    writeHex(fd, uint64_t(uintptr_t(info->si_addr)));
  }
  writeText(fd, "\nthread ");
  writeDecimal(fd, currentThreadId());
  writeText(fd, "\ntime ");
  writeDecimal(fd, int64_t(now.tv_sec));
  writeText(fd, "\n");
  // The interrupted instruction first, then the return addresses.
  if (context) {
    // gregs and REG_RIP exist only on x86-64, so another processor needs its own way to read the
    // interrupted instruction.
    const ucontext_t* uc = static_cast<const ucontext_t*>(context);
    writeText(fd, "frame ");
    writeHex(fd, uint64_t(uc->uc_mcontext.gregs[REG_RIP]));
    writeText(fd, "\n");
  }
  void* frames[kMaxFrames];
  // Nothing is skipped here, unlike in stackHandler, so the list begins with the handler's own
  // frames.
  int count = backtrace(frames, kMaxFrames);
  for (int i = 0; i < count; ++i) {
    writeText(fd, "frame ");
    writeHex(fd, uint64_t(uintptr_t(frames[i])));
    writeText(fd, "\n");
  }
  writeText(fd, "end\n");
  close(fd);
  // The final name appears only after the last write, so a process killed midway leaves just the
  // temporary file.
  rename(recordTmpPath, recordPath);
}

int signalIndex(int signal) {
  for (size_t i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i)
    if (kSignals[i] == signal) return int(i);
  return -1;
}

void crashHandler(int signal, siginfo_t* info, void* context) {
  // A second crash while one is written (another thread, or the handler
  // itself) only ends the process.
  if (handling.fetch_add(1) == 0) {
    writeTailCopy();
    writeRecord(signal, info, context);
  }
  int index = signalIndex(signal);
  if (index >= 0) {
    const struct sigaction& before = previous[index];
    // The two handler fields may share storage, and SA_SIGINFO tells which one is valid. SIG_DFL
    // and SIG_IGN are markers, not functions to call.
    bool callable = (before.sa_flags & SA_SIGINFO) ? before.sa_sigaction != nullptr
                                                   : before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN;
    // The earlier handler runs after the record is on disk, since it may not return. It is skipped
    // once a second crash has entered.
    if (callable && handling.load() == 1) {
      if (before.sa_flags & SA_SIGINFO)
        before.sa_sigaction(signal, info, context);
      else
        before.sa_handler(signal);
    }
  }
  struct sigaction fallback = {};
  // Without the default action back in place, the signal sent below would enter this handler
  // again.
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal);
  // A signal is blocked while its own handler runs, so the one sent next would otherwise stay
  // pending.
  pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
  // Needed for a signal that was sent, not raised by a fault: returning from that would simply
  // resume the program.
  syscall(SYS_tgkill, getpid(), currentThreadId(), signal);
  // A fault returns to the instruction, which faults again under the default.
}

// --- Stack capture ---

void stackHandler(int, siginfo_t*, void*) {
  // Ignores a signal nobody asked for, and one that arrives after the asker gave up.
  if (stackRequest.load() != 1) return;
  void* frames[kMaxFrames];
  int count = backtrace(frames, kMaxFrames);
  // Frame 0 is this handler; the hung code begins below the signal frame.
  int skip = count > 1 ? 1 : 0;
  // With 7 frames and skip 1, frames 1 to 6 land in slots 0 to 5 and the count is 6.
  for (int i = skip; i < count; ++i) stackFrames[i - skip] = uintptr_t(frames[i]);
  stackCount.store(count - skip);
  // Stored last, because the asker reads the frames and count as soon as it sees 2.
  stackRequest.store(2);
}

}  // namespace

// The kernel's thread id, which tgkill expects, not a pthread_t.
int currentThreadId() { return int(syscall(SYS_gettid)); }

bool captureThreadStack(int tid, int timeoutMs, uintptr_t* frames, int* count) {
  static std::mutex one;
  // There is one shared exchange buffer, so captures take turns. installCrashHandlers must have
  // run first, as the default action of SIGUSR2 ends the process. The caller's frames array needs
  // room for kMaxFrames entries, and it is left untouched on failure.
  std::lock_guard<std::mutex> hold(one);
  stackCount.store(0);
  stackRequest.store(1);
  if (syscall(SYS_tgkill, getpid(), tid, kStackSignal) != 0) {
    stackRequest.store(0);
    return false;
  }
  // Waits in steps of 5 ms, so the limit rounds up: a timeoutMs of 12 allows three sleeps, about
  // 15 ms.
  for (int waited = 0; waited < timeoutMs && stackRequest.load() != 2; waited += 5)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Closes the request and reads the answer in one step, so an answer that came during the last
  // sleep still counts.
  bool answered = stackRequest.exchange(0) == 2;
  if (!answered) return false;
  *count = stackCount.load();
  memcpy(frames, stackFrames, sizeof(uintptr_t) * size_t(*count));
  return true;
}

// --- Install ---

void crashThreadAltStack() {
  // An alternate stack belongs to the calling thread alone, so each thread must call this itself.
  // Without one, a stack overflow leaves the handler no room to run.
  if (hasAltStack) return;
  void* memory = mmap(nullptr, kAltStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return;
  stack_t stack = {};
  stack.ss_sp = memory;
  stack.ss_size = kAltStackBytes;
  if (sigaltstack(&stack, nullptr) != 0) {
    munmap(memory, kAltStackBytes);
    return;
  }
  hasAltStack = true;  // kept for the thread's life
}

void installCrashHandlers(const CrashFiles& files) {
  copyPath(recordPath, files.record);
  // An empty record path must stay empty here: a bare ".tmp" would pass the check in writeRecord.
  copyPath(recordTmpPath, files.record.empty() ? std::string() : files.record + ".tmp");
  copyPath(tailCopyPath, files.tailCopy);
  copyPath(tailSourcePath, files.tailSource);
  // The paths above are already replaced, so a repeated call only redirects the output. Installing
  // twice would save crashHandler as its own predecessor.
  if (installed.exchange(true)) return;
  // backtrace loads its unwinder on first use; that must not happen in a handler.
  void* warm[4];
  backtrace(warm, 4);
  crashThreadAltStack();
  struct sigaction action = {};
  action.sa_sigaction = crashHandler;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i) sigaction(kSignals[i], &action, &previous[i]);
  struct sigaction stack = {};
  stack.sa_sigaction = stackHandler;
  // SA_RESTART lets many interrupted system calls of the watched thread carry on instead of
  // failing with EINTR.
  stack.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
  sigemptyset(&stack.sa_mask);
  sigaction(kStackSignal, &stack, nullptr);
}

void removeCrashHandlers() {
  if (!installed.exchange(false)) return;
  // Only the crash signals are restored. stackHandler stays, so captureThreadStack keeps working
  // after this.
  for (size_t i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i) sigaction(kSignals[i], &previous[i], nullptr);
}

bool crashHandlersInstalled() { return installed.load(); }

}  // namespace ivn
