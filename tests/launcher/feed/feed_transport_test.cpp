// The feed fetch against the website peer: replies good and bad, the size
// and time limits, the 60-second polling, the stop of polling and the quit.
#include "tests/launcher/feed/feed_fixture.h"

namespace ivn {
namespace {

using ivntest::EnvFor;
using ivntest::feedDoc;
using ivntest::pollUntil;
using ivntest::site;
using ivntest::SiteReply;
using namespace std::chrono_literals;

// Runs the real feed fetch against the local website peer and judges it by its log lines and by
// what reaches the host. A test serves a reply and sets the feed switch to its URL, then starts
// the feed and waits for the expected line. Time limits run on host.steady, which the tests move
// by hand, while waiting for the network takes real time. The order of serve, switch and start
// matters, because feedStart begins the fetch at once.
class FeedTransport : public ivntest::FeedTest {
 protected:
  // Serves path and points the feed at it.
  void startWith(const SiteReply& reply) {
    site().serve({reply});
    url = site().url(reply.path);
    // Plain assignment would build the new EnvFor before destroying the old one, so the old
    // destructor would run last, on the same variable. The reset ends the old one first.
    source.reset();
    source = std::make_unique<EnvFor>(kFeedSourceSwitch, url);
    feedStart();
  }
  // Gives false if the line has not come within the limit, so callers assert on it and print the
  // whole log.
  bool loggedAfter(const std::string& line, std::chrono::milliseconds limit = 10s) {
    return pollUntil([&] { return logged(line); }, limit);
  }
  std::string url;
  std::unique_ptr<EnvFor> source;
};

TEST_F(FeedTransport, AGoodReplyIsShownAndTheNextAttemptComesAMinuteLater) {
  const std::string body = feedDoc("\"generated\":\"g\",\"posts\":[{\"kind\":\"news\",\"title\":\"Live\"}]");
  startWith(SiteReply("/api/launcher", 200, body));
  EXPECT_TRUE(logged("fetching " + url));
  // The byte count is taken from the body, so the expected line follows any change to the
  // document.
  ASSERT_TRUE(loggedAfter("GET " + url + " -> 200, " + std::to_string(body.size()) + " bytes")) << logText();
  EXPECT_TRUE(logged("live feed: parse ok (" + std::to_string(body.size()) + " bytes, 1 warnings)"));
  EXPECT_TRUE(logged("not cached (IVN_LAUNCHER_FEED override)"));
  ASSERT_EQ(host.news.posts.size(), 1u);
  EXPECT_EQ(host.emptyText, "[launcher.news.nothing]");
  EXPECT_EQ(site().requests("/api/launcher"), 1);

  host.steady += 59.9;
  // The condition is never true, so this is a plain wait of 100 ms in which a fetch sent too early
  // would show up in the log.
  pollUntil([] { return false; }, 100ms);
  EXPECT_EQ(log.count(") [feed] fetching "), 1u);
  // Brings the host clock to 60 s after the start, when the second attempt is due.
  host.steady += 0.1;
  // Counts replies and not fetch lines, so the second request has reached the site before its
  // requests are counted.
  ASSERT_TRUE(pollUntil([&] { return log.count("-> 200, ") == 2; })) << logText();
  EXPECT_EQ(site().requests("/api/launcher"), 2);
}

TEST_F(FeedTransport, FailedRepliesKeepTheCacheAndSayWhy) {
  // A line that begins with a space is the rest of a "GET url" line and is compared whole below.
  // The JSON case gives only the start of its line, as the parser's own message follows it.
  struct Case {
    SiteReply reply;
    std::string line;
  } cases[] = {
      {SiteReply("/f", 204), " -> HTTP 204 / empty body - keeping the cache"},
      {SiteReply("/f", 200, ""), " -> HTTP 200 / empty body - keeping the cache"},
      {SiteReply("/f", 404, "gone"), " -> HTTP 404 - keeping the cache"},
      {SiteReply("/f", 500, "oops"), " -> HTTP 500 - keeping the cache"},
      {SiteReply("/f", 200, std::string(5000, ' ')).resetAfter(100), " -> HTTP 200 - keeping the cache"},
      {SiteReply("/f", 200, "{\"v\":1"), "live feed: JSON parse failed: "},
  };
  for (const Case& c : cases) {
    // The cases share one process, so feed state and log must start empty, or the counts below
    // would include the case before.
    feedResetForTests();
    log.clear();
    // A document on screen first, so that a failure re-shows it as stale.
    ASSERT_TRUE(feedLoad(feedDoc(), "cache", true, true));
    // Loading the document may have set this text already. Emptying it means that the check at the
    // end sees only what the failure wrote.
    host.emptyText.clear();
    startWith(c.reply);
    ASSERT_TRUE(pollUntil([&] { return logText().find(c.line) != std::string::npos; })) << c.line << "\n"
                                                                                        << logText();
    if (c.line[0] == ' ') {
      EXPECT_TRUE(logged("GET " + url + c.line));
    }
    // One line comes from the feedLoad above and the second from the failed fetch, hence two.
    EXPECT_EQ(log.count("[feed] rendered CACHED feed generated= posts=0 banner=none bannerImage=none notice=none "
                        "status=<none> splash=none"),
              2u)
        << "the document on screen is shown again as stale\n"
        << logText();
    EXPECT_EQ(host.emptyText, "[launcher.news.nothing]") << "something was shown before";
  }
}

TEST_F(FeedTransport, AFirstFailureWithNothingShownSaysUnavailable) {
  // This local variable hides the fixture member of the same name and keeps the switch set until
  // the test ends.
  EnvFor source(kFeedSourceSwitch, "http://127.0.0.1:9/feed");  // nothing listens there
  feedStart();
  ASSERT_TRUE(loggedAfter("GET http://127.0.0.1:9/feed -> no reply (unreachable / DNS / TLS) - keeping the cache"))
      << logText();
  // With no document loaded before, the text is "unavailable", where the cases above, with an
  // empty document on screen, give "nothing".
  EXPECT_EQ(host.emptyText, "[launcher.news.unavailable]");
  EXPECT_EQ(log.count("rendered"), 0u);
}

// Each hop of a redirect passes the link rule: one to the allowed host is
// followed and named, one to another host (127.0.0.2) is never fetched.
TEST_F(FeedTransport, RedirectsAreCheckedHopByHop) {
  ivntest::FeedSite other("127.0.0.2");
  const std::string body = feedDoc("\"posts\":[{\"kind\":\"news\",\"title\":\"Moved\"}]");
  // The other host has a good reply ready, so a redirect followed by mistake would show a post and
  // count as a request.
  other.serve({SiteReply("/api/launcher", 200, body)});
  // "/twice" needs two hops: 307 to "/away" on the same site, then 301 to the other host. Its log
  // line therefore names 301, the status of the hop that was refused, and not the 307 that came
  // first.
  site().serve({SiteReply("/api/launcher", 200, body), SiteReply("/moved").redirectingTo(site().url("/api/launcher")),
                SiteReply("/away").redirectingTo(other.url("/api/launcher"), 301),
                SiteReply("/twice").redirectingTo("/away", 307)});

  struct Case {
    const char* path;
    std::string line;  // after "GET <url> -> "
    bool shown;
  };
  const Case cases[] = {
      {"/moved", "200, " + std::to_string(body.size()) + " bytes (answered by " + site().url("/api/launcher") + ")",
       true},
      {"/away", "HTTP 301 to a refused URL (scheme/host not allowed): " + other.url("/api/launcher") +
                    " - keeping the cache", false},
      {"/twice", "HTTP 301 to a refused URL (scheme/host not allowed): " + other.url("/api/launcher") +
                     " - keeping the cache", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    feedResetForTests();
    log.clear();
    // Posts left from "/moved" would otherwise be counted in the refused cases.
    host.news = {};
    url = site().url(c.path);
    // The steps of startWith without its serve call, since all the replies are served already.
    source.reset();
    source = std::make_unique<EnvFor>(kFeedSourceSwitch, url);
    feedStart();
    ASSERT_TRUE(loggedAfter("GET " + url + " -> " + c.line)) << logText();
    EXPECT_EQ(host.news.posts.size(), c.shown ? 1u : 0u);
  }
  EXPECT_EQ(other.requests("/api/launcher"), 0) << "a refused URL is never fetched";
}

TEST_F(FeedTransport, AnOversizedReplyIsAbortedWhileItArrives) {
  // 5 MB announced, then a stall: the first frame that sees the header ends it.
  startWith(SiteReply("/big", 200, "{}").announcing(5000000).stalling(30));
  // The body is only 2 bytes long, so the abort rests on the announced 5000000 bytes, which is
  // over 4194304.
  ASSERT_TRUE(loggedAfter("GET " + url + " -> over 4194304 bytes, aborted")) << logText();

  // One that arrives whole before any frame looked is refused by its size.
  feedResetForTests();
  log.clear();
  // The document is 7 bytes and the padding fills the cap by itself, so the total is 7 bytes over.
  // Trailing spaces keep it valid JSON, which leaves the size as the only reason to refuse it.
  startWith(SiteReply("/whole", 200, feedDoc() + std::string(kFeedMaxBytes, ' ')));
  // No frame is polled during the sleep, which gives the reply time to arrive whole.
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(pollUntil([&] { return logText().find("GET " + url + " -> ") != std::string::npos; })) << logText();
  // Timing decides which check meets the reply first, the one during the download or the one
  // before parsing, so either line is accepted.
  EXPECT_TRUE(logged("GET " + url + " -> over 4194304 bytes, aborted") ||
              logged("live feed: document too large (" + std::to_string(kFeedMaxBytes + 7) +
                     " > 4194304 bytes) - rejected"))
      << logText();

  // Far past the cap: the download itself stops at twice the cap, so nothing
  // grows without bound between frames, and the log says why.
  feedResetForTests();
  log.clear();
  // 9000000 bytes is more than twice the cap, which is 8388608.
  ivntest::writeText(data / "huge.json", std::string(9000000, ' '));
  startWith(SiteReply("/huge").fromFile(data / "huge.json"));
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(loggedAfter("GET " + url + " -> over 4194304 bytes, aborted")) << logText();
}

TEST_F(FeedTransport, AStalledOrTricklingServerNeverHoldsUpTheFrameAndTimesOut) {
  // The second server keeps sending bytes and must still time out, so the limit covers the whole
  // fetch and not the silence between bytes.
  const SiteReply replies[] = {SiteReply("/stall", 200, feedDoc()).stalling(60),
                               SiteReply("/trickle", 200, feedDoc() + std::string(2000, ' ')).trickling(0.05)};
  for (const SiteReply& reply : replies) {
    feedResetForTests();
    log.clear();
    startWith(reply);
    // Frames go on while the server says nothing, or next to nothing.
    double slowest = 0;
    for (int frame = 0; frame < 40; ++frame) {
      // Measured on the real clock, because host.steady stands still here and would hide a frame
      // that blocks.
      const auto before = std::chrono::steady_clock::now();
      pollFeedDownloads();
      slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count());
      std::this_thread::sleep_for(5ms);
    }
    EXPECT_LT(slowest, 1.0) << "a frame waited on the server: " << reply.path;
    // Exactly 15 s must not time out yet; the 0.1 s added below takes the fetch over the limit.
    host.steady += 15;
    pollFeedDownloads();
    EXPECT_FALSE(logged("GET " + url + " -> timed out after 15 s")) << "15 s is not over 15 s";
    host.steady += 0.1;
    pollFeedDownloads();
    EXPECT_TRUE(logged("GET " + url + " -> timed out after 15 s")) << logText();
  }
}

TEST_F(FeedTransport, AfterThePlayFlowStartsOnlyTheFetchInFlightCompletes) {
  // The stall of 0.3 s keeps the reply in flight while polling is stopped.
  startWith(SiteReply("/slow", 200, feedDoc("\"generated\":\"late\"")).stalling(0.3));
  stopFeedPolling();
  // The second call must have no effect, as the count of one log line shows.
  stopFeedPolling();
  EXPECT_EQ(log.count("polling stopped (Play flow started)"), 1u);
  ASSERT_TRUE(loggedAfter("live feed: not rendered (Play flow started)")) << logText();
  EXPECT_FALSE(feedLiveDocument().ok);
  // Ten polling periods pass on the host clock, and still no second fetch may start.
  host.steady += 600;
  pollUntil([] { return false; }, 100ms);
  EXPECT_EQ(log.count(") [feed] fetching "), 1u);
  EXPECT_EQ(site().requests("/slow"), 1);
}

TEST_F(FeedTransport, QuitEndsBothDownloadsAndWaitsForTheirRelease) {
  const std::string picture = site().url("/stalled.png");
  site().serve({SiteReply("/feed", 200, feedDoc()).stalling(60),
                SiteReply("/stalled.png", 200, std::string(100, 'x')).stalling(60)});
  // The picture comes from a local document, the feed fetch from the site.
  ASSERT_TRUE(feedLoad(feedDoc("\"banner\":{\"image\":\"" + picture + "\"}"), "cache", true, true));
  EnvFor source(kFeedSourceSwitch, site().url("/feed"));
  feedStart();
  // Both requests must have reached the site, or the cancel would have nothing in flight to end.
  ASSERT_TRUE(pollUntil([&] { return site().requests("/stalled.png") == 1 && site().requests("/feed") == 1; }));
  const auto before = std::chrono::steady_clock::now();
  // True is expected although both servers would stall for 60 s, so the result cannot come from
  // the replies finishing by themselves.
  EXPECT_TRUE(cancelFeedDownloads(std::chrono::steady_clock::now() + 750ms));
  const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
  EXPECT_LT(spent, 1.5) << "quit is bounded by the waits of both downloads";
  EXPECT_EQ(feedReleasesRunning(), 0) << "no download outlives Shut";
  // Leaves time for a late failure line to be written before the log is searched.
  pollUntil([] { return false; }, 100ms);
  EXPECT_EQ(logText().find("failed:"), std::string::npos) << "a cancelled picture is not a failed one";
}

}  // namespace
}  // namespace ivn
