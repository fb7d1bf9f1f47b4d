// Where the feed comes from, the one gate every document passes, feed.json
// and the picture cache's prune.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher/feed/feed_files.h"
#include "tests/launcher/feed/feed_fixture.h"

namespace ivn {
namespace {

using ivntest::EnvFor;
using ivntest::feedDoc;
using ivntest::readText;
using ivntest::site;
using ivntest::writeText;
namespace fs = std::filesystem;

// Fixture for the tests below. The paths hang off `data`, so a test can plant, read or replace the
// cached document without going through the feed. Tests that change host.root build their own
// paths, because these do not follow it.
class FeedCache : public ivntest::FeedTest {
 protected:
  std::string configDir() const { return data / "config/ivn/launcher"; }
  std::string cacheFile() const { return configDir() + "/feed.json"; }
  // Makes the parent folders first, because a fresh data root has none. A test must call this
  // before feedStart, which is where the cached copy is read.
  void writeCache(const std::string& bytes) {
    fs::create_directories(configDir());
    writeText(cacheFile(), bytes);
  }
};

TEST_F(FeedCache, TheSourceIsTheOverrideOrTheWebsiteWithTheLanguage) {
  const std::string web = "https://www.ironvale.invalid/api/launcher";
  const std::string local = data / "feed.json";
  // The language goes on as a lang parameter, with ? on a plain address and & when a query is
  // already there, so api?x=1 becomes api?x=1&lang=de. "en" adds nothing, nor does a language
  // whose flag is true, and a local path is left as it stands.
  struct Case {
    const char* override;  // null: unset
    FeedLanguage language;
    std::string source;
    std::string line;
  } cases[] = {
      {nullptr, {"en", false}, web, "source: " + web},
      {nullptr, {"de", false}, web + "?lang=de", "source: " + web + "?lang=de"},
      {nullptr, {"ja", true}, web, "source: " + web},
      {"", {"fr", false}, web + "?lang=fr", "source: " + web + "?lang=fr"},
      {"https://feed.example/api?x=1", {"de", false}, "https://feed.example/api?x=1&lang=de",
       "source: https://feed.example/api?x=1&lang=de [IVN_LAUNCHER_FEED]"},
      {"https://feed.example/api?x=1", {"en", false}, "https://feed.example/api?x=1",
       "source: https://feed.example/api?x=1 [IVN_LAUNCHER_FEED]"},
      {local.c_str(), {"de", false}, local, "source: " + local + " (local file) [IVN_LAUNCHER_FEED]"},
  };
  for (const Case& c : cases) {
    // The cases share one process, so the feed's state and the log are cleared before each start.
    // Otherwise a line left by an earlier case could satisfy logged() in a later one.
    feedResetForTests();
    log.clear();
    OV::ScopedEnv source(kFeedSourceSwitch, c.override);
    host.languageNow = c.language;
    feedStart();
    EXPECT_EQ(feedSource(), c.source);
    EXPECT_TRUE(logged(c.line)) << c.line << "\n" << logText();
    // An override set to the empty string counts as unset: the "fr" case still goes to the website
    // and still looks for feed.json.
    const bool overridden = c.override && *c.override;
    EXPECT_EQ(logged("cache disabled: IVN_LAUNCHER_FEED overrides the origin, so feed.json is neither read nor written"),
              overridden);
    EXPECT_EQ(logged("no cached feed at " + cacheFile()), !overridden);
  }
}

TEST_F(FeedCache, TheAllowHostSwitchIsAnnouncedLoudly) {
  feedStart();
  EXPECT_TRUE(log.has("[feed] !!! IVN_LAUNCHER_ALLOW_HOST=" + site().host() +
                      " - links and images from this host are ALLOWED over http(s). Dev only; never ship a build with "
                      "this set."));
  // With no cached document and no live one yet, the news list shows the fetching text.
  EXPECT_EQ(host.emptyText, "[launcher.news.fetching]");
}

TEST_F(FeedCache, AGoodCachedDocumentIsShownAsStaleAtStart) {
  const std::string bytes = feedDoc("\"generated\":\"g1\",\"posts\":[{\"kind\":\"news\",\"title\":\"Hello\"}]");
  writeCache(bytes);
  feedStart();
  // The one warning is for the status.playable that this document leaves out. It does not stop the
  // document from being shown.
  EXPECT_TRUE(logged("cache: parse ok (" + std::to_string(bytes.size()) + " bytes, 1 warnings)")) << logText();
  ASSERT_EQ(host.news.posts.size(), 1u);
  EXPECT_EQ(host.news.posts[0].title, "Hello");
  EXPECT_TRUE(logged("rendered CACHED feed generated=g1 posts=1 banner=none bannerImage=none notice=none "
                     "status=<none> splash=none"));
  EXPECT_TRUE(fs::exists(cacheFile())) << "a cached document is not written again, nor removed";
}

TEST_F(FeedCache, ABadCachedDocumentIsLoggedAndDeleted) {
  std::string exact = feedDoc();
  // Spaces after the closing brace are valid JSON, so padding reaches the size limit without
  // spoiling the document. At 4194304 bytes it still parses, and one more space gets it refused.
  exact.resize(kFeedMaxBytes, ' ');
  std::string over = exact + " ";
  struct Case {
    std::string bytes;
    std::string line;
    bool kept;
  } cases[] = {
      {feedDoc().replace(5, 1, "2"), "cache: unsupported feed version v=2 - rejected", false},
      {"{\"v\":1", "cache: JSON parse failed: ", false},
      {over, "cache: document too large (4194305 > 4194304 bytes) - rejected", false},
      {exact, "cache: parse ok (4194304 bytes, 1 warnings)", true},
  };
  for (const Case& c : cases) {
    feedResetForTests();
    log.clear();
    writeCache(c.bytes);
    feedStart();
    // Searches for the start of the line, since the text after "JSON parse failed: " is not pinned
    // here. The log is cut to 2000 characters to keep a failure message readable.
    EXPECT_NE(logText().find("[feed] " + c.line), std::string::npos) << c.line << "\n" << logText().substr(0, 2000);
    EXPECT_EQ(fs::exists(cacheFile()), c.kept) << c.line;
  }
}

TEST_F(FeedCache, LiveDocumentsAreCachedAtomicallyEvenWhenNotRendered) {
  const std::string first = feedDoc("\"generated\":\"first\"");
  // The last argument says whether the document may be rendered. It has no bearing on the write to
  // feed.json, as the second load below shows.
  ASSERT_TRUE(feedLoad(first, "live feed", false, true));
  EXPECT_EQ(readText(cacheFile()), first);
  EXPECT_TRUE(logged("cached -> " + cacheFile()));
  EXPECT_EQ(feedLiveDocument().generated, "first");
  // The folders made on the way to feed.json must be open to their owner alone (0700). The mask
  // keeps just the nine rwx bits, so a set-group-ID bit inherited from the parent does not matter.
  EXPECT_EQ(fs::status(data / "config").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(data / "config/ivn").permissions() & fs::perms::all, fs::perms::owner_all);

  const std::string later = feedDoc("\"generated\":\"later\"");
  // Emptied so that the check below covers the second load alone: a document that is not rendered
  // must make no journalled call on the host.
  host.journal.clear();
  ASSERT_TRUE(feedLoad(later, "live feed", false, false));
  EXPECT_TRUE(logged("live feed: not rendered (Play flow started)"));
  EXPECT_EQ(readText(cacheFile()), later) << "the next start shows it";
  // feedLiveDocument stays with the document that was rendered, so at this point it differs from
  // what feed.json holds.
  EXPECT_EQ(feedLiveDocument().generated, "first");
  EXPECT_TRUE(host.journal.empty());

  ASSERT_FALSE(feedLoad("[]", "live feed", false, true));
  EXPECT_TRUE(logged("live feed: document is not an object - rejected"));
  EXPECT_EQ(readText(cacheFile()), later) << "a refused document changes nothing";
  // The bytes go to a .part file beside the target first. None may be left behind once the loads
  // are done.
  EXPECT_FALSE(fs::exists(cacheFile() + ".part"));
}

// A data root that does not exist yet is made, with its missing parents,
// for the player alone.
TEST_F(FeedCache, AMissingDataRootIsMadePrivate) {
  host.root = data / "new/IVN";
  ASSERT_TRUE(feedLoad(feedDoc(), "live feed", false, true));
  EXPECT_EQ(readText(host.root + "/config/ivn/launcher/feed.json"), feedDoc());
  // data/new is just a missing parent on the way to the root, yet it must come out as private as
  // the root itself.
  for (const std::string& made : std::vector<std::string>{data / "new", host.root})
    EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all) << made;
}

TEST_F(FeedCache, AtMostTwentyWarningsAreLogged) {
  std::string posts = "\"posts\":[";
  // Each of the 24 numbers earns one "not an object" warning, and the missing status.playable
  // makes 25. The log takes the first 20, posts[0] to posts[19], then one line for the other 5,
  // while the parse line still gives the full 25.
  for (int i = 0; i < 24; ++i) posts += std::string(i ? "," : "") + "7";
  const std::string bytes = feedDoc(posts + "]");
  ASSERT_TRUE(feedLoad(bytes, "live feed", false, true));
  const auto lines = feedLines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.rfind("live feed: warning: ", 0) == 0; }),
            20);
  EXPECT_TRUE(logged("live feed: warning: posts[19] is not an object - dropped"));
  EXPECT_FALSE(logged("live feed: warning: posts[20] is not an object - dropped"));
  EXPECT_TRUE(logged("live feed: 5 more warning(s) suppressed"));
  EXPECT_TRUE(logged("live feed: parse ok (" + std::to_string(bytes.size()) + " bytes, 25 warnings)"));
}

TEST_F(FeedCache, CacheFilesReplacedByFoldersOrLinksAreNeverWrittenThrough) {
  // A file cannot take the place of a folder, so the write fails at its last step. That failure is
  // logged, the .part file is cleaned up and the load still succeeds.
  fs::create_directories(cacheFile());  // feed.json is a folder
  ASSERT_TRUE(feedLoad(feedDoc(), "live feed", false, true)) << "the document is still shown";
  EXPECT_TRUE(logged("could not write " + cacheFile()));
  EXPECT_FALSE(fs::exists(cacheFile() + ".part"));
  fs::remove(cacheFile());

  const std::string outside = data / "outside.txt";
  writeText(outside, "keep");
  // Both names the write uses are links to the same outside file. Following either one would
  // overwrite "keep", so this covers the temporary name as well as the final one.
  fs::create_symlink(outside, cacheFile() + ".part");
  fs::create_symlink(outside, cacheFile());
  ASSERT_TRUE(feedLoad(feedDoc("\"generated\":\"x\""), "live feed", false, true));
  EXPECT_EQ(readText(outside), "keep");
  EXPECT_FALSE(fs::is_symlink(cacheFile())) << "the link itself was replaced";
  EXPECT_EQ(readText(cacheFile()), feedDoc("\"generated\":\"x\""));

  // A config folder that is a file: nothing can be made below it.
  fs::remove_all(data / "config");
  writeText(data / "config", "not a folder");
  // Being unable to cache does not make the load fail, so the player still gets the news.
  ASSERT_TRUE(feedLoad(feedDoc(), "live feed", false, true));
  EXPECT_TRUE(logged("could not write " + cacheFile()));
}

TEST_F(FeedCache, ThePruneKeepsOnlyPicturesTheDocumentNames) {
  const std::string cache = configDir() + "/cache";
  fs::create_directories(cache + "/sub");
  // A cached picture is named by its hash and its extension, here 64 letters a and .png, which is
  // how the prune matches files to the document. The other three files match nothing and make up
  // the count of 3.
  const std::string named = std::string(64, 'a');
  for (const std::string& name : std::vector<std::string>{named + ".png", "old.png", "x.png.part", "stray"}) writeText(cache + "/" + name, "x");
  // The named picture is kept even though its cached bytes are refused and
  // deleted, then queued again: the prune spares queued paths.
  ASSERT_TRUE(feedLoad(feedDoc("\"banner\":{\"image\":\"https://www.ironvale.invalid/b.png\",\"sha256\":\"" + named +
                               "\"}"),
                       "live feed", false, true));
  EXPECT_TRUE(logged("pruned 3 unreferenced file(s) from " + cache)) << logText();
  EXPECT_TRUE(fs::is_directory(cache + "/sub")) << "folders are not the prune's";
  EXPECT_TRUE(logged("cached " + cache + "/" + named + ".png rejected (bytes are not a png) - deleted"));

  // The next document names no picture. The rejected .png is already gone, so again.webp is the
  // one file left to prune.
  writeText(cache + "/again.webp", "x");
  ASSERT_TRUE(feedLoad(feedDoc(), "live feed", false, true));
  EXPECT_TRUE(logged("pruned 1 unreferenced file(s) from " + cache));
}

TEST_F(FeedCache, ANonAsciiDataRootShowsNewsButNoPicture) {
  // The two escaped bytes are one UTF-8 letter. One such letter anywhere in the data root is
  // enough to turn off remote pictures.
  host.root = data / "D\xC3\xA4ten";
  fs::create_directories(host.root);
  feedStart();
  EXPECT_TRUE(logged("cache path " + host.root +
                     "/config/ivn/launcher/cache has non-ASCII bytes - the engine cannot load images from it; remote "
                     "banner/splash disabled (shipped art stays)"));
  ASSERT_TRUE(feedLoad(feedDoc("\"banner\":{\"title\":\"T\",\"image\":\"" + site().url("/b.png") +
                               "\"},\"splash\":{\"image\":\"" + site().url("/s.png") + "\"}"),
                       "live feed", false, true));
  EXPECT_EQ(host.news.bannerTitle, "T");
  // The condition is never true, so this simply polls for 100 ms. A wrongly queued download gets
  // time to show up in the log before the checks that none did.
  ivntest::pollUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(logText().find("fetching banner image"), std::string::npos);
  EXPECT_EQ(logText().find("fetching splash"), std::string::npos);
  EXPECT_EQ(host.splash, "?") << "the shipped art was never replaced";
}

TEST_F(FeedCache, ALocalSourceIsReadEveryMinuteAndNeverCached) {
  const std::string path = data / "local.json";
  const std::string one = feedDoc("\"generated\":\"one\"");
  writeText(path, one);
  // The override has to be in place before feedStart, which picks the source and reads a local
  // file at once.
  EnvFor source(kFeedSourceSwitch, path);
  feedStart();
  EXPECT_TRUE(logged(path + ": parse ok (" + std::to_string(one.size()) + " bytes, 1 warnings)")) << logText();
  EXPECT_TRUE(logged("not cached (IVN_LAUNCHER_FEED override)"));
  EXPECT_FALSE(fs::exists(cacheFile()));
  // The document was read but has no posts, which gets a different text from a source that could
  // not be read.
  EXPECT_EQ(host.emptyText, "[launcher.news.nothing]");

  writeText(path, feedDoc("\"generated\":\"two\""));
  // Moves the fake clock rather than waiting. At 59 seconds the changed file must not be picked up
  // yet, and at exactly 60 it must be.
  host.steady += 59;
  pollFeedDownloads();
  EXPECT_EQ(feedLiveDocument().generated, "one");
  host.steady += 1;
  pollFeedDownloads();
  EXPECT_EQ(feedLiveDocument().generated, "two");
}

TEST_F(FeedCache, ALocalSourceThatIsNotARegularFileKeepsWhatIsShown) {
  const std::string fifo = data / "feed.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = data / "folder";
  fs::create_directories(folder);
  // Four ways to fail: a pipe without a writer, a folder, a missing path and an endless device.
  // Checking merely that the path exists would let three of them through.
  for (const std::string& path : {fifo, folder, data / "missing.json", std::string("/dev/zero")}) {
    feedResetForTests();
    log.clear();
    EnvFor source(kFeedSourceSwitch, path);
    feedStart();  // would hang on the FIFO, or read without end from the device
    EXPECT_TRUE(logged("cannot read " + path + " - keeping what is cached")) << path << "\n" << logText();
    EXPECT_EQ(host.emptyText, "[launcher.news.unavailable]") << path;
  }
}

}  // namespace
}  // namespace ivn
