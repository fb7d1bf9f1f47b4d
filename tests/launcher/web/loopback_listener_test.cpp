// The loopback listener against real client sockets on 127.0.0.1. The poll
// takes the clock as an argument, so the idle limit is tested without sleeping.
#include "launcher/web/loopback_listener.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/launcher/web/web_test_peers.h"

namespace ivn {
namespace {

// Tests copy this into their own std::string before answering, because answerCallbackRequests
// takes the state by reference and empties it once a code is accepted.
constexpr const char* kState = "expected-state-0123456";

// Returns a blocking client socket that the caller must close, directly or through answerOf. The
// kernel completes the connection from the listen queue before the listener accepts it, so a test
// can connect first and poll afterwards on one thread.
int connectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return fd;
}

// MSG_NOSIGNAL turns a write to a closed connection into a failed check instead of a SIGPIPE that
// would end the test program. The ASSERT only leaves this helper, so the calling test runs on.
void sendText(int fd, const std::string& s) { ASSERT_EQ(::send(fd, s.data(), s.size(), MSG_NOSIGNAL), ssize_t(s.size())); }

// Everything the listener sent before closing (waits up to 2 s for the close).
std::string answerOf(int fd) {
  // Takes ownership of fd and closes it, so the caller must not use it again. The limit comes from
  // 200 waits of 10 ms; if the peer never closes, the text received so far is returned.
  std::string got;
  char buf[4096];
  for (int i = 0; i < 200; ++i) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10) <= 0) continue;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, size_t(n));
  }
  ::close(fd);
  return got;
}

// True when the peer closed the connection (EOF or reset) within 2 s.
bool closedByPeer(int fd) {
  // Unlike answerOf this leaves fd open for the caller to close. A received byte gives false at
  // once, so it only suits connections on which no answer is expected.
  char c;
  for (int i = 0; i < 200; ++i) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10) <= 0) continue;
    return ::recv(fd, &c, 1, 0) <= 0;
  }
  return false;
}

// Polls until at least count requests are complete (the sockets need a moment).
std::vector<LoopbackRequest> pollFor(LoopbackListener& l, size_t count, double now = 100.0) {
  // Gathers over several polls, as two clients may complete in different ones. The clock value
  // stays the same throughout, so real waiting never ages a connection. It gives up after 200
  // rounds and may then return fewer than count, or more when one poll completes several; callers
  // that index the result must check its size first.
  std::vector<LoopbackRequest> all;
  for (int i = 0; i < 200 && all.size() < count; ++i) {
    for (LoopbackRequest& r : pollLoopbackListener(l, now)) all.push_back(std::move(r));
    if (all.size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return all;
}

class LoopbackListenerTest : public ::testing::Test {
 protected:
  // Each test gets its own listener. The ASSERT keeps the test body from running without one;
  // TearDown runs regardless, also after a test that has already closed the listener itself.
  void SetUp() override { ASSERT_TRUE(openLoopbackListener(listener)); }
  void TearDown() override { closeLoopbackListener(listener); }
  LoopbackListener listener;
  ivntest::LogCapture log;
};

TEST_F(LoopbackListenerTest, ListensOnLoopbackOnlyWithASystemPort) {
  EXPECT_GT(listener.port, 0);
  sockaddr_in a{};
  socklen_t len = sizeof a;
  // Asks the kernel for the real binding instead of relying on what the listener recorded.
  ASSERT_EQ(::getsockname(listener.socket, reinterpret_cast<sockaddr*>(&a), &len), 0);
  EXPECT_EQ(ntohl(a.sin_addr.s_addr), uint32_t(INADDR_LOOPBACK));
  EXPECT_EQ(ntohs(a.sin_port), listener.port);
  // Close-on-exec keeps the socket out of programs started later, and non-blocking mode lets a
  // poll return when no client is waiting.
  EXPECT_TRUE(::fcntl(listener.socket, F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(::fcntl(listener.socket, F_GETFL) & O_NONBLOCK);
}

TEST_F(LoopbackListenerTest, CloseForgetsSocketAndPort) {
  const int fd = connectTo(listener.port);
  // Deliberately incomplete, so the request cannot finish and the connection is still open when
  // the listener closes.
  sendText(fd, "GET /cal");
  pollLoopbackListener(listener, 1.0);
  closeLoopbackListener(listener);
  EXPECT_EQ(listener.socket, -1);
  EXPECT_EQ(listener.port, 0);
  EXPECT_TRUE(listener.pending.empty());
  EXPECT_TRUE(closedByPeer(fd));
  ::close(fd);
  EXPECT_TRUE(pollLoopbackListener(listener, 2.0).empty());
}

TEST_F(LoopbackListenerTest, GoodCallbackGivesTheCodeAndThePage) {
  const int fd = connectTo(listener.port);
  sendText(fd, std::string("GET /callback?code=abc&state=") + kState + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  std::vector<LoopbackRequest> requests = pollFor(listener, 1);
  ASSERT_EQ(requests.size(), 1u);
  std::string state = kState;
  // A match returns the code, sends the page and clears the state. The page text goes in as plain
  // text, and the ampersand must come out escaped in the HTML checked below.
  EXPECT_EQ(answerCallbackRequests(requests, state, "Signed in & done"), "abc");
  EXPECT_TRUE(state.empty()) << "the state must not admit a second code";
  const std::string page = answerOf(fd);
  // Searching backwards from position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(page.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_NE(page.find("<h2>Signed in &amp; done</h2>"), std::string::npos);
}

TEST_F(LoopbackListenerTest, OtherPathsGet404AndChangeNothing) {
  const int fd = connectTo(listener.port);
  sendText(fd, "GET /favicon.ico HTTP/1.1\r\n\r\n");
  std::vector<LoopbackRequest> requests = pollFor(listener, 1);
  std::string state = kState;
  EXPECT_EQ(answerCallbackRequests(requests, state, "page"), "");
  // An unrelated request must not use up the state, or the real callback after it would be
  // refused.
  EXPECT_EQ(state, kState);
  EXPECT_EQ(answerOf(fd), "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

TEST_F(LoopbackListenerTest, WrongStateAndProviderErrorsKeepWaiting) {
  const int wrong = connectTo(listener.port);
  // One request has a code with a foreign state, the other the right state with an error instead
  // of a code. Both get a 200 page, but neither yields a code or consumes the state.
  sendText(wrong, "GET /callback?code=abc&state=forged HTTP/1.1\r\n\r\n");
  const int denied = connectTo(listener.port);
  sendText(denied, std::string("GET /callback?error=access_denied&state=") + kState + " HTTP/1.1\r\n\r\n");
  std::vector<LoopbackRequest> requests = pollFor(listener, 2);
  std::string state = kState;
  EXPECT_EQ(answerCallbackRequests(requests, state, "page"), "");
  EXPECT_EQ(state, kState);
  EXPECT_EQ(answerOf(wrong).rfind("HTTP/1.1 200 OK", 0), 0u);
  EXPECT_EQ(answerOf(denied).rfind("HTTP/1.1 200 OK", 0), 0u);
  EXPECT_TRUE(log.contains("[launcher] sign-in callback: the provider answered error=access_denied - still waiting"));

  // An error text with line breaks stays on one log line.
  const int forged = connectTo(listener.port);
  sendText(forged, std::string("GET /callback?error=bad%0A(00:00:00.000)%20forged&state=") + kState + " HTTP/1.1\r\n\r\n");
  requests = pollFor(listener, 1);
  EXPECT_EQ(answerCallbackRequests(requests, state, "page"), "");
  answerOf(forged);
  // The %0A decodes to a line break, which the log shows as a question mark, while %20 becomes an
  // ordinary space.
  EXPECT_TRUE(log.contains("error=bad?(00:00:00.000) forged - still waiting"));

  // The listener still takes the real callback afterwards.
  const int good = connectTo(listener.port);
  sendText(good, std::string("GET /callback?code=later&state=") + kState + " HTTP/1.1\r\n\r\n");
  requests = pollFor(listener, 1);
  EXPECT_EQ(answerCallbackRequests(requests, state, "page"), "later");
  answerOf(good);
}

TEST_F(LoopbackListenerTest, OnlyTheFirstCallbackOfAPollIsTaken) {
  const int first = connectTo(listener.port);
  sendText(first, std::string("GET /callback?code=one&state=") + kState + " HTTP/1.1\r\n\r\n");
  const int second = connectTo(listener.port);
  sendText(second, std::string("GET /callback?code=two&state=") + kState + " HTTP/1.1\r\n\r\n");
  std::vector<LoopbackRequest> requests = pollFor(listener, 2);
  ASSERT_EQ(requests.size(), 2u);
  // Both requests carry the valid state and are answered in one call. The first match empties it,
  // and the replay further down meets that same emptied string.
  std::string state = kState;
  EXPECT_EQ(answerCallbackRequests(requests, state, "page"), "one");
  EXPECT_EQ(answerOf(first).rfind("HTTP/1.1 200 OK", 0), 0u);
  EXPECT_EQ(answerOf(second), "") << "the second connection is closed without an answer";

  // A replay of the same state in a later poll no longer yields a code.
  const int replay = connectTo(listener.port);
  sendText(replay, std::string("GET /callback?code=three&state=") + kState + " HTTP/1.1\r\n\r\n");
  requests = pollFor(listener, 1);
  EXPECT_EQ(answerCallbackRequests(requests, state, "page"), "");
  answerOf(replay);
}

TEST_F(LoopbackListenerTest, HalfARequestIsDroppedAfterTwoSeconds) {
  const int fd = connectTo(listener.port);
  sendText(fd, "GET /callback?co");
  // Repeats until the listener has accepted the connection, with the clock held at 10.0 so that
  // this is its starting time. The checks below then see an age of exactly 2.0, which is kept, and
  // 2.01, which is dropped.
  for (int i = 0; i < 50 && listener.pending.empty(); ++i) {
    EXPECT_TRUE(pollLoopbackListener(listener, 10.0).empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(listener.pending.size(), 1u);
  EXPECT_TRUE(pollLoopbackListener(listener, 12.0).empty());
  EXPECT_EQ(listener.pending.size(), 1u) << "2 s exactly is still within the limit";
  EXPECT_TRUE(pollLoopbackListener(listener, 12.01).empty());
  EXPECT_TRUE(listener.pending.empty());
  EXPECT_TRUE(closedByPeer(fd));
  ::close(fd);
}

TEST_F(LoopbackListenerTest, RequestEndedByThePeerIsComplete) {
  const int fd = connectTo(listener.port);
  // Has no blank line to end the headers. Shutting down only the sending side signals the end of
  // the request, while the client can still read the answer.
  sendText(fd, "GET /favicon.ico HTTP/1.0");
  ::shutdown(fd, SHUT_WR);
  std::vector<LoopbackRequest> requests = pollFor(listener, 1);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].request, "GET /favicon.ico HTTP/1.0");
  std::string state = kState;
  answerCallbackRequests(requests, state, "page");
  EXPECT_EQ(answerOf(fd).rfind("HTTP/1.1 404", 0), 0u);
}

TEST_F(LoopbackListenerTest, ConnectionsThatSendNothingArePruned) {
  const int silent = connectTo(listener.port);
  ::shutdown(silent, SHUT_WR);  // closed with nothing sent: dropped
  std::vector<int> idle;
  for (int i = 0; i < 10; ++i) idle.push_back(connectTo(listener.port));
  // There is no request to wait for, so a fixed number of rounds gives the connections time to
  // arrive. The clock stands still at 50.0, so connections are closed for their number and not for
  // their age. Ten idle ones against a limit of eight means the first two must go.
  for (int i = 0; i < 20; ++i) {
    pollLoopbackListener(listener, 50.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(listener.pending.size(), kLoopbackMaxPending);
  EXPECT_TRUE(closedByPeer(silent));
  EXPECT_TRUE(closedByPeer(idle[0])) << "the oldest beyond eight are closed";
  EXPECT_TRUE(closedByPeer(idle[1]));
  for (int fd : idle) ::close(fd);
  ::close(silent);
}

TEST_F(LoopbackListenerTest, RequestsAreCappedNear16KiB) {
  const int fd = connectTo(listener.port);
  // Holds 20019 bytes and no end of headers, so only the size cap can complete it.
  const std::string huge = "GET /callback?code=" + std::string(20000, 'a');
  ::send(fd, huge.data(), huge.size(), MSG_NOSIGNAL);
  std::vector<LoopbackRequest> requests = pollFor(listener, 1);
  ASSERT_EQ(requests.size(), 1u);
  // The cap is checked between reads: the last read starts below the cap and adds at most one
  // chunk, which gives this range. These requests are never answered, so the test closes the
  // accepted socket itself.
  EXPECT_GE(requests[0].request.size(), kLoopbackRequestCap);
  EXPECT_LT(requests[0].request.size(), kLoopbackRequestCap + kLoopbackReadChunk);
  ::close(requests[0].socket);
  ::close(fd);
}

}  // namespace
}  // namespace ivn
