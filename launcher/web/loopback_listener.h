// The loopback listener of the browser sign-in: a non-blocking TCP socket on
// 127.0.0.1 (port chosen by the system) that the browser is redirected to.
// Polled once per frame on the main thread: it accepts, reads request heads
// without ever blocking, drops connections that idle or pile up, and hands
// back complete requests for answering.
//
// Map: records | listener | answering
#pragma once
#include <string>
#include <vector>

namespace ivn {

// Bounds that keep one frame's work and the memory of a hostile local peer small.
inline constexpr int kLoopbackBacklog = 16;
inline constexpr int kLoopbackAcceptsPerPoll = 64;
inline constexpr size_t kLoopbackReadChunk = 2048;
inline constexpr size_t kLoopbackRequestCap = 16384;
inline constexpr size_t kLoopbackMaxPending = 8;
inline constexpr double kLoopbackIdleSeconds = 2.0;

// --- Records ---
struct LoopbackConnection {
  int socket = -1;
  double acceptedAt = 0;  // seconds, steady clock
  std::string request;    // bytes received so far
};

struct LoopbackListener {
  int socket = -1;  // -1 when closed
  int port = 0;     // 0 when closed
  std::vector<LoopbackConnection> pending;
};

// A complete request; the caller answers and closes the socket.
struct LoopbackRequest {
  int socket = -1;
  std::string request;
};

// --- Listener ---
bool openLoopbackListener(LoopbackListener& listener);
std::vector<LoopbackRequest> pollLoopbackListener(LoopbackListener& listener, double now);
enum LoopbackRead : int { ReadMore = 0, ReadPeerClosed = 1, ReadError = 2 };
int readLoopbackRequest(LoopbackConnection& connection);
void closeLoopbackListener(LoopbackListener& listener);

// --- Answering ---
// Sends every byte it can without blocking or raising SIGPIPE, then closes.
void sendAndClose(int socket, const std::string& bytes);

// Answers the requests of one poll in order: 404 for what is not a callback,
// the page (pageText) for every callback, and after an accepted code closes
// the later ones unanswered. Returns the accepted code, or empty. The state
// is single-use: it is cleared once it has admitted a code.
std::string answerCallbackRequests(std::vector<LoopbackRequest>& requests, std::string& expectedState,
                                   const std::string& pageText);

}  // namespace ivn
