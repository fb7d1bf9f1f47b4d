// The public-address checker against canned services on loopback, its
// update run from a main-thread queue of the test's own.
#include "engine/net/global_ip_checker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "tests/engine/net/test_peers.h"

using namespace OV;
using namespace OVTest;

namespace {

// Entries waiting for a frame, as function and user pointer. Both parts identify an entry, so
// remove has to be given the pair that add was given.
std::vector<std::pair<void (*)(void*), void*>> Queue;

class IPCheckerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IPCheckerCalls.add = [](void (*func)(void*), void* user) { Queue.emplace_back(func, user); };
    IPCheckerCalls.remove = [](void (*func)(void*), void* user) {
      std::erase(Queue, std::make_pair(func, user));
    };
  }
  void TearDown() override {
    // Stopping comes before the hooks are cleared, so the checker can still take a queued call
    // back through remove.
    IPChecker.stop();
    Queue.clear();
    IPCheckerCalls = {};
  }
  // Runs the queued calls frame by frame until none is left (bounded by the test's timeout).
  void runFrames() {
    while (!Queue.empty()) {
      // The batch is moved out before it runs, so a function that queues itself again goes into
      // the next frame's batch and does not disturb the vector being walked.
      auto calls = std::exchange(Queue, {});
      for (auto& [func, user] : calls) func(user);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
};

std::string Reply(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST_F(IPCheckerTest, FirstAcceptedReplyIsTheResultAndEndsTheQueuedCalls) {
  struct Case {
    const char* what;
    std::string first, second, third;
    const char* result;  // null: none accepted
  };
  const Case cases[] = {
      {"first service, after its colon", "Current IP Address: 203.0.113.7\n", "junk", "junk", "[::ffff:203.0.113.7]:0"},
      {"IPv6 from the third", "no colon here", "not an address", "2001:db8::1", "[2001:db8::1]:0"},
      {"nothing parses", "ip: nope", "also not", "1.2.3", nullptr},
  };
  for (const Case& c : cases) {
    CannedServer a(Reply(c.first)), b(Reply(c.second)), d(Reply(c.third));
    ASSERT_TRUE(IPChecker.start(Str(a.url().c_str()), Str(b.url().c_str()), Str(d.url().c_str()))) << c.what;
    // A start queues exactly one call. The frames then end only once the checker stops queueing
    // itself.
    EXPECT_EQ(Queue.size(), 1u) << c.what;
    runFrames();
    EXPECT_EQ(IPChecker.state(), GlobalIPChecker::IDLE) << c.what;
    if (c.result) EXPECT_STREQ(IPChecker.result().text().text(), c.result) << c.what;
    else EXPECT_FALSE(IPChecker.result().isIPv6()) << c.what;
  }
}

TEST_F(IPCheckerTest, DoesNotStartWithoutAMainThreadQueue) {
  // Without the add hook there is nothing to drive the update, so start has to refuse and leave
  // the state idle.
  IPCheckerCalls = {};
  EXPECT_FALSE(IPChecker.start(u"http://127.0.0.1:9/", u"http://127.0.0.1:9/", u"http://127.0.0.1:9/"));
  EXPECT_EQ(IPChecker.state(), GlobalIPChecker::IDLE);
}

}  // namespace
