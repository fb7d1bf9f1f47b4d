/*
 * Finds the machine's public address by running three downloads and parsing the first line of each
 * finished one. start launches them and queues update, which polls once per queued call until a
 * reply parses or no download is still working. Either way stop ends the run and state returns to
 * IDLE, so result, cleared by start, is what tells success from failure.
 */
#include "engine/net/global_ip_checker.h"

#include <arpa/inet.h>
#include <cstring>

#include "engine/file/file_text.h"
#include "engine/net/resolve_host.h"

namespace OV {

GlobalIPChecker IPChecker;
MainThreadCalls IPCheckerCalls;

bool GlobalIPChecker::start(const Str& url0, const Str& url1, const Str& url2) {
  RecursiveLockGuard guard(lock_);
  stop();
  if (!IPCheckerCalls.add) return false;
  result_.clear();
  downloads_[0].create(url0);
  downloads_[1].create(url1);
  downloads_[2].create(url2);
  state_ = RUNNING;
  IPCheckerCalls.add(queuedUpdate, this);
  return true;
}

void GlobalIPChecker::queuedUpdate(void* user) {
  auto* checker = static_cast<GlobalIPChecker*>(user);
  if (checker->update() && IPCheckerCalls.add) IPCheckerCalls.add(queuedUpdate, checker);
}

bool GlobalIPChecker::accept(int i) {
  Download& d = downloads_[i];
  FileText text;
  text.openMem(d.data, int(d.size.load()));
  Str8 line;
  text.getLine(line);
  const char* p = line.text();
  if (i == 0) {
    // Only the first colon is skipped, so "IP: 2001:db8::1" leaves the IPv6 address whole.
    const char* colon = std::strchr(p, ':');
    if (!colon) return false;
    p = colon + 1;
    if (*p == ' ') p++;
  }
  uint32_t v4;
  if (ParseIPv4(p, v4)) {
    uint8_t mapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    std::memcpy(mapped + 12, &v4, 4);
    result_.setIPv6(mapped, 0);
    return true;
  }
  uint8_t v6[16];
  if (inet_pton(AF_INET6, p, v6) != 1) return false;
  result_.setIPv6(v6, 0);
  return true;
}

bool GlobalIPChecker::update() {
  RecursiveLockGuard guard(lock_);
  if (state_ != RUNNING) return false;
  bool working = false;
  // Counting down means that of several replies ready together, the highest index that parses
  // wins.
  for (int i = 2; i >= 0; i--) {
    Download& d = downloads_[i];
    uint8_t s = d.state;
    if (s == Download::DONE) {
      if (accept(i)) {
        stop();
        return false;
      }
      d.del();
      continue;
    }
    if (s >= Download::CONNECTING && s <= Download::RECEIVING) working = true;
  }
  if (working) return true;
  stop();
  return false;
}

void GlobalIPChecker::stop() {
  // start and update call this with lock_ already held, so the lock has to be recursive.
  RecursiveLockGuard guard(lock_);
  if (state_ != RUNNING) return;
  for (Download& d : downloads_) d.stop();
  if (IPCheckerCalls.remove) IPCheckerCalls.remove(queuedUpdate, this);
  for (Download& d : downloads_) d.del(-1);
  state_ = IDLE;
}

}  // namespace OV
