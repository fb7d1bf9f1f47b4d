// SockAddr: one socket address, IPv4 or IPv6, in the platform's own record so
// it can be handed to connect as it is. The port is kept in network order; a
// cleared record is all zero.
#pragma once
#include <netinet/in.h>
#include <sys/socket.h>
#include <cstdint>

#include "engine/base/str.h"

namespace OV {

struct SockAddr {
  union {
    sockaddr base;
    sockaddr_in v4;
    sockaddr_in6 v6;
    uint8_t raw[28];
  };

  SockAddr() { clear(); }
  SockAddr& clear();

  int family() const { return base.sa_family; }
  bool isIPv4() const { return family() == AF_INET; }
  bool isIPv6() const { return family() == AF_INET6; }
  // The length connect expects for the family: 28 for IPv6, else 16.
  int length() const { return isIPv6() ? int(sizeof(sockaddr_in6)) : int(sizeof(sockaddr_in)); }
  int port() const;  // host order

  // address: the four bytes as they lie in memory (first number in the lowest byte).
  SockAddr& setIPv4(uint32_t address, int port);
  SockAddr& setIPv6(const uint8_t (&address)[16], int port);
  bool setText(const char* text, int port);  // numeric IPv4 or IPv6 text

  bool isLoopback() const;  // exactly 127.0.0.1 or ::1
  Str8 text() const;        // "1.2.3.4:80", "[::1]:443"
};
static_assert(sizeof(SockAddr) == 28, "the IPv6 record is the largest address kept");

bool operator==(const SockAddr& a, const SockAddr& b);

// The same address in the other family, for a socket of the other kind:
// IPv4 becomes its mapped form ::ffff:a.b.c.d (loopback included, so a host
// that answers on 127.0.0.1 only is still reached) and 0.0.0.0 becomes ::.
// IPv6 converts only for ::ffff:a.b.c.d, ::1 (127.0.0.1) and :: (0.0.0.0);
// false for any other address, which then stays as it was.
bool ConvertFamily(SockAddr& addr);

}  // namespace OV
