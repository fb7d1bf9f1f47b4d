// The feed's pictures: the cache by digest or URL, the download with its
// checks, the shipped splash, and pictures that arrive after the feed moved on.
#include <sys/stat.h>

#include "launcher/install/manifest_signature.h"
#include "tests/launcher/feed/feed_fixture.h"

namespace ivn {
namespace {

using ivntest::EnvFor;
using ivntest::feedDoc;
using ivntest::picture;
using ivntest::pollUntil;
using ivntest::readText;
using ivntest::site;
using ivntest::SiteReply;
using ivntest::writeText;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string sha(const std::string& bytes) { return sha256Hex(bytes.data(), bytes.size()); }

// Builds one member, such as "splash":{"image":"U"}, and adds "sha256" only when a digest is
// given.
std::string image(const char* name, const std::string& url, const std::string& digest = "") {
  return std::string("\"") + name + "\":{\"image\":\"" + url + "\"" +
         (digest.empty() ? "" : ",\"sha256\":\"" + digest + "\"") + "}";
}

// Offers two ways in: start() goes through the source switch and feedStart(), while show() hands a
// live document straight to feedLoad(). Downloads then move on only while a test runs frames,
// through pollUntil() or pollFeedDownloads().
class FeedImages : public ivntest::FeedTest {
 protected:
  // Starts the feed from a local document.
  void start(const std::string& members) {
    // The document must be on disk before feedStart() is called with the switch naming it.
    writeText(data / "feed-source.json", feedDoc(members));
    // Destroys the old switch first. Assigning alone would build the new object and then destroy
    // the old one, whose cleanup would run after the variable had been set anew.
    source.reset();
    source = std::make_unique<EnvFor>(kFeedSourceSwitch, data / "feed-source.json");
    feedStart();
  }
  // A failed ASSERT here leaves only this helper; the calling test goes on.
  void show(const std::string& members) { ASSERT_TRUE(feedLoad(feedDoc(members), "live feed", false, true)); }
  std::string cached(const std::string& name) const { return data / ("config/ivn/launcher/cache/" + name); }
  // Runs frames for 200 ms of real time on a condition that never holds, so a download that should
  // not happen gets the chance to reach the peer. The result is true in every case and carries no
  // verdict.
  bool settled() const { return pollUntil([] { return false; }, 200ms), true; }
  // Runs frames until the exact line is in the log, for at most pollUntil's default of 10 seconds.
  bool loggedAfter(const std::string& line) {
    return pollUntil([&] { return logged(line); });
  }
  std::unique_ptr<EnvFor> source;
};

// Follows two pictures from document to host. The banner has a digest and is cached under it; the
// splash has none and is cached under the hash of its URL. Loading the same names again must reuse
// both files.
TEST_F(FeedImages, BannerAndSplashAreFetchedCheckedCachedAndApplied) {
  const ivntest::Picture& png = picture("git-logo.png");
  const ivntest::Picture& webp = picture("debian-logo.webp");
  site().serve({SiteReply("/art/banner.png").fromFile(png.path), SiteReply("/art/splash.webp").fromFile(webp.path)});
  const std::string bannerUrl = site().url("/art/banner.png");
  const std::string splashUrl = site().url("/art/splash.webp");
  const std::string bannerPath = cached(sha(png.bytes) + ".png");
  const std::string splashPath = cached(sha(splashUrl) + ".webp");  // no digest: named by its URL
  start("\"banner\":{\"title\":\"T\",\"image\":\"" + bannerUrl + "\",\"sha256\":\"" + sha(png.bytes) + "\"}," +
        image("splash", splashUrl));

  ASSERT_TRUE(loggedAfter("banner image applied: " + bannerPath)) << logText();
  // Needs no waiting: fetching and caching come before applying, and the applied line has been
  // seen.
  EXPECT_TRUE(logged("fetching banner image " + bannerUrl + " -> " + bannerPath)) << logText();
  EXPECT_TRUE(logged("cached " + std::to_string(png.bytes.size()) + " bytes sha256=" + sha(png.bytes) + " -> " +
                     bannerPath));
  EXPECT_EQ(host.news.bannerImage, bannerPath);
  EXPECT_EQ(host.news.bannerTitle, "T");
  ASSERT_TRUE(loggedAfter("splash applied: " + splashPath)) << logText();
  EXPECT_TRUE(logged("fetching splash " + splashUrl + " -> " + splashPath)) << logText();
  EXPECT_EQ(host.splash, splashPath);
  EXPECT_EQ(readText(bannerPath), png.bytes);
  EXPECT_EQ(readText(splashPath), webp.bytes);

  // The same pictures named again come from the cache, without a download.
  show("\"banner\":{\"title\":\"T2\",\"image\":\"" + bannerUrl + "\",\"sha256\":\"" + sha(png.bytes) + "\"}," +
       image("splash", splashUrl));
  settled();
  // Still 1 after the second document, which shows that the cache answered. The count covers the
  // peer's whole record, so a path counted here should not be requested by another test.
  EXPECT_EQ(site().requests("/art/banner.png"), 1);
  EXPECT_EQ(site().requests("/art/splash.webp"), 1);
  EXPECT_EQ(host.news.bannerImage, bannerPath);
  EXPECT_EQ(host.news.bannerTitle, "T2");
  EXPECT_EQ(log.count("banner image applied: "), 2u) << "each render applies its pictures anew";
}

// Each case has a path of its own and goes through the same steps: refused with its reason, not
// shown, not cached, and not requested a second time when the feed names it again.
TEST_F(FeedImages, RefusedDownloadsAreLoggedAndNotTriedAgain) {
  const ivntest::Picture& png = picture("git-logo.png");
  const ivntest::Picture& jpg = picture("debian-logo.jpg");
  // Has the length of a SHA-256 in hex but does not match the picture. The log shortens both
  // digests to 12 characters.
  const std::string wrong = std::string(64, 'b');
  // Two cases break off partway. The reset one has already sent its status, so its reason reads
  // HTTP 200. The announced one claims 3000000 bytes against a cap of 2097152 and stalls for 30
  // seconds, longer than loggedAfter() waits, so it must be refused before its body is complete.
  struct Case {
    SiteReply reply;
    std::string ext;
    std::string digest;
    std::string reason;
  } cases[] = {
      {SiteReply("/p/mismatch.png").fromFile(png.path), "png", wrong,
       "sha256 mismatch (got " + sha(png.bytes).substr(0, 12) + "..., feed said bbbbbbbbbbbb...)"},
      {SiteReply("/p/jpeg-bytes.png").fromFile(jpg.path), "png", "", "bytes are not a png"},
      {SiteReply("/p/animated.webp").fromFile(picture("debian-logo-animated.webp").path), "webp", "", "animated WebP"},
      {SiteReply("/p/missing.png", 404, "no"), "png", "", "HTTP 404 (no reply = 0)"},
      {SiteReply("/p/empty.png", 204), "png", "", "HTTP 204 / empty body"},
      {SiteReply("/p/reset.png").fromFile(png.path).resetAfter(20), "png", "", "HTTP 200 (no reply = 0)"},
      {SiteReply("/p/announced.png").fromFile(png.path).announcing(3000000).stalling(30), "png", "",
       "over 2097152 bytes (aborted mid-download)"},
  };
  // An empty document names no picture, so the first downloads come from the loop.
  start("");
  for (const Case& c : cases) {
    // Replaces the peer's whole script, so only this case's path is served from here on.
    site().serve({c.reply});
    const std::string url = site().url(c.reply.path);
    show(image("banner", url, c.digest));
    ASSERT_TRUE(loggedAfter("image " + url + " failed: " + c.reason)) << c.reason << "\n" << logText();
    EXPECT_TRUE(host.news.bannerImage.empty()) << "a refused picture is never shown";
    // The name the file would have had: the digest if the feed gave one, even a wrong one, and
    // otherwise the hash of the URL.
    const std::string path = cached((c.digest.empty() ? sha(url) : c.digest) + "." + c.ext);
    EXPECT_FALSE(fs::exists(path)) << c.reason;
    show(image("banner", url, c.digest));  // named again: the failed path is not tried again
    settled();
    EXPECT_EQ(site().requests(c.reply.path), 1) << c.reason;
  }
}

// A banner on the allowed host that redirects elsewhere (127.0.0.2) is neither
// fetched there nor cached nor shown; one redirected on the host is, and the
// log names where it came from.
TEST_F(FeedImages, ARedirectedPictureMustStayOnTheAllowedHost) {
  const ivntest::Picture& png = picture("git-logo.png");
  // A second peer process on another address, which the allow-host switch does not name.
  ivntest::FeedSite other("127.0.0.2");
  other.serve({SiteReply("/art/b.png").fromFile(png.path)});
  site().serve({SiteReply("/art/b.png").fromFile(png.path), SiteReply("/p/here.png").redirectingTo("/art/b.png"),
                SiteReply("/p/away.png").redirectingTo(other.url("/art/b.png"), 303)});
  start("");
  const std::string away = site().url("/p/away.png");
  show(image("banner", away));
  ASSERT_TRUE(loggedAfter("image " + away + " failed: HTTP 303 to a refused URL (scheme/host not allowed): " +
                          other.url("/art/b.png")))
      << logText();
  // The target would have served a good picture, so zero requests shows that the address was
  // checked before it was followed.
  EXPECT_EQ(other.requests("/art/b.png"), 0);
  EXPECT_TRUE(host.news.bannerImage.empty());
  EXPECT_FALSE(fs::exists(cached(sha(away) + ".png")));

  const std::string here = site().url("/p/here.png");
  show(image("banner", here));
  // The cache name comes from the URL in the feed, not from the one that answered after the
  // redirect.
  ASSERT_TRUE(loggedAfter("banner image applied: " + cached(sha(here) + ".png"))) << logText();
  EXPECT_TRUE(logged("cached " + std::to_string(png.bytes.size()) + " bytes sha256=" + sha(png.bytes) + " -> " +
                     cached(sha(here) + ".png") + " (answered by " + site().url("/art/b.png") + ")"))
      << logText();
}

// The first half tests the size cap on a body that has probably arrived in full, the second the
// timeout on the host's steady clock, which moves only when the test moves it.
TEST_F(FeedImages, ABodyOverTheCapIsRefusedAndAStallTimesOut) {
  start("");
  // Finished before a frame looked: refused by the finished body's size.
  writeText(data / "big.png", picture("git-logo.png").bytes + std::string(3000000, '\0'));
  site().serve({SiteReply("/big.png").fromFile(data / "big.png"), SiteReply("/stall.png", 200, "x").stalling(60)});
  show(image("banner", site().url("/big.png")));
  pollFeedDownloads();  // starts it
  // No frames run during this second, which gives the transfer time to finish unobserved. It may
  // still be under way on a slow machine, so the check below accepts the mid-download wording too.
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(loggedAfter("image " + site().url("/big.png") + " failed: over 2097152 bytes") ||
              logged("image " + site().url("/big.png") + " failed: over 2097152 bytes (aborted mid-download)"))
      << logText();

  show(image("splash", site().url("/stall.png")));
  // The download must have begun before the clock is moved, since its age is measured from its
  // start.
  ASSERT_TRUE(pollUntil([&] { return site().requests("/stall.png") == 1; }));
  // Exactly 20 seconds is still allowed. The clock goes from 1000 to 1020 without a failure, and
  // at 1020.5 the download times out. The peer stalls for 60 real seconds, so no reply gets in
  // first.
  host.steady += 20;
  pollFeedDownloads();
  EXPECT_FALSE(logged("image " + site().url("/stall.png") + " failed: timed out"));
  host.steady += 0.5;
  pollFeedDownloads();
  EXPECT_TRUE(logged("image " + site().url("/stall.png") + " failed: timed out")) << logText();
}

// The shipped art is recognized in two ways: from the digest in the feed, which saves the
// download, or from the content once it has been fetched.
TEST_F(FeedImages, TheShippedSplashIsKeptWithoutAPicture) {
  const std::string art = IVN_SPLASH_ART;
  const std::string artBytes = readText(art);
  // The rest of the test relies on the art file and the built-in digest belonging together.
  ASSERT_EQ(sha(artBytes), kShippedSplashSha256) << "the build's digest is the art's";
  site().serve({SiteReply("/same-as-art.png").fromFile(art)});

  start(image("splash", site().url("/named-by-digest.png"), kShippedSplashSha256));
  EXPECT_TRUE(logged("splash is the shipped default (feed sha256) - no download"));
  // The recording host starts with "?", so an empty string shows that showSplash("") was called.
  EXPECT_EQ(host.splash, "");

  show(image("splash", site().url("/same-as-art.png")));
  const std::string url = site().url("/same-as-art.png");
  ASSERT_TRUE(loggedAfter("splash " + url + " is the shipped default (content hash) - keeping #art")) << logText();
  EXPECT_EQ(host.splash, "");
  EXPECT_TRUE(fs::exists(cached(sha(url) + ".png"))) << "cached all the same";
  EXPECT_EQ(site().requests("/named-by-digest.png"), 0);
}

// The first picture is held back for half a second, so the second document replaces the first
// while that download is still running.
TEST_F(FeedImages, APictureThatArrivesAfterTheFeedMovedOnIsCachedNotShown) {
  const ivntest::Picture& first = picture("debian-logo.png");
  const ivntest::Picture& second = picture("git-favicon.png");
  site().serve({SiteReply("/first.png").fromFile(first.path).stalling(0.5), SiteReply("/second.png").fromFile(second.path)});
  start(image("splash", site().url("/first.png")));
  // Without this wait the feed could move on before the first download had even started.
  ASSERT_TRUE(pollUntil([&] { return site().requests("/first.png") == 1; }));
  show(image("splash", site().url("/second.png")));
  const std::string firstPath = cached(sha(site().url("/first.png")) + ".png");
  const std::string secondPath = cached(sha(site().url("/second.png")) + ".png");
  ASSERT_TRUE(loggedAfter("image " + site().url("/first.png") + " is no longer what the feed names - cached, not shown"))
      << logText();
  EXPECT_TRUE(fs::exists(firstPath));
  ASSERT_TRUE(loggedAfter("splash applied: " + secondPath)) << logText();
  EXPECT_EQ(host.splash, secondPath);
  // std::find returning end() makes the difference 0, meaning the journal has no such entry.
  EXPECT_EQ(host.journal.end() - std::find(host.journal.begin(), host.journal.end(), "splash(" + firstPath + ")"), 0)
      << "the first splash was never shown";
}

// Each case plants a bad file under the name the feed will look for, then expects it to be
// rejected, deleted and replaced by a fresh download.
TEST_F(FeedImages, BadCachedFilesAreDeletedAndFetchedAgain) {
  const ivntest::Picture& png = picture("git-logo.png");
  site().serve({SiteReply("/b.png").fromFile(png.path)});
  const std::string url = site().url("/b.png");
  const std::string path = cached(sha(url) + ".png");
  fs::create_directories(fs::path(path).parent_path());
  const std::string outside = data / "outside.png";
  // The truncated file keeps 20 bytes: the 8-byte PNG signature, 8 bytes of chunk length and type,
  // and the 4-byte width. It ends just before the height.
  struct Case {
    const char* what;
    std::function<void()> plant;
    std::string rejected;  // empty: nothing to reject
  } cases[] = {
      {"truncated", [&] { writeText(path, png.bytes.substr(0, 20)); },
       "cached " + path + " rejected (no readable png header) - deleted"},
      {"a link to a good picture elsewhere",
       [&] {
         writeText(outside, png.bytes);
         fs::create_symlink(outside, path);
       },
       "cached " + path + " rejected (unreadable) - deleted"},
  };
  start("");
  for (const Case& c : cases) {
    c.plant();
    // Both cases log the same applied line, so the previous case's line would satisfy the wait
    // below.
    log.clear();
    show(image("banner", url));
    // Checked without running frames: the cached file is judged while the document is being
    // loaded.
    EXPECT_TRUE(logged(c.rejected)) << c.what << "\n" << logText();
    ASSERT_TRUE(loggedAfter("banner image applied: " + path)) << c.what << "\n" << logText();
    EXPECT_EQ(readText(path), png.bytes) << c.what;
    // The download must put a regular file in place of the link, not write through it.
    EXPECT_FALSE(fs::is_symlink(path)) << c.what;
    // Frees the name for the next case; create_symlink fails if something is already there.
    fs::remove(path);
  }
  EXPECT_EQ(readText(outside), png.bytes) << "the link's target is left alone";

  // A folder in the picture's place: the download cannot be written.
  fs::create_directories(path);
  // Begins again with a fresh feed, since this URL has already been fetched and applied above.
  feedResetForTests();
  log.clear();
  start(image("banner", url));
  ASSERT_TRUE(loggedAfter("image " + url + " failed: could not write the cache file")) << logText();
  EXPECT_TRUE(fs::is_directory(path));
}

}  // namespace
}  // namespace ivn
