/*
 * Fills, compares, prints and converts socket addresses stored in one 28-byte record. The setters
 * clear the whole record before writing family, port and address, so unused bytes are zero and
 * equality can compare raw memory. Ports are swapped to network order on the way in and back by
 * port(), while address bytes are copied as they lie.
 */
#include "engine/net/sock_addr.h"

#include <arpa/inet.h>
#include <cstring>

namespace OV {

namespace {
constexpr uint8_t Loopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
constexpr uint8_t Any6[16] = {};
constexpr uint8_t MappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
}  // namespace

SockAddr& SockAddr::clear() {
  std::memset(raw, 0, sizeof(raw));
  return *this;
}

int SockAddr::port() const {
  if (isIPv4()) return ntohs(v4.sin_port);
  if (isIPv6()) return ntohs(v6.sin6_port);
  return 0;
}

SockAddr& SockAddr::setIPv4(uint32_t address, int port) {
  clear();
  v4.sin_family = AF_INET;
  v4.sin_port = htons(uint16_t(port));
  std::memcpy(&v4.sin_addr, &address, 4);
  return *this;
}

// address must not point into this record, because clear() wipes it before the copy.
SockAddr& SockAddr::setIPv6(const uint8_t (&address)[16], int port) {
  clear();
  v6.sin6_family = AF_INET6;
  v6.sin6_port = htons(uint16_t(port));
  std::memcpy(&v6.sin6_addr, address, 16);
  return *this;
}

// IPv4 is tried first, then IPv6. Text that is neither leaves the record cleared, not at its
// former address.
bool SockAddr::setText(const char* text, int port) {
  uint8_t bytes[16];
  if (inet_pton(AF_INET, text, bytes) == 1) {
    uint32_t a;
    std::memcpy(&a, bytes, 4);
    setIPv4(a, port);
    return true;
  }
  if (inet_pton(AF_INET6, text, bytes) == 1) {
    setIPv6(bytes, port);
    return true;
  }
  clear();
  return false;
}

bool SockAddr::isLoopback() const {
  if (isIPv4()) return v4.sin_addr.s_addr == htonl(INADDR_LOOPBACK);
  if (isIPv6()) return std::memcmp(&v6.sin6_addr, Loopback6, 16) == 0;
  return false;
}

// The brackets keep the colons of an IPv6 address apart from the one before the port. A cleared
// record gives an empty string.
Str8 SockAddr::text() const {
  char buf[INET6_ADDRSTRLEN] = {};
  Str8 s;
  if (isIPv4()) {
    inet_ntop(AF_INET, &v4.sin_addr, buf, sizeof(buf));
    s = buf;
  } else if (isIPv6()) {
    inet_ntop(AF_INET6, &v6.sin6_addr, buf, sizeof(buf));
    s = "[";
    s += buf;
    s += ']';
  } else {
    return s;
  }
  s += ':';
  s += int32_t(port());
  return s;
}

bool operator==(const SockAddr& a, const SockAddr& b) { return std::memcmp(a.raw, b.raw, sizeof(a.raw)) == 0; }

bool ConvertFamily(SockAddr& addr) {
  if (addr.isIPv4()) {
    int port = addr.port();
    uint8_t bytes[16] = {};
    if (addr.v4.sin_addr.s_addr != 0) {
      std::memcpy(bytes, MappedPrefix, 12);
      std::memcpy(bytes + 12, &addr.v4.sin_addr, 4);
    }
    addr.setIPv6(bytes, port);
    return true;
  }
  if (!addr.isIPv6()) return false;
  const uint8_t* a = reinterpret_cast<const uint8_t*>(&addr.v6.sin6_addr);
  int port = addr.port();
  uint32_t v4;
  if (std::memcmp(a, MappedPrefix, 12) == 0) {
    // a points into addr, so the four bytes are copied out before setIPv4 clears the record.
    std::memcpy(&v4, a + 12, 4);
  } else if (std::memcmp(a, Loopback6, 16) == 0) {
    v4 = htonl(INADDR_LOOPBACK);
  } else if (std::memcmp(a, Any6, 16) == 0) {
    v4 = 0;
  } else {
    return false;
  }
  addr.setIPv4(v4, port);
  return true;
}

}  // namespace OV
