// Socket: a TCP socket whose waits are all bounded by the caller's
// milliseconds, so a worker thread can poll it and still see a stop request.
// Sockets are dual-stack IPv6: IPv4 peers are reached through mapped addresses.
#pragma once
#include "engine/net/sock_addr.h"

namespace OV {

class Socket {
 public:
  enum ConnectResult : int { CONNECT_FAILED = 0, CONNECT_DONE = 1, CONNECT_PENDING = 2 };

  Socket() = default;
  ~Socket() { close(); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  bool is() const { return descriptor >= 0; }

  bool createTcp();  // closes any open descriptor first
  // wait >= 0 makes the socket non-blocking. Never closes the socket.
  int connect(const SockAddr& addr, int wait_ms);
  bool connectReady(int wait_ms);  // readable or writable within the wait
  bool connectFailed();            // a pending socket error
  bool waitReadable(int wait_ms);  // wait <= 0 polls without waiting
  bool waitWritable(int wait_ms);

  // One system call each: bytes moved, 0 at the end of the stream, -1 on error.
  // Sending never raises SIGPIPE: a peer that has gone away is an error result.
  int send(const void* data, int size);
  int receive(void* buffer, int size);
  bool wouldBlock() const;  // the last error was EAGAIN or EINTR

  void close();

  int descriptor = -1;
};

}  // namespace OV
