// Reading the feed document: the two rejections, the caps, the warnings in
// their exact wording and order, and the ISO-8601 dates.
#include <gtest/gtest.h>

#include <random>

#include "launcher/feed/feed_document.h"
#include "tests/launcher/feed/feed_fixture.h"

namespace ivn {
namespace {

// The link rule accepts this host, so addresses built on it survive parsing unless a test spoils
// something else about them.
const std::string kSite = "https://www.ironvale.invalid";

// What one feedParse call leaves behind. After a refusal, doc and warnings still hold their
// defaults, because feedParse leaves them alone then.
struct Parsed {
  bool ok = false;
  FeedDocument doc;
  std::string error;
  std::vector<std::string> warnings;
};

// The text must be valid JSON, since these tests are about the document and not the JSON reader.
// EXPECT is used because ASSERT needs a function that returns void, so parsing goes on even after
// bad JSON.
Parsed parse(const std::string& json) {
  Parsed p;
  JsonValue value;
  std::string jsonError;
  EXPECT_TRUE(JsonParse(json, value, &jsonError)) << jsonError << " in " << json;
  p.ok = feedParse(value, p.doc, p.error, p.warnings);
  return p;
}

std::string v1(const std::string& members) { return ivntest::feedDoc(members); }

std::string post(const std::string& kind, const std::string& title) {
  return "{\"kind\":\"" + kind + "\",\"title\":\"" + title + "\"}";
}

// Builds a posts member of n entries. The callback gets the index, so a test can change the kind
// or title partway through the list.
std::string posts(int n, const std::function<std::string(int)>& entry) {
  std::string out = "\"posts\":[";
  for (int i = 0; i < n; ++i) out += (i ? "," : "") + entry(i);
  return out + "]";
}

// Expected from a document without a boolean status.playable. It comes after the banner, posts and
// notice warnings and before the splash ones, which matters wherever a whole list is compared.
const char* const kNoStatus = "status.playable missing - pip stays unknown";

// The version is cut to a whole number before it is compared: 0.5 becomes 0 and is refused, while
// 1.9 becomes 1 and passes. 1e300 does not fit and is reported as -1. A version that is not a
// number is reported as missing.
TEST(FeedParse, RejectsOnlyARootThatIsNotAnObjectOrAVersionOtherThanOne) {
  struct Case {
    const char* json;
    bool ok;
    const char* error;
  } cases[] = {
      {"[1]", false, "document is not an object"},
      {"{}", false, "unsupported feed version v=<missing>"},
      {"{\"v\":\"1\"}", false, "unsupported feed version v=<missing>"},
      {"{\"v\":null}", false, "unsupported feed version v=<missing>"},
      {"{\"v\":2}", false, "unsupported feed version v=2"},
      {"{\"v\":1e300}", false, "unsupported feed version v=-1"},
      {"{\"v\":0.5}", false, "unsupported feed version v=0"},
      {"{\"v\":1.9}", true, ""},
      {"{\"v\":2,\"v\":1}", true, ""},  // the last member counts
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.json);
    EXPECT_EQ(p.ok, c.ok) << c.json;
    EXPECT_EQ(p.error, c.error) << c.json;
  }
}

TEST(FeedParse, AFailedParseLeavesTheDocumentAndWarningsAsTheyWere) {
  FeedDocument doc;
  // Filled in beforehand so that a parser which wrote into the document before checking the
  // version would be caught: the refused JSON carries its own "generated".
  doc.generated = "before";
  std::vector<std::string> warnings = {"earlier"};
  std::string error;
  JsonValue value;
  ASSERT_TRUE(JsonParse("{\"v\":3,\"generated\":\"x\"}", value, &error));
  EXPECT_FALSE(feedParse(value, doc, error, warnings));
  EXPECT_EQ(doc.generated, "before");
  EXPECT_FALSE(doc.ok);
  EXPECT_EQ(warnings, std::vector<std::string>{"earlier"});
}

TEST(FeedParse, AVersionAloneIsAnEmptyDocumentWithTheStatusWarning) {
  Parsed p = parse("{\"v\":1}");
  ASSERT_TRUE(p.ok);
  EXPECT_TRUE(p.doc.ok);
  // The other members may be left out without a word. A missing status alone is worth a warning.
  EXPECT_EQ(p.warnings, std::vector<std::string>{kNoStatus});
  EXPECT_TRUE(p.doc.news.posts.empty());
  EXPECT_TRUE(p.doc.noticeLevel.empty());
  EXPECT_FALSE(p.doc.statusPresent);
}

TEST(FeedParse, CapsCountCodePointsAndEndInAnEllipsis) {
  // Exactly 120 letters is the longest title that passes untouched, with no ellipsis and no
  // warning of its own.
  const std::string a120(120, 'a');
  Parsed whole = parse(v1("\"banner\":{\"title\":\"" + a120 + "\"}"));
  EXPECT_EQ(whole.doc.news.bannerTitle, a120);
  EXPECT_EQ(whole.warnings, std::vector<std::string>{kNoStatus});

  // One letter more is cut back to 120, then the three-byte ellipsis is added. The result is 123
  // bytes, longer than the 121 that came in, so code must not take the cap for a byte limit.
  Parsed cut = parse(v1("\"banner\":{\"title\":\"" + a120 + "b\"}"));
  EXPECT_EQ(cut.doc.news.bannerTitle, a120 + "\xE2\x80\xA6");
  ASSERT_FALSE(cut.warnings.empty());
  EXPECT_EQ(cut.warnings[0], "banner.title over 120 chars (121 bytes) - capped");

  // 121 two-byte letters: the cut falls between code points, never inside one.
  std::string umlauts;
  // 121 letters of two bytes are 242 bytes, and the first 120 letters end at byte 240. The warning
  // gives the limit in characters but the size in bytes.
  for (int i = 0; i < 121; ++i) umlauts += "\xC3\xA4";
  Parsed wide = parse(v1("\"banner\":{\"title\":\"" + umlauts + "\"}"));
  EXPECT_EQ(wide.doc.news.bannerTitle, umlauts.substr(0, 240) + "\xE2\x80\xA6");
  EXPECT_EQ(wide.warnings[0], "banner.title over 120 chars (242 bytes) - capped");
}

TEST(FeedParse, ControlBytesBecomeSpacesAndMultiByteTextIsKept) {
  // The literal is split because a hex escape would swallow the d or e after it as further digits.
  // Each control byte, 0x7F included, becomes one space. The three-byte character stays, since
  // just single-byte controls are replaced. The length, 12, counts bytes.
  EXPECT_EQ(blankControls(std::string("a\nb\tc\x7F" "d\x01\xE2\x80\xAE" "e", 12)), "a b c d \xE2\x80\xAE" "e");
  Parsed p = parse(v1("\"banner\":{\"summary\":\"line\\nnext\\tend\"}"));
  EXPECT_EQ(p.doc.news.bannerSummary, "line next end");
  bool cut = false;
  // With a limit of 0, empty text has nothing to cut and stays empty, while "ab" shrinks to the
  // bare ellipsis and sets the flag.
  EXPECT_EQ(capCodePoints("", 0, &cut), "");
  EXPECT_FALSE(cut);
  EXPECT_EQ(capCodePoints("ab", 0, &cut), "\xE2\x80\xA6");
  EXPECT_TRUE(cut);
}

TEST(FeedParse, PostsKeepThirtyOfAtMostNinetyExamined) {
  // All 100 posts are good, so the limit of 30 decides and t29 is the last one kept. Both size
  // warnings come before those about single posts.
  Parsed all = parse(v1(posts(100, [](int i) { return post("news", "t" + std::to_string(i)); })));
  ASSERT_EQ(all.doc.news.posts.size(), 30u);
  EXPECT_EQ(all.doc.postCount, 30);
  EXPECT_EQ(all.doc.news.posts[29].title, "t29");
  ASSERT_GE(all.warnings.size(), 2u);
  EXPECT_EQ(all.warnings[0], "posts has 100 entries - keeping the first 30");
  EXPECT_EQ(all.warnings[1], "posts: only the first 90 entries are examined");

  // The first 80 posts have an unknown kind, so the limit on examined posts decides instead. Good
  // ones start at index 80 and reading stops after index 89, which leaves t80 to t89. The posts
  // from t90 on are good too but are not reached.
  Parsed late = parse(v1(posts(100, [](int i) { return post(i < 80 ? "blog" : "news", "t" + std::to_string(i)); })));
  ASSERT_EQ(late.doc.news.posts.size(), 10u);
  EXPECT_EQ(late.doc.news.posts.front().title, "t80");
  EXPECT_EQ(late.doc.news.posts.back().title, "t89");
  EXPECT_EQ(std::count_if(late.warnings.begin(), late.warnings.end(),
                          [](const std::string& w) { return w.find("unknown - dropped") != std::string::npos; }),
            80);
  // Index 2, because the two warnings about the length of the list come first.
  EXPECT_EQ(late.warnings[2], "posts[0].kind 'blog' unknown - dropped");
}

TEST(FeedParse, EachBadPostIsDroppedWithItsWarning) {
  // One good post among four bad ones. Its kind is written "NEWS" and comes out in lower case, and
  // its date is free text, kept as it was sent.
  Parsed p = parse(v1(
      "\"posts\":[7,{\"kind\":\"NEWS\",\"title\":\"kept\",\"date\":\"Oct 14\",\"summary\":\"s\",\"link\":\"" + kSite +
      "/n\"},{\"kind\":\"patch\"},{\"kind\":\"x\\n" + std::string(30, 'k') + "\"},{\"title\":\"no kind\"}]"));
  ASSERT_EQ(p.doc.news.posts.size(), 1u);
  const NewsPost& kept = p.doc.news.posts[0];
  EXPECT_EQ(kept.kind, "news");
  EXPECT_EQ(kept.date, "Oct 14");
  EXPECT_EQ(kept.link, kSite + "/n");
  // The numbers are positions in the sent array, not among the kept posts. The kind in a message
  // has its newline turned into a space and is cut to 20 characters: x, a space and 18 letters k.
  // The kind is judged before the title, so posts[3], which has no title either, gets just the one
  // warning.
  const std::vector<std::string> expect = {
      "posts[0] is not an object - dropped",
      "posts[2] has no title - dropped",
      "posts[3].kind 'x " + std::string(18, 'k') + "\xE2\x80\xA6' unknown - dropped",
      "posts[4].kind '' unknown - dropped",
      kNoStatus,
  };
  EXPECT_EQ(p.warnings, expect);
  EXPECT_EQ(parse(v1("\"posts\":{}")).warnings[0], "posts is not an array - ignored");
}

TEST(FeedParse, NoticeLevelsMessagesAndDates) {
  // An empty level means there is no notice to show. An unknown or missing level falls back to
  // info, and an unreadable date does not hide the notice, but a notice without a message is
  // dropped whatever its level.
  struct Case {
    const char* notice;
    const char* level;
    std::vector<std::string> warnings;
  } cases[] = {
      {"{\"level\":\"Maintenance\",\"message\":\"m\"}", "maintenance", {}},
      {"{\"level\":\"alert\",\"message\":\"m\"}", "info", {"notice.level 'alert' unknown - showing as info"}},
      {"{\"message\":\"m\"}", "info", {"notice.level '' unknown - showing as info"}},
      {"{\"level\":\"offline\",\"message\":\"\"}", "", {"notice has no message - hidden"}},
      {"{\"level\":\"info\",\"message\":\"m\",\"startsAt\":5}",
       "info",
       {"notice.startsAt is not an ISO-8601 date: '<non-string>' - trusting the server (shown)"}},
      {"{\"level\":\"info\",\"message\":\"m\",\"endsAt\":\"soon\"}",
       "info",
       {"notice.endsAt is not an ISO-8601 date: 'soon' - trusting the server (shown)"}},
      {"[]", "", {"notice is neither object nor null - ignored"}},
  };
  for (const Case& c : cases) {
    Parsed p = parse(v1(std::string("\"notice\":") + c.notice));
    EXPECT_EQ(p.doc.noticeLevel, c.level) << c.notice;
    std::vector<std::string> expect = c.warnings;
    expect.push_back(kNoStatus);
    EXPECT_EQ(p.warnings, expect) << c.notice;
  }
  // The end, midnight at +01:00, falls one hour before the start, midnight UTC. The parser stores
  // both times as given and does not compare them.
  Parsed dated = parse(v1("\"notice\":{\"level\":\"info\",\"message\":\"m\",\"startsAt\":\"2030-01-01\","
                          "\"endsAt\":\"2030-01-01T00:00:00+01:00\"}"));
  EXPECT_TRUE(dated.doc.hasStartsAt && dated.doc.hasEndsAt);
  EXPECT_EQ(dated.doc.startsAt, 1893456000);
  EXPECT_EQ(dated.doc.endsAt, 1893452400);
  EXPECT_FALSE(dated.doc.noticeDateUnparsed);
  Parsed unparsed = parse(v1("\"notice\":{\"message\":\"m\",\"level\":\"info\",\"startsAt\":5}"));
  // This flag tells a date that could not be read from one that was not sent. Both leave
  // hasStartsAt false.
  EXPECT_TRUE(unparsed.doc.noticeDateUnparsed);
  EXPECT_FALSE(unparsed.doc.hasStartsAt);
}

TEST(FeedParse, StatusNeedsABooleanPlayableAndOnlyFalseRowsDegrade) {
  // opens_at arrives in milliseconds and is stored in seconds, so 1893456000000 becomes
  // 1893456000. checkedAt is ISO text, and its ten hours add 36000. One row with ok false is
  // enough to set degraded.
  Parsed p = parse(v1("\"status\":{\"playable\":true,\"rows\":[{\"ok\":true},{\"ok\":false}],"
                      "\"realm\":{\"mode\":\"staff\",\"message\":\"soon\",\"opens_at\":1893456000000},"
                      "\"checkedAt\":\"2030-01-01T10:00:00Z\"}"));
  EXPECT_TRUE(p.doc.statusPresent && p.doc.playable && p.doc.degraded);
  EXPECT_EQ(p.doc.realm.mode, "staff");
  EXPECT_EQ(p.doc.realm.opensAt, 1893456000);
  EXPECT_EQ(p.doc.checkedAtText, "2030-01-01T10:00:00Z");
  EXPECT_EQ(p.doc.checkedAt, 1893456000 + 36000);
  EXPECT_TRUE(p.warnings.empty());

  // The string "no", a bare number and a row without ok are not the boolean false, so none of them
  // degrades. A playable of false still counts as a status that is present.
  Parsed notDegraded = parse(v1("\"status\":{\"playable\":false,\"rows\":[{\"ok\":\"no\"},3,{}]}"));
  EXPECT_TRUE(notDegraded.doc.statusPresent);
  EXPECT_FALSE(notDegraded.doc.degraded);

  // A playable that is not a boolean makes the status count as absent, with the same warning as
  // when nothing was sent.
  Parsed yes = parse(v1("\"status\":{\"playable\":\"yes\"}"));
  EXPECT_FALSE(yes.doc.statusPresent);
  EXPECT_EQ(yes.warnings, std::vector<std::string>{kNoStatus});

  // A bad check time costs just the time, which stays 0. The rest of the status is kept.
  Parsed badTime = parse(v1("\"status\":{\"playable\":true,\"checkedAt\":\"noon\"}"));
  EXPECT_EQ(badTime.doc.checkedAt, 0);
  EXPECT_EQ(badTime.warnings, std::vector<std::string>{"status.checkedAt is not an ISO-8601 date: 'noon'"});
}

TEST(FeedParse, LinksAreKeptOnlyWhenTheRuleAllowsThem) {
  // This host merely begins with the allowed name, so a prefix comparison would let it through.
  // The long path shows that the warning quotes no more than the first 120 bytes.
  const std::string refused = "https://www.ironvale.invalid.evil.example/" + std::string(200, 'x');
  Parsed p = parse(v1("\"links\":{\"news\":\"" + kSite + "/news\",\"forum\":\"" + refused +
                      "\",\"shop\":\"" + kSite + "/shop\",\"account\":7}"));
  // "shop" points to the allowed host and is still left out, so the link's name has to be a known
  // one as well. The "news" link also serves as the news list's moreLink.
  EXPECT_EQ(p.doc.links, (std::map<std::string, std::string>{{"news", kSite + "/news"}}));
  EXPECT_EQ(p.doc.news.moreLink, kSite + "/news");
  ASSERT_FALSE(p.warnings.empty());
  EXPECT_EQ(p.warnings[0], "links.forum: refused URL (scheme/host not allowed): " + refused.substr(0, 120));

  // A URL that is too long is dropped whole rather than capped like text, since a shortened
  // address would lead somewhere else.
  Parsed longUrl = parse(v1("\"banner\":{\"link\":\"" + kSite + "/" + std::string(1100, 'a') + "\"}"));
  EXPECT_TRUE(longUrl.doc.news.bannerLink.empty());
  EXPECT_EQ(longUrl.warnings[0], "banner.link: URL over 1024 bytes - dropped");
}

TEST(FeedParse, PictureReferencesTakeTheirExtensionFromThePath) {
  const std::string hex64(64, 'A');
  // The extension is read from the last part of the path, without query or fragment and in lower
  // case, so Banner.PNG?x=1 gives png. The dot in photos.old belongs to a folder and does not
  // count. A bad hash, one with 63 characters or a letter g, costs just the hash and the picture
  // stays.
  struct Case {
    std::string image;
    std::string sha;
    std::string ext;  // empty: dropped
    std::string warning;
  } cases[] = {
      {kSite + "/art/Banner.PNG?x=1", hex64, "png", ""},
      {kSite + "/art/b.webp#frag", "", "webp", ""},
      {kSite + "/art/b.jpeg", std::string(63, 'a'), "jpeg", "banner.sha256 is not 64 hex chars - ignoring the hash"},
      {kSite + "/photos.old/pic", "", "", "banner.image: extension not webp/png/jpg - dropped: " + kSite + "/photos.old/pic"},
      {kSite + "/art/b.gif", "", "", "banner.image: extension not webp/png/jpg - dropped: " + kSite + "/art/b.gif"},
      {kSite + "/art/b.png", std::string(64, 'g'), "png", "banner.sha256 is not 64 hex chars - ignoring the hash"},
  };
  for (const Case& c : cases) {
    Parsed p = parse(v1("\"banner\":{\"image\":\"" + c.image + "\",\"sha256\":\"" + c.sha + "\"}"));
    EXPECT_EQ(p.doc.bannerImageRef.ext, c.ext) << c.image;
    // Address and extension are both set or both empty, so testing one of them is enough to know
    // whether there is a picture.
    EXPECT_EQ(p.doc.bannerImageRef.url.empty(), c.ext.empty()) << c.image;
    if (c.ext == "png" && c.warning.empty()) {
      // The hash was sent as capital A's and is stored in lower case.
      EXPECT_EQ(p.doc.bannerImageRef.sha256, std::string(64, 'a'));
    }
    if (!c.warning.empty()) {
      ASSERT_FALSE(p.warnings.empty());
      EXPECT_EQ(p.warnings[0], c.warning) << c.image;
    }
  }
  Parsed splash = parse(v1("\"splash\":{\"image\":\"" + kSite + "/s.jpg\"}"));
  EXPECT_EQ(splash.doc.splashRef.ext, "jpg");
  // The splash is read after the status, so its warning is the last one. The banner is read before
  // it, so its warning is the first.
  EXPECT_EQ(parse(v1("\"splash\":1")).warnings.back(), "splash is neither object nor null - ignored");
  EXPECT_EQ(parse(v1("\"banner\":\"x\"")).warnings[0], "banner is neither object nor null - ignored");
}

TEST(ParseIso8601, DatesAndTimesInUtcSeconds) {
  // Offsets are subtracted to reach UTC: -0130 adds 5400 seconds and +02 takes off 7200. Fractions
  // of a second are dropped, and second 60 runs on into the next midnight. The day is checked
  // against 31 whatever the month. Years before 1970 and text left over after the date are
  // refused.
  struct Case {
    const char* text;
    bool ok;
    int64_t seconds;
  } cases[] = {
      {"2030-01-01", true, 1893456000},
      {"2030-01-01T00:00:00+01:00", true, 1893452400},
      {"2030-01-01T00:00:00-0130", true, 1893456000 + 5400},
      {"2030-01-01T00:00+02", true, 1893456000 - 7200},
      {"2030-01-01 00:00Z", true, 1893456000},
      {"2030-01-01t00:00:00.123z", true, 1893456000},
      {"2030-01-01T10:00:00+02:00", true, 1893456000 + 8 * 3600},
      {"1970-01-01", true, 0},
      {"2023-02-31", true, 1677801600},  // runs on into March 3
      {"2030-01-01T23:59:60Z", true, 1893456000 + 86400},
      {"2030-13-01", false, 0},
      {"2030-00-10", false, 0},
      {"2030-01-32", false, 0},
      {"1969-12-31", false, 0},
      {"2030-01-01T24:00", false, 0},
      {"2030-01-01T10:60", false, 0},
      {"2030-01-01T10:00:00.", false, 0},
      {"2030-01-01T10:00+24:00", false, 0},
      {"2030-01-01T10:00+01:", false, 0},
      {"2030-01-01T10", false, 0},
      {"2030-01-01X", false, 0},
      {"2030-01-01Z ", false, 0},
      {"2030/01/01", false, 0},
      {"2030-1-01", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    // No case yields -7, so finding it afterwards proves that a failed parse did not touch the
    // output.
    int64_t seconds = -7;
    EXPECT_EQ(parseIso8601(c.text, seconds), c.ok) << c.text;
    EXPECT_EQ(seconds, c.ok ? c.seconds : -7) << c.text;
  }
  // 2000-01-01 is day 10957, and 31 days of January plus 29 of February give 11017. The test fails
  // if 2000 is not treated as a leap year.
  EXPECT_EQ(daysFromCivil(2000, 3, 1), 11017);
}

// Mutations of a full document: none may crash or break the caps.
TEST(FeedParse, MutatedDocumentsKeepEveryCap) {
  // The seed fills every section the parser reads, so random edits can reach the handling of each
  // one.
  const std::string seed = v1(
      "\"generated\":\"2030-01-01T00:00:00Z\",\"links\":{\"news\":\"" + kSite + "/n\"},"
      "\"banner\":{\"title\":\"T\",\"summary\":\"S\",\"link\":\"" + kSite + "/b\",\"image\":\"" + kSite +
      "/b.png\",\"sha256\":\"" + std::string(64, 'a') + "\"},"
      "\"posts\":[{\"kind\":\"news\",\"title\":\"a\",\"date\":\"d\",\"summary\":\"s\",\"link\":\"" + kSite + "/p\"}],"
      "\"notice\":{\"level\":\"info\",\"message\":\"m\",\"startsAt\":\"2030-01-01\",\"endsAt\":\"2031-01-01\"},"
      "\"status\":{\"playable\":true,\"rows\":[{\"ok\":false}],\"realm\":{\"mode\":\"open\"},\"checkedAt\":\"2030-01-01\"},"
      "\"splash\":{\"image\":\"" + kSite + "/s.webp\"}");
  // The fixed seed gives the same edits on each run, so a failure can be repeated.
  std::mt19937 rng(21);
  // Mostly JSON punctuation, digits and letters from the literals, so that a good share of the
  // edits stay parseable. The last few bytes bring in controls and pieces of a multi-byte
  // character.
  const char alphabet[] = "{}[]\",:0123456789.eE-+truefalsn \\u00e9\x7F\x01\xE2\x80\xAE";
  int parsed = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string text = seed;
    const int edits = 1 + int(rng() % 6);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const size_t at = rng() % text.size();
      // The minus one leaves out the terminating null of the array.
      const char c = alphabet[rng() % (sizeof alphabet - 1)];
      switch (rng() % 3) {
        case 0: text[at] = c; break;
        // Up to 300 copies of one character, enough to push a title past its cap of 120.
        case 1: text.insert(text.begin() + long(at), size_t(1 + rng() % 300), c); break;
        default: text.erase(at, 1 + rng() % 8); break;
      }
    }
    JsonValue value;
    // Edits that break the JSON itself are skipped, as are refused versions below. The limits are
    // promised for accepted documents.
    if (!JsonParse(text, value, nullptr)) continue;
    FeedDocument doc;
    std::string error;
    std::vector<std::string> warnings;
    if (!feedParse(value, doc, error, warnings)) continue;
    ++parsed;
    ASSERT_LE(doc.news.posts.size(), kFeedPostsKept);
    // A UTF-8 character takes up to 4 bytes and the ellipsis takes 3, so a title capped at 120
    // characters is at most 483 bytes.
    ASSERT_LE(doc.news.bannerTitle.size(), kFeedTitleMax * 4 + 3);
    ASSERT_LE(doc.noticeMessage.size(), kFeedNoticeMax * 4 + 3);
    ASSERT_EQ(doc.bannerImageRef.url.empty(), doc.bannerImageRef.ext.empty());
    for (const auto& [name, url] : doc.links) ASSERT_TRUE(url.size() <= kFeedUrlMaxBytes) << name;
    for (const NewsPost& p : doc.news.posts) ASSERT_FALSE(p.title.empty());
  }
  // Without this the test could pass with nothing checked, if nearly all of the 4000 edited texts
  // were skipped.
  EXPECT_GT(parsed, 100);
}

}  // namespace
}  // namespace ivn
