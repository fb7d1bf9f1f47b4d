// The realm parser on JSON documents, and the pre-flight against the
// login-service peer.
#include "launcher/web/realm_status.h"

#include <gtest/gtest.h>

#include "launcher/web/service_origins.h"
#include "tests/launcher/web/web_test_peers.h"

namespace ivn {
namespace {

// The parse check is an EXPECT because an ASSERT cannot be used in a function that returns a
// value. A broken document is therefore reported with its text, and parseRealmStatus still runs on
// whatever doc holds.
RealmStatus parsed(const std::string& json) {
  JsonValue doc;
  EXPECT_TRUE(JsonParse(json, doc, nullptr)) << json;
  return parseRealmStatus(doc);
}

TEST(RealmStatusParse, ModeTable) {
  struct Case {
    const char* realm;
    const char* mode;
  };
  // Each realm text is spliced in as the value of "realm". The three known words match only in
  // lower case, so "Open" becomes "unknown" like any other unfamiliar word. An empty, non-string
  // or absent mode gives an empty string instead, which keeps "said nothing" apart from "said
  // something new".
  const Case cases[] = {
      {"{\"mode\":\"open\"}", "open"},     {"{\"mode\":\"staff\"}", "staff"},
      {"{\"mode\":\"closed\"}", "closed"}, {"{\"mode\":\"Open\"}", "unknown"},
      {"{\"mode\":\"maint\"}", "unknown"}, {"{\"mode\":\"\"}", ""},
      {"{\"mode\":1}", ""},                {"{}", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(parsed(std::string("{\"realm\":") + c.realm + "}").mode, c.mode) << c.realm;
  // The mode is read only from inside a realm object: a realm that is itself a string gives
  // nothing, and neither does a mode at the top level.
  EXPECT_EQ(parsed("{\"realm\":\"open\"}").mode, "");
  EXPECT_EQ(parsed("{\"mode\":\"open\"}").mode, "");
}

TEST(RealmStatusParse, OpensAtInWholeSeconds) {
  struct Case {
    const char* value;
    int64_t seconds;
  };
  // The reply counts milliseconds and the result whole seconds, rounded down: 1700000000999 gives
  // 1700000000 and 999 gives 0. Negative numbers and quoted numbers give 0, and a fraction is
  // dropped, so 2500.7 gives 2.
  const Case cases[] = {{"1700000000999", 1700000000}, {"999", 0}, {"1000", 1}, {"0", 0},
                        {"-5000", 0},                  {"\"5000\"", 0}, {"2500.7", 2}};
  for (const Case& c : cases)
    EXPECT_EQ(parsed(std::string("{\"realm\":{\"opens_at\":") + c.value + "}}").opensAt, c.seconds) << c.value;
}

TEST(RealmStatusParse, MessageDropsControlsAndKeeps200Characters) {
  const std::string printable(250, 'x');
  EXPECT_EQ(parsed("{\"realm\":{\"message\":\"" + printable + "\"}}").message, std::string(200, 'x'));
  // Tabs and line feeds go without counting; multi-byte characters count once.
  std::string mixed = "a\\tb\\nc";
  // Three letters and 199 two-byte characters make 202 that count, so the limit of 200 leaves
  // "abc" and 197 of them. Counting the tab and line feed would leave 195, and counting bytes
  // would leave far fewer.
  for (int i = 0; i < 199; ++i) mixed += "\xC3\xA9";
  const std::string message = parsed("{\"realm\":{\"message\":\"" + mixed + "\"}}").message;
  std::string expected = "abc";
  for (int i = 0; i < 197; ++i) expected += "\xC3\xA9";
  EXPECT_EQ(message, expected);
  // U+007F lies above the range below 0x20 but is dropped as a control character too.
  EXPECT_EQ(parsed("{\"realm\":{\"message\":\"x\\u007fy\"}}").message, "xy");
  EXPECT_EQ(parsed("{\"realm\":{\"message\":7}}").message, "");
}

// Each test gets its own peer, log and cancel flag. The peer has to be declared before origin,
// whose initialiser asks it for its address; destruction runs in reverse, so the override goes
// before the peer does.
class PreflightTest : public ::testing::Test {
 protected:
  ivntest::LoginPeer peer;
  ivntest::EnvFor origin{kLoginOriginSwitch, peer.origin()};
  ivntest::LogCapture log;
  std::atomic<bool> cancel{false};
};

TEST_F(PreflightTest, PlayableOpenRealm) {
  // A scripted reply is a path, an HTTP status and a body. The later tests add a delay in seconds
  // as a fourth value.
  peer.replies({{"/status", 200,
                 "{\"playable\":true,\"realm\":{\"mode\":\"open\",\"message\":\"Welcome\",\"opens_at\":5000}}"}});
  const PreflightResult r = runPreflight(cancel);
  // The verdict has three values: 1 for playable, 0 for not playable and -1 for unknown. The
  // replied flag tells separately whether a usable document arrived.
  EXPECT_EQ(r.playable, 1);
  EXPECT_TRUE(r.replied);
  EXPECT_EQ(r.mode, "open");
  EXPECT_EQ(r.message, "Welcome");
  EXPECT_EQ(r.opensAt, 5);
  EXPECT_NE(peer.record().find("\"method\": \"GET\", \"path\": \"/status\""), std::string::npos);
}

TEST_F(PreflightTest, VerdictTable) {
  struct Case {
    const char* body;
    int playable;
    bool noPlayableLine;
  };
  // Only a JSON true or false is a verdict. The number 1 and null are treated like a missing
  // field: the result is -1 with a log line, while replied stays true because the document itself
  // was readable. A closed realm does not turn the unknown verdict into 0.
  const Case cases[] = {
      {"{\"playable\":false,\"realm\":{\"mode\":\"staff\"}}", 0, false},
      {"{\"playable\":1}", -1, true},
      {"{\"playable\":null}", -1, true},
      {"{\"realm\":{\"mode\":\"closed\"}}", -1, true},
  };
  for (const Case& c : cases) {
    peer.replies({{"/status", 200, c.body}});
    // The captured log grows over the whole loop, so each case compares the count before and after
    // its own run.
    const size_t before = log.count("[launcher] /status pre-flight: no playable field - proceeding");
    const PreflightResult r = runPreflight(cancel);
    EXPECT_EQ(r.playable, c.playable) << c.body;
    EXPECT_TRUE(r.replied) << c.body;
    EXPECT_EQ(log.count("[launcher] /status pre-flight: no playable field - proceeding") - before,
              c.noPlayableLine ? 1u : 0u)
        << c.body;
  }
}

TEST_F(PreflightTest, UnusableRepliesProceedUnknown) {
  // The body says not playable, but under a 503 it is not consulted: the verdict stays -1 rather
  // than becoming 0.
  peer.replies({{"/status", 503, "{\"playable\":false}"}});
  PreflightResult r = runPreflight(cancel);
  EXPECT_EQ(r.playable, -1);
  EXPECT_FALSE(r.replied);
  EXPECT_TRUE(log.contains("[launcher] /status pre-flight: no usable reply (state=6 http=503) - proceeding")) << log.text();

  // A 200 with an empty body is unusable as well, and the log tells it from the 503 by its state
  // number.
  peer.replies({{"/status", 200, ""}});
  r = runPreflight(cancel);
  EXPECT_FALSE(r.replied);
  EXPECT_TRUE(log.contains("no usable reply (state=5 http=200)")) << log.text();

  // A body cut off in the middle of a word has arrived in full as far as HTTP is concerned, so it
  // fails in the JSON parser and gets a different log line, one with the offset.
  peer.replies({{"/status", 200, "{\"playable\":tru"}});
  r = runPreflight(cancel);
  EXPECT_EQ(r.playable, -1);
  EXPECT_FALSE(r.replied);
  EXPECT_TRUE(log.contains("[launcher] /status pre-flight: unparsable reply (offset ")) << log.text();
  EXPECT_TRUE(log.contains(") - proceeding"));

  // With the last value set the launcher sees no HTTP status at all, which the log shows as
  // http=0.
  peer.replies({{"/status", 200, "", 0, true}});
  r = runPreflight(cancel);
  EXPECT_EQ(r.playable, -1);
  EXPECT_TRUE(log.contains("no usable reply (state=6 http=0)")) << log.text();
}

TEST_F(PreflightTest, CancelEndsTheWaitEarly) {
  // The reply would come after five seconds and the flag is already set when the call starts.
  // Returning within one second shows that the wait watches the flag, and the verdict stays
  // unknown although the scripted reply says playable.
  peer.replies({{"/status", 200, "{\"playable\":true}", 5.0}});
  cancel = true;
  const auto started = std::chrono::steady_clock::now();
  const PreflightResult r = runPreflight(cancel);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  EXPECT_EQ(r.playable, -1);
  EXPECT_TRUE(log.contains("[launcher] /status pre-flight: no usable reply (state=")) << log.text();
}

TEST_F(PreflightTest, SilentServiceTimesOutAfterNineSeconds) {
  // The delay of 15 seconds lies well beyond the limit, so a return between 8.9 and 9.6 seconds
  // can only come from the limit itself. The margin on both sides allows for polling and
  // scheduling.
  peer.replies({{"/status", 200, "{\"playable\":true}", 15.0}});
  const auto started = std::chrono::steady_clock::now();
  const PreflightResult r = runPreflight(cancel);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, std::chrono::milliseconds(8900));
  EXPECT_LT(took, std::chrono::milliseconds(9600));
  EXPECT_EQ(r.playable, -1);
  EXPECT_TRUE(log.contains("http=0) - proceeding")) << log.text();
  EXPECT_FALSE(log.contains("state=6")) << "the transfer was still running at the limit";
}

}  // namespace
}  // namespace ivn
