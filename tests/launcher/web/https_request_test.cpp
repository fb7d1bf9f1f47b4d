// postForm against the login-service peer.
#include "launcher/web/https_request.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/launcher/web/web_test_peers.h"

namespace ivn {
namespace {

// Exercises postForm against a scripted peer: how fields are encoded, what status and body the
// caller gets, and how cancelling, redirects and logging behave. A test first gives the peer its
// replies, then posts, then compares the output arguments with what the peer recorded and what the
// log captured. The body and status start with values no reply here supplies, so a test can tell
// an argument that was written from one left alone.
OV::Str urlOf(const std::string& text) { return OV::DecodeUTF8(text.c_str()); }

class PostFormTest : public ::testing::Test {
 protected:
  ivntest::LoginPeer peer;
  ivntest::LogCapture log;
  // Once set it stays set, but each test gets a fixture of its own, so a cancelled request does
  // not affect the others.
  std::atomic<bool> cancel{false};
  std::string body = "untouched";
  int status = -1;
};

TEST_F(PostFormTest, SendsFieldsInOrderAsUtf8Form) {
  peer.replies({{"/form", 200, "{\"ok\":true}"}});
  const std::vector<OV::HttpParam> fields = {formField("b", "x y&z=+%"), formField("a", "caf\xC3\xA9")};
  ASSERT_TRUE(postForm(urlOf(peer.origin() + "/form"), fields, body, status, cancel));
  EXPECT_EQ(status, 200);
  EXPECT_EQ(body, "{\"ok\":true}");
  const std::string record = peer.record();
  EXPECT_NE(record.find("\"form\": {\"b\": \"x y&z=+%\", \"a\": \"caf\\u00e9\"}"), std::string::npos) << record;
  EXPECT_NE(record.find("application/x-www-form-urlencoded"), std::string::npos);
}

TEST_F(PostFormTest, ErrorStatusIsReportedAndBodyKept) {
  peer.replies({{"/form", 403, "{\"error\":\"no\"}"}});
  EXPECT_FALSE(postForm(urlOf(peer.origin() + "/form"), {formField("a", "b")}, body, status, cancel));
  EXPECT_EQ(status, 403);
  // The body of an error reply is not handed over; the caller learns only the status.
  EXPECT_EQ(body, "untouched");
  EXPECT_TRUE(log.contains("[launcher] POST " + peer.origin() + "/form -> HTTP 403")) << log.text();
}

TEST_F(PostFormTest, EmptySuccessLeavesBodyAsItWas) {
  peer.replies({{"/form", 204, ""}});
  EXPECT_TRUE(postForm(urlOf(peer.origin() + "/form"), {formField("a", "b")}, body, status, cancel));
  EXPECT_EQ(status, 204);
  // Success does not imply a fresh body: a caller reusing a string still finds its earlier
  // contents after an empty reply.
  EXPECT_EQ(body, "untouched");
}

TEST_F(PostFormTest, NoReplyCases) {
  // A port nobody listens on: the peer's own, once it is gone.
  std::string closedOrigin;
  {
    // The inner block ends the peer's life but keeps its origin, giving a port that was just in
    // use and is now closed.
    ivntest::LoginPeer gone;
    closedOrigin = gone.origin();
  }
  EXPECT_FALSE(postForm(urlOf(closedOrigin + "/form"), {formField("a", "b")}, body, status, cancel));
  // Zero stands for no HTTP reply at all, and it is written over the initial -1.
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(log.contains("[launcher] POST " + closedOrigin + "/form -> no reply (unreachable / TLS / timeout)"));

  peer.replies({{"/form", 200, "late", 5.0}});
  // The first request left 0 here, which is also the result expected next; without the reset an
  // unwritten status would pass.
  status = -1;
  // postForm blocks this thread, so the flag has to be raised from another one while the request
  // is waiting.
  std::thread canceller([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel = true;
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(postForm(urlOf(peer.origin() + "/form"), {formField("a", "b")}, body, status, cancel));
  canceller.join();
  // Finishing well before the delayed reply shows that the flag ended the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(body, "untouched");
  EXPECT_EQ(log.count("-> no reply (unreachable / TLS / timeout)"), 2u);
}

// The form (a code and its verifier) is repeated only to the origin it was
// posted to; "localhost" and another port are each another origin.
TEST_F(PostFormTest, RedirectsRepeatTheFormOnlyToTheSameOrigin) {
  ivntest::LoginPeer other;
  struct Case {
    int code;
    std::string location;
  };
  const std::vector<Case> elsewhere = {
      {307, other.origin() + "/steal"},
      {308, other.origin() + "/steal"},
      {307, "http://localhost:" + std::to_string(other.port()) + "/steal"},
      {302, other.origin() + "/steal"},
  };
  for (const Case& c : elsewhere) {
    SCOPED_TRACE(std::to_string(c.code) + " " + c.location);
    peer.replies({{"/form", c.code, "", 0, false, c.location}});
    status = -1;
    EXPECT_FALSE(postForm(urlOf(peer.origin() + "/form"), {formField("code_verifier", "SECRET-V")}, body, status,
                          cancel));
    // A refused redirect reports its own code, not 0 as for a missing reply.
    EXPECT_EQ(status, c.code);
    EXPECT_EQ(body, "untouched");
  }
  EXPECT_EQ(other.record(), "");
  // Three of the four cases name this origin; the localhost one is logged under a different origin
  // text.
  EXPECT_EQ(log.count("redirect to " + other.origin() + " refused"), 3u) << log.text();

  // A relative location stays on the same origin, so the 307 is followed and the form is posted
  // again.
  peer.replies({{"/form", 307, "", 0, false, "/again"}, {"/again", 200, "{\"ok\":1}"}});
  ASSERT_TRUE(postForm(urlOf(peer.origin() + "/form"), {formField("code_verifier", "V2")}, body, status, cancel));
  EXPECT_EQ(status, 200);
  EXPECT_EQ(body, "{\"ok\":1}");
  EXPECT_NE(peer.record().find("\"path\": \"/again\", "), std::string::npos) << peer.record();
  EXPECT_NE(peer.record().find("\"form\": {\"code_verifier\": \"V2\"}"), std::string::npos);
}

TEST_F(PostFormTest, FieldValuesNeverReachTheLog) {
  // An error status is used because failed requests are logged with their address, which is where
  // a field value could slip in.
  peer.replies({{"/form", 500, ""}});
  postForm(urlOf(peer.origin() + "/form"), {formField("refresh_token", "SECRET-RT")}, body, status, cancel);
  EXPECT_EQ(status, 500);
  EXPECT_FALSE(log.contains("SECRET-RT"));
}

}  // namespace
}  // namespace ivn
