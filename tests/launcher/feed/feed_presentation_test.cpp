// What the feed shows: the notice window, which source wins between the
// pre-flight and the feed, the realm texts, the pip and the render line.
#include "tests/launcher/feed/feed_fixture.h"

namespace ivn {
namespace {

using ivntest::feedDoc;

// Must equal the recording host's initial unix value. It is 2030-01-01T00:00:00Z, the moment the
// notice windows and the times left are measured against.
constexpr int64_t kNow = 1893456000;  // the host's wall clock

class FeedPresentation : public ivntest::FeedTest {
 protected:
  // Loads a document as live or, with stale set, as one read from the cache. The ASSERT also makes
  // sure that the feed accepted it.
  void show(const std::string& members, bool stale = false) {
    ASSERT_TRUE(feedLoad(feedDoc(members), stale ? "cache" : "live feed", stale, true)) << logText();
  }
  // The log grows across the cases of a test, so the last match belongs to the latest load. The
  // prefix fits both "rendered feed" and "rendered CACHED feed"; without a match the result is
  // empty.
  std::string renderLine() const {
    std::string last;
    for (const std::string& l : feedLines())
      if (l.rfind("rendered", 0) == 0) last = l;
    return last;
  }
};

// extra is pasted in after the message, so it must be empty or start with a comma.
std::string notice(const std::string& extra) {
  return "\"notice\":{\"level\":\"info\",\"message\":\"Hello\"" + extra + "}";
}

// The start is inclusive and the end exclusive: with the clock at 00:00:00, a startsAt of that
// second shows the notice and an endsAt of that second has expired it. A date that cannot be read
// is ignored by itself, so a startsAt of 7 does not keep a past endsAt from counting.
TEST_F(FeedPresentation, TheNoticeShowsOnlyInsideItsWindow) {
  struct Case {
    std::string extra;
    bool shown;
    std::string state;
  } cases[] = {
      {"", true, "active"},
      {",\"startsAt\":\"2030-01-01T01:00:00Z\"", false, "scheduled (startsAt in the future)"},
      {",\"startsAt\":\"2030-01-01T00:00:00Z\"", true, "active"},
      {",\"endsAt\":\"2029-12-31T23:00:00Z\"", false, "expired (endsAt passed)"},
      {",\"endsAt\":\"2030-01-01T00:00:00Z\"", false, "expired (endsAt passed)"},
      {",\"endsAt\":\"tomorrow\"", true, "active (dates unparseable, trusting the server)"},
      {",\"startsAt\":7,\"endsAt\":\"2029-01-01\"", false, "expired (endsAt passed)"},
  };
  for (const Case& c : cases) {
    show(notice(c.extra));
    EXPECT_EQ(host.noticeLevel, c.shown ? "info" : "") << c.extra;
    EXPECT_EQ(host.noticeText, c.shown ? "Hello" : "") << c.extra;
    // The state stands between the level and the status field, so this pins the exact wording and
    // not just part of it.
    EXPECT_NE(renderLine().find(" notice=info " + c.state + " status="), std::string::npos) << renderLine();
  }
}

// The verdict is 1 for open, 0 for not open and -1 for none, in which case the feed's own status
// decides. An open verdict clears the feed's outage and lets an active notice through; a verdict
// of 0 puts the realm text in the notice's place.
TEST_F(FeedPresentation, ThePreflightVerdictWinsOverTheFeed) {
  const std::string closed = "\"status\":{\"playable\":false,\"realm\":{\"mode\":\"closed\",\"message\":\"Back soon\"}}";
  const std::string down = "\"status\":{\"playable\":false}";
  struct Case {
    const char* what;
    std::string members;
    int verdict;
    RealmStatus preflight;
    std::string level, text;
    int pip;
    std::string label;
    int offline;
  } cases[] = {
      {"feed closed, no verdict", closed, -1, {}, "maintenance", "Back soon", 2, "[launcher.pip.closed]", 1},
      {"feed down, no verdict", down, -1, {}, "offline", "[launcher.status.offline]", 3, "[launcher.pip.offline]", 1},
      {"feed down, realm open", down, 1, {"open", "", 0}, "", "", 1, "[launcher.pip.open]", 0},
      {"feed down, realm open, notice active", down + "," + notice(""), 1, {"open", "", 0}, "info", "Hello", 1,
       "[launcher.pip.open]", 0},
      {"feed open, realm staff", "\"status\":{\"playable\":true}," + notice(""), 0, {"staff", "", 0}, "maintenance",
       "[launcher.status.realm_staff]", 2, "[launcher.pip.closed]", 1},
      {"feed open, realm offline", "\"status\":{\"playable\":true}", 0, {"unknown", "", 0}, "offline",
       "[launcher.status.offline]", 3, "[launcher.pip.offline]", 1},
      {"no status, no verdict", notice(""), -1, {}, "info", "Hello", 0, "[launcher.pip.unknown]", 0},
      {"no status, no notice", "", -1, {}, "", "", 0, "[launcher.pip.unknown]", 0},
  };
  for (const Case& c : cases) {
    // An unknown verdict leaves the one before it standing, so without the reset the cases with -1
    // would inherit the previous case's verdict.
    feedResetForTests();
    // Comes before the load, so that the document is rendered with the verdict already known.
    feedApplyRealmStatus(c.verdict, c.preflight);
    show(c.members);
    EXPECT_EQ(host.noticeLevel, c.level) << c.what;
    EXPECT_EQ(host.noticeText, c.text) << c.what;
    EXPECT_EQ(host.pipKind, c.pip) << c.what;
    EXPECT_EQ(host.pipLabel, c.label) << c.what;
    EXPECT_EQ(host.offlineModes, c.offline) << c.what;
  }
}

TEST_F(FeedPresentation, AVerdictArrivingLaterRefreshesThePipAlone) {
  // Playable, but with a row that is not ok: the pip shows kind 2 for issues, the same kind as for
  // a closed realm. Only the label tells the two apart.
  show("\"status\":{\"playable\":true,\"rows\":[{\"ok\":false}]}");
  EXPECT_EQ(host.pipKind, 2);
  // Drops the entries made by the load, so anything found later comes from the verdicts. The host
  // does not journal pip changes, which is why the journal can stay empty.
  host.journal.clear();
  feedApplyRealmStatus(-1, {});
  EXPECT_EQ(host.pipKind, 2) << "an unknown verdict changes nothing";
  feedApplyRealmStatus(0, {"closed", "", 0});
  EXPECT_EQ(host.pipKind, 2);
  EXPECT_EQ(host.pipLabel, "[launcher.pip.closed]");
  EXPECT_EQ(host.offlineModes, 1);
  EXPECT_TRUE(host.journal.empty()) << "neither news nor notice were touched";
}

// Seconds round up to whole minutes, and 60 minutes are worded as hours: 3540 gives 59 minutes,
// 3541 gives 1 hour. Hours round to the nearest: 5400 is 90 minutes and gives 2. 170940 is 2849
// minutes and gives 47 hours; one second more makes 2850 minutes, or 47.5 hours, which rounds to
// 48 and is worded as 2 days.
TEST_F(FeedPresentation, RealmTextsCountTheTimeLeft) {
  struct Case {
    // Seconds from now until the realm opens. At zero or below there is nothing to count, and the
    // status text stands alone.
    int64_t left;
    std::string message;
    std::string mode;
    std::string text;
  } cases[] = {
      {0, "", "staff", "[launcher.status.realm_staff]"},
      {-5, "Soon", "closed", "Soon"},
      {1, "", "closed",
       "[launcher.status.realm_opens status=[launcher.status.realm_closed] remaining=[launcher.remaining.minutes "
       "count=1]]"},
      {3540, "", "staff",
       "[launcher.status.realm_opens status=[launcher.status.realm_staff] remaining=[launcher.remaining.minutes "
       "count=59]]"},
      {3541, "", "staff",
       "[launcher.status.realm_opens status=[launcher.status.realm_staff] remaining=[launcher.remaining.hours "
       "count=1]]"},
      {5400, "", "staff",
       "[launcher.status.realm_opens status=[launcher.status.realm_staff] remaining=[launcher.remaining.hours "
       "count=2]]"},
      {170940, "Patch day", "closed",
       "[launcher.status.realm_opens status=Patch day remaining=[launcher.remaining.hours count=47]]"},
      {170941, "Patch day", "closed",
       "[launcher.status.realm_opens status=Patch day remaining=[launcher.remaining.days count=2]]"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(feedRealmText({c.mode, c.message, kNow + c.left}), c.text) << c.left;
}

// A stale status uses the short labels. It reads "as of" a time only if checkedAt is present and
// the host can format it; otherwise it falls back to "cached". The last two cases load the same
// kind of status live and get the plain labels.
TEST_F(FeedPresentation, ACachedStatusIsWordedAsStale) {
  const std::string checked = ",\"checkedAt\":\"2030-01-01T10:00:00Z\"";
  struct Case {
    std::string status;
    bool stale;
    std::string dateText;  // what the host's date formatting gives
    int kind;
    std::string label;
  } cases[] = {
      {"\"playable\":true,\"rows\":[{\"ok\":false}]" + checked, true, "14:05", 2,
       "[launcher.pip.as_of status=[launcher.pip.issues_short] time=launcher.time:14:05]"},
      {"\"playable\":true,\"rows\":[{\"ok\":false}]", true, "14:05", 2,
       "[launcher.pip.cached status=[launcher.pip.issues_short]]"},
      {"\"playable\":true" + checked, true, "", 1, "[launcher.pip.cached status=[launcher.pip.open_short]]"},
      {"\"playable\":false,\"realm\":{\"mode\":\"staff\"}" + checked, true, "9", 2,
       "[launcher.pip.as_of status=[launcher.pip.closed_short] time=launcher.time:9]"},
      {"\"playable\":false" + checked, true, "9", 3,
       "[launcher.pip.as_of status=[launcher.pip.offline_short] time=launcher.time:9]"},
      {"\"playable\":true,\"rows\":[{\"ok\":false}]" + checked, false, "14:05", 2, "[launcher.pip.issues]"},
      {"\"playable\":true" + checked, false, "14:05", 1, "[launcher.pip.open]"},
  };
  for (const Case& c : cases) {
    // An empty dateText makes the host's formatDate() return an empty string, as if the date could
    // not be formatted.
    host.dateText = c.dateText;
    show("\"status\":{" + c.status + "}", c.stale);
    EXPECT_EQ(host.pipKind, c.kind) << c.status;
    EXPECT_EQ(host.pipLabel, c.label) << c.status;
  }
  // The as-of time is the local calendar time of checkedAt.
  host.dateText = "x";
  show("\"status\":{\"playable\":true" + checked + "}", true);
  // checkedAt is 10:00 UTC, which is 36000 seconds after midnight. The expected fields go through
  // localtime_r, so they follow the time zone the test runs in.
  const time_t t = 1893456000 + 36000;
  std::tm local{};
  localtime_r(&t, &local);
  EXPECT_EQ(host.lastDate.year, local.tm_year + 1900);
  EXPECT_EQ(host.lastDate.hour, local.tm_hour);
  EXPECT_EQ(host.lastDate.minute, 0);

  // A pre-flight verdict is always shown plainly.
  feedApplyRealmStatus(1, {"open", "", 0});
  // The document is stale and reports an issue, yet the label has neither "as of" nor "issues" in
  // it.
  show("\"status\":{\"playable\":true,\"rows\":[{\"ok\":false}]" + checked + "}", true);
  EXPECT_EQ(host.pipLabel, "[launcher.pip.open]");
}

TEST_F(FeedPresentation, TheRenderLineNamesEverythingShown) {
  show("\"generated\":\"2030-01-01T00:00Z\",\"banner\":{\"title\":\"Ember Coast\",\"image\":"
       "\"https://www.ironvale.invalid/b.png\"},\"posts\":[{\"kind\":\"news\",\"title\":\"a\"},{\"kind\":\"patch\","
       "\"title\":\"b\"}],\"notice\":{\"level\":\"maintenance\",\"message\":\"m\"},\"status\":{\"playable\":true,"
       "\"realm\":{\"mode\":\"open\"},\"checkedAt\":\"2030-01-01\"},\"splash\":{\"image\":"
       "\"https://www.ironvale.invalid/s.webp\"}");
  EXPECT_EQ(renderLine(),
            "rendered feed generated=2030-01-01T00:00Z posts=2 banner='Ember Coast' "
            "bannerImage=https://www.ironvale.invalid/b.png notice=maintenance active status=playable=1 degraded=0 "
            "realm=open checkedAt=2030-01-01 splash=https://www.ironvale.invalid/s.webp");
  show("\"status\":{\"playable\":false}", true);
  EXPECT_EQ(renderLine(),
            "rendered CACHED feed generated= posts=0 banner=none bannerImage=none notice=none status=playable=0 "
            "degraded=0 realm=<none> checkedAt= splash=none");
  feedApplyRealmStatus(0, {"closed", "", 0});
  show(notice(""));
  // The two spaces are intended: the window state between them is empty.
  EXPECT_NE(renderLine().find(" notice=info  status="), std::string::npos) << "no window state under a verdict of 0";
}

// The account link comes back as given. The forum link, on a different host, comes back empty, and
// so does a null key.
TEST_F(FeedPresentation, LinksComeFromTheLiveDocumentOnly) {
  show("\"links\":{\"account\":\"https://www.ironvale.invalid/me\",\"forum\":\"https://forum.example.org/\"}");
  EXPECT_EQ(feedLink("account"), "https://www.ironvale.invalid/me");
  EXPECT_EQ(feedLink("forum"), "");
  EXPECT_EQ(feedLink(nullptr), "");
}

}  // namespace
}  // namespace ivn
