/*
 * Turns a host name into socket addresses, on the calling thread or on a detached helper.
 * ResolveHost passes interface or resolver addresses through Collector, which holds loopback ones
 * back for when the list would otherwise stay empty. HostLookup runs the same function on a
 * heap-allocated Shared referenced by both owner and thread; whichever lets go last frees it, so
 * the owner need not wait for the resolver.
 */
#include "engine/net/resolve_host.h"

#include <ifaddrs.h>
#include <netdb.h>
#include <pthread.h>
#include <cstring>

#include "engine/misc/thread_event.h"

namespace OV {

Str LocalHostName;

bool ParseIPv4(const char* text, uint32_t& address) {
  address = 0;
  if (!text) return false;
  uint32_t result = 0;
  const char* p = text;
  for (int part = 0; part < 4; part++) {
    if (part && *p++ != '.') return false;
    if (*p < '0' || *p > '9') return false;
    uint32_t n = 0;
    for (int digits = 0; *p >= '0' && *p <= '9'; p++, digits++) {
      // A fourth digit is refused before it is added, so n stays at most 999 and cannot overflow;
      // "001" still reads as 1.
      if (digits == 3) return false;
      n = n * 10 + uint32_t(*p - '0');
    }
    if (n > 255) return false;
    result |= n << (8 * part);
  }
  if (*p) return false;
  address = result;
  return true;
}

namespace {

// Loopback addresses are held back so that a real interface wins; the ones
// seen are kept as they are, so a server on 127.0.0.1 only is dialled on IPv4.
struct Collector {
  MemPtr<SockAddr>& list;
  int port;
  SockAddr loopback[2];
  int loopbacks = 0;

  void add(const sockaddr* sa, size_t len) {
    if (!sa || len > sizeof(SockAddr)) return;
    SockAddr a;
    if (sa->sa_family == AF_INET && len >= sizeof(sockaddr_in)) {
      a.setIPv4(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr, port);
    } else if (sa->sa_family == AF_INET6 && len >= sizeof(sockaddr_in6)) {
      // The whole structure is copied so that a link-local address keeps its scope id; then the
      // port is replaced.
      std::memcpy(&a.v6, sa, sizeof(sockaddr_in6));
      a.v6.sin6_port = htons(uint16_t(port));
    } else {
      return;
    }
    if (!a.isLoopback()) {
      list.New() = a;
      return;
    }
    for (int i = 0; i < loopbacks; i++)
      if (loopback[i] == a) return;
    if (loopbacks < 2) loopback[loopbacks++] = a;
  }
};

}  // namespace

void ResolveHost(MemPtr<SockAddr> list, const Str& host, int port) {
  list.clear();
  Collector c{list, port, {}, 0};
  if (LocalHostName.is() && host.length() == LocalHostName.length() &&
      std::memcmp(host.text(), LocalHostName.text(), sizeof(char16_t) * size_t(host.length())) == 0) {
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) == 0) {
      for (ifaddrs* i = all; i; i = i->ifa_next) {
        if (!i->ifa_addr) continue;
        // ifaddrs carries no length, so it is derived from the family; add drops families other
        // than IPv4 and IPv6.
        size_t len = i->ifa_addr->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
        c.add(i->ifa_addr, len);
      }
      freeifaddrs(all);
    }
  }
  // Also reached when the interfaces offered only loopback addresses; c still holds those, and add
  // skips repeats of them from the resolver.
  if (!list.count()) {
    Str8 name = host;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a fixed socket type getaddrinfo may list an address once per type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* res = nullptr;
    if (getaddrinfo(name.text(), nullptr, &hints, &res) == 0) {
      for (addrinfo* r = res; r; r = r->ai_next) c.add(r->ai_addr, r->ai_addrlen);
      freeaddrinfo(res);
    }
  }
  if (!list.count())
    for (int i = 0; i < c.loopbacks; i++) list.New() = c.loopback[i];
}

// --- HostLookup ---

struct HostLookup::Shared {
  std::atomic<int> refs{2};  // the owner and the helper thread
  Str host;
  int port = 0;
  Mems<SockAddr> result;
  ThreadEvent done{false};

  void release() {
    if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  static void* run(void* self) {
    Shared* s = static_cast<Shared*>(self);
    ResolveHost(s->result, s->host, s->port);
    s->done.signal();
    // Must come last: the owner may already have let go, and then this call frees s.
    s->release();
    return nullptr;
  }
};

bool HostLookup::start(const Str& host, int port) {
  cancel();
  Shared* s = new Shared;
  s->host = host;
  s->port = port;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    delete s;
    return false;
  }
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, &Shared::run, s);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // No thread exists to drop the second reference, so release would leave the count at 1 and s
    // allocated.
    delete s;
    return false;
  }
  shared_ = s;
  return true;
}

bool HostLookup::wait(int wait_ms, Mems<SockAddr>& out) {
  if (!shared_) return false;
  if (!shared_->done.wait(wait_ms > 0 ? wait_ms : 0)) return false;
  // done has been signalled, so the thread no longer writes result. True with an empty out means
  // no address was found.
  out.setNumDiscard(shared_->result.elms());
  for (int i = 0; i < out.elms(); i++) out[i] = shared_->result[i];
  cancel();
  return true;
}

void HostLookup::cancel() {
  if (!shared_) return;
  shared_->release();
  shared_ = nullptr;
}

}  // namespace OV
