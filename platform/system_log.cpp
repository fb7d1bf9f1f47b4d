/*
 * Sends each message as one datagram over a Unix socket that is opened on first use and then
 * shared by all callers. SystemLog reads the descriptor without the lock and turns to
 * connectLogger only when there is none. Changes to the descriptor are made under connectLock:
 * connecting, dropping it after a failed send, and switching the path. nextAttemptMs spaces the
 * attempts, so a missing logger costs little more than a clock read per message.
 */
#include "platform/system_log.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace platform {
namespace {

constexpr int64_t kRetryMs = 1000;  // a missing logger is looked for again at most once a second

std::mutex connectLock;
std::string socketPath = "/dev/log";
std::atomic<int> loggerFd{-1};
std::atomic<int64_t> nextAttemptMs{0};

int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

const char* programName() {
  static const std::string name = [] {
    char path[4096];
    // readlink adds no terminator; the byte held back here takes the one written below.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return std::string("ironvale");
    path[n] = 0;
    const char* slash = std::strrchr(path, '/');
    return std::string(slash ? slash + 1 : path);
  }();
  return name.c_str();
}

int connectLogger() {
  std::lock_guard<std::mutex> hold(connectLock);
  // Read again under the lock: another thread may have connected in the meantime.
  int fd = loggerFd.load();
  if (fd >= 0) return fd;
  int64_t now = nowMs();
  if (now < nextAttemptMs.load()) return -1;
  // Set before the attempt, so each failure below also waits out the interval.
  nextAttemptMs.store(now + kRetryMs);
  fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  loggerFd.store(fd);
  return fd;
}

}  // namespace

void SystemLog(const char* text) {
  if (!text || !text[0]) return;
  int fd = loggerFd.load();
  if (fd < 0 && (nowMs() < nextAttemptMs.load() || (fd = connectLogger()) < 0)) return;
  char head[300];
  // The syslog priority is facility * 8 + severity: user (1) * 8 + informational (6) = 14.
  int headSize = std::snprintf(head, sizeof head, "<14>%s[%d]: ", programName(), int(getpid()));
  std::string message(head, size_t(headSize));
  message += text;
  if (send(fd, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) return;
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EMSGSIZE) return;  // busy logger: dropped
  // The logger went away: reconnect later.
  std::lock_guard<std::mutex> hold(connectLock);
  // Another thread may already have replaced the descriptor, so it is closed only while it is
  // still the shared one.
  if (loggerFd.load() == fd) {
    loggerFd.store(-1);
    close(fd);
  }
}

void SystemLogUseSocket(const char* path) {
  std::lock_guard<std::mutex> hold(connectLock);
  socketPath = path ? path : "";
  int fd = loggerFd.exchange(-1);
  if (fd >= 0) close(fd);
  // Lets the next message try the new path at once.
  nextAttemptMs.store(0);
}

}  // namespace platform
