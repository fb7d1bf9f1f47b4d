/*
 * Accepts browser connections on a loopback port and picks the sign-in code out of them. Once the
 * listener is open, the caller polls it: each poll accepts, reads without blocking and hands over
 * finished requests together with their sockets. answerCallbackRequests then replies, closes those
 * sockets and returns the code when one is accepted. Connections still being read stay in the
 * listener's pending list between polls.
 */
#include "launcher/web/loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "launcher/common/log_stamped.h"
#include "launcher/web/sign_in_callback.h"

namespace ivn {

namespace {

// The blank line ends the request head; a body is not waited for.
bool headComplete(const std::string& request) { return request.find("\r\n\r\n") != std::string::npos; }

void closePending(LoopbackListener& listener) {
  for (LoopbackConnection& c : listener.pending) ::close(c.socket);
  listener.pending.clear();
}

// Opens the listening socket; -1 on any failure (nothing left open).
int listenOnLoopback(int& port) {
  // Non-blocking and close-on-exec from the start: a program another thread
  // starts in between must not inherit the listener.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int one = 1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname reads back below.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  const bool ok = ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0 &&
                  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
                  ::listen(fd, kLoopbackBacklog) == 0;
  if (!ok) {
    ::close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

// --- Listener ---
bool openLoopbackListener(LoopbackListener& listener) {
  // Closing first lets an open listener be reopened without leaking its descriptors; if opening
  // fails, it stays closed.
  closeLoopbackListener(listener);
  int port = 0;
  const int fd = listenOnLoopback(port);
  if (fd < 0) return false;
  listener.socket = fd;
  listener.port = port;
  return true;
}

void closeLoopbackListener(LoopbackListener& listener) {
  closePending(listener);
  if (listener.socket >= 0) ::close(listener.socket);
  // The -1 marks the listener as closed: polling then returns nothing and a second close does
  // nothing.
  listener.socket = -1;
  listener.port = 0;
}

// Reads until the head is complete, the cap is reached or the socket has no more data. All three
// give ReadMore, so the caller must inspect the request itself to tell them apart.
int readLoopbackRequest(LoopbackConnection& connection) {
  if (connection.request.size() >= kLoopbackRequestCap) return ReadMore;
  char buffer[kLoopbackReadChunk];
  for (;;) {
    const ssize_t n = ::recv(connection.socket, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0) return ReadPeerClosed;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return ReadMore;
      return ReadError;
    }
    connection.request.append(buffer, size_t(n));
    if (headComplete(connection.request)) return ReadMore;
    // Tested after appending, so a request can exceed the cap by less than one chunk.
    if (connection.request.size() >= kLoopbackRequestCap) return ReadMore;
  }
}

std::vector<LoopbackRequest> pollLoopbackListener(LoopbackListener& listener, double now) {
  std::vector<LoopbackRequest> complete;
  if (listener.socket < 0) return complete;

  // The bound keeps a flood of connections from holding up the poll; the others wait in the
  // backlog.
  for (int i = 0; i < kLoopbackAcceptsPerPoll; ++i) {
    // accept4 sets the flags anew because Linux does not pass them on from the listening socket.
    const int fd = ::accept4(listener.socket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) break;
    // Linux has no SO_NOSIGPIPE: every send passes MSG_NOSIGNAL instead.
    listener.pending.push_back(LoopbackConnection{fd, now, std::string()});
  }

  std::vector<LoopbackConnection> kept;
  for (LoopbackConnection& c : listener.pending) {
    const int read = readLoopbackRequest(c);
    // An oversized request, or one cut short by the peer closing, is handed over as it stands so
    // that it still gets an answer. Its socket now belongs to the returned entry and is not closed
    // here.
    if (headComplete(c.request) || c.request.size() >= kLoopbackRequestCap ||
        (read == ReadPeerClosed && !c.request.empty())) {
      complete.push_back(LoopbackRequest{c.socket, std::move(c.request)});
      continue;
    }
    // The time runs from the accept and not from the last byte, so sending slowly does not extend
    // it.
    if (read != ReadMore || now - c.acceptedAt > kLoopbackIdleSeconds) {
      ::close(c.socket);
      continue;
    }
    kept.push_back(std::move(c));
  }
  listener.pending = std::move(kept);

  // Pending stays in accept order, so the front is the oldest connection and goes first.
  while (listener.pending.size() > kLoopbackMaxPending) {
    ::close(listener.pending.front().socket);
    listener.pending.erase(listener.pending.begin());
  }
  return complete;
}

// --- Answering ---
void sendAndClose(int socket, const std::string& bytes) {
  // A send may take only part of the bytes, so the loop continues from there. A full send buffer
  // ends the answer early instead of blocking.
  for (size_t at = 0; at < bytes.size();) {
    const ssize_t n = ::send(socket, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    at += size_t(n);
  }
  ::close(socket);
}

// The provider's error text comes from any local page: keep it on one log line.
static std::string printableForLog(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return text;
}

std::string answerCallbackRequests(std::vector<LoopbackRequest>& requests, std::string& expectedState,
                                   const std::string& pageText) {
  std::string code;
  for (LoopbackRequest& r : requests) {
    // Once a code is held, the remaining requests are closed unanswered and never parsed.
    if (!code.empty()) {
      ::close(r.socket);
      continue;
    }
    const SignInCallback callback = parseSignInCallback(r.request, expectedState);
    if (callback.kind == SignInCallback::NotCallback) {
      sendAndClose(r.socket, kCallbackNotFound);
      continue;
    }
    // The same page goes out for every callback, whether or not its code is accepted.
    sendAndClose(r.socket, callbackPage(pageText));
    if (callback.kind == SignInCallback::ProviderError)
      logStamped("[launcher] sign-in callback: the provider answered error=" + printableForLog(callback.error) +
                 " - still waiting");
    if (callback.kind != SignInCallback::CodeAccepted) continue;
    code = callback.code;
    // Emptied in the caller's own string, so the accepted state is used up together with its code.
    expectedState.clear();
  }
  // Every socket has been closed by now, so the entries must not be used again.
  requests.clear();
  return code;
}

}  // namespace ivn
