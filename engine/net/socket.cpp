#include "engine/net/socket.h"

#include <errno.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace OV {

namespace {

// poll rather than select: select's fixed descriptor set would be overrun by
// a descriptor numbered past FD_SETSIZE in a process with many open files.
bool PollFor(int fd, short events, int wait_ms) {
  if (fd < 0) return false;
  pollfd p{fd, events, 0};
  int rc;
  do {
    rc = ::poll(&p, 1, wait_ms > 0 ? wait_ms : 0);
  } while (rc < 0 && errno == EINTR && wait_ms <= 0);
  return rc > 0 && p.revents != 0;
}

int PendingError(int fd) {
  int err = 0;
  socklen_t len = sizeof(err);
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return 0;
  return err;
}

int ConnectOnce(int fd, const SockAddr& addr) {
  int rc;
  do {
    rc = ::connect(fd, &addr.base, socklen_t(addr.length()));
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

}  // namespace

bool Socket::createTcp() {
  close();
  descriptor = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (descriptor < 0) return false;
  int off = 0, on = 1;
  setsockopt(descriptor, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof(off));
  // Callers write whole requests and TLS flights; holding a small write back
  // until the previous one is acknowledged (Nagle) only adds the peer's
  // delayed-ACK time, up to 40 ms, to a resumed TLS handshake.
  setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  return true;
}

int Socket::connect(const SockAddr& addr, int wait_ms) {
  if (!is()) return CONNECT_FAILED;
  if (wait_ms >= 0) {
    int on = 1;
    ioctl(descriptor, FIONBIO, &on);
  }
  int err = ConnectOnce(descriptor, addr);
  if (err == 0) return CONNECT_DONE;
  if (err == EPERM || err == EINVAL || err == EAFNOSUPPORT) {
    SockAddr other = addr;
    if (!ConvertFamily(other)) return CONNECT_FAILED;
    err = ConnectOnce(descriptor, other);
    if (err == 0) return CONNECT_DONE;
  }
  if (err != EINPROGRESS) return CONNECT_FAILED;
  if (connectReady(wait_ms)) {
    // Ready also means "failed": a refused connection wakes the wait too.
    return PendingError(descriptor) ? CONNECT_FAILED : CONNECT_DONE;
  }
  return PendingError(descriptor) ? CONNECT_FAILED : CONNECT_PENDING;
}

bool Socket::connectReady(int wait_ms) { return PollFor(descriptor, POLLIN | POLLOUT, wait_ms); }

bool Socket::connectFailed() { return is() && PendingError(descriptor) != 0; }

bool Socket::waitReadable(int wait_ms) { return PollFor(descriptor, POLLIN, wait_ms); }

bool Socket::waitWritable(int wait_ms) { return PollFor(descriptor, POLLOUT, wait_ms); }

int Socket::send(const void* data, int size) {
  if (!is()) {
    errno = EBADF;
    return -1;
  }
  return int(::send(descriptor, data, size_t(size > 0 ? size : 0), MSG_NOSIGNAL));
}

int Socket::receive(void* buffer, int size) {
  if (!is()) {
    errno = EBADF;
    return -1;
  }
  return int(::recv(descriptor, buffer, size_t(size > 0 ? size : 0), 0));
}

bool Socket::wouldBlock() const { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

void Socket::close() {
  if (descriptor < 0) return;
  ::close(descriptor);
  descriptor = -1;
}

}  // namespace OV
