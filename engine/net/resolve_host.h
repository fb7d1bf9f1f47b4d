// Host-name resolution with the engine's loopback rule: the machine's own name
// lists its interfaces, and loopback addresses are used only when nothing
// else answers. ResolveHost waits for the system's resolver; HostLookup runs
// it on a helper thread so a caller can wait in bounded steps and walk away.
#pragma once
#include <atomic>
#include <cstdint>

#include "engine/base/str.h"
#include "engine/memory/mem_ptr.h"
#include "engine/memory/mems.h"
#include "engine/net/sock_addr.h"

namespace OV {

// The machine's host name ("localhost" when it has none); set by InitSocket.
extern Str LocalHostName;

// Exactly four decimal numbers 0..255 joined by '.'; the first number lands in
// the lowest byte. Anything else gives false and address 0.
bool ParseIPv4(const char* text, uint32_t& address);

// Clears list and fills it with the host's addresses, each with port.
void ResolveHost(MemPtr<SockAddr> list, const Str& host, int port);

class HostLookup {
 public:
  HostLookup() = default;
  ~HostLookup() { cancel(); }
  HostLookup(const HostLookup&) = delete;
  HostLookup& operator=(const HostLookup&) = delete;

  bool start(const Str& host, int port);  // false when no helper thread starts
  // True once the lookup has finished; its addresses are then moved into out
  // and the lookup is over.
  bool wait(int wait_ms, Mems<SockAddr>& out);
  // Leaves a running lookup behind; its thread frees what it holds when the
  // resolver returns, so nobody waits for it.
  void cancel();
  bool running() const { return shared_ != nullptr; }

 private:
  struct Shared;
  Shared* shared_ = nullptr;
};

}  // namespace OV
