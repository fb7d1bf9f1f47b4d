#include "engine/misc/process.h"

#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <vector>

#include "platform/process_info.h"
#include "platform/ticks.h"

namespace OV {

ProcessSettings ProcessConfig;

void ProcList(MemPtr<uint32_t> pids) {
  pids.clear();
  std::vector<uint32_t> list;
  if (!platform::ListProcesses(list)) return;
  pids.setNum(int(list.size()));
  for (size_t i = 0; i < list.size(); ++i) pids[int(i)] = list[i];
}

Str ProcName(uint32_t pid) {
  std::string path = platform::ProcessExecutablePath(pid);
  if (path.empty()) return Str();
  return DecodeOSName(path.c_str());
}

void* ProcWindow(uint32_t pid) {
  if (pid == 0 || pid != uint32_t(getpid()) || !ProcessConfig.app_window) return nullptr;
  return ProcessConfig.app_window();
}

namespace {

constexpr int PollMs = 1;

uint64_t NowMs() { return uint64_t(double(platform::MonotonicTicks()) * platform::TickLength() * 1000); }

void SleepPoll() { usleep(PollMs * 1000); }

// The child wait: 1 ended (reaped), 0 still running, -1 not a child of ours.
int ChildState(pid_t pid, bool block) {
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, block ? 0 : WNOHANG);
    if (r == pid) return 1;
    if (r == 0) return 0;
    if (errno == EINTR) continue;
    return -1;
  }
}

}  // namespace

bool ProcWait(uint32_t pid, int ms) {
  if (pid == 0) return true;
  const pid_t p = pid_t(pid);
  const uint64_t start = NowMs();
  auto timed_out = [&] { return ms >= 0 && NowMs() - start >= uint64_t(ms); };

  int state = ChildState(p, ms < 0);
  if (state == 1) return true;
  if (state == 0) {
    for (;;) {
      if (timed_out()) return false;
      SleepPoll();
      state = ChildState(p, false);
      if (state != 0) return true;  // reaped, or gone from under us
    }
  }
  // Not our child: the child wait can't see it, so watch the process table
  // until the process is gone or has ended.
  for (;;) {
    if (!platform::ProcessAlive(pid)) return true;
    if (timed_out()) return false;
    SleepPoll();
  }
}

}  // namespace OV
