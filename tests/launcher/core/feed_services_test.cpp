// The feed as the core binds it: its texts through the i18n service, its
// data root, the flow's link seams, and what the recording interface keeps
// of the news, the notice, the pip and the pictures' paths.
#include "launcher/core/feed_services.h"

#include <gtest/gtest.h>

#include <optional>

#include "launcher/core/flow_seams.h"
#include "launcher/core/recording_ui.h"
#include "launcher/feed/feed.h"
#include "launcher/install/manifest_signature.h"
#include "tests/launcher/core/launcher_test_env.h"
#include "tests/launcher/core/test_catalog.h"
#include "tests/launcher/feed/feed_site_peer.h"

namespace ivn {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::writeFile;
using namespace std::chrono_literals;

// Runs the bound feed end to end on one local document: the environment, the interface and the
// services are put in place first, then the feed starts and the test's own loop polls its
// downloads until the splash picture has a path. The results are read back from the recording
// interface and the flow seams. The services, seams and interface pointer are process-wide, so the
// end of the test puts them back.
TEST(FeedServices, TheRecordingInterfaceKeepsWhatTheFeedShows) {
  ivntest::FeedSite site;
  TempDir dir;
  ScopedEnv root{"IVN_MAC_DATA_ROOT", dir / "data"};
  ScopedEnv allow{"IVN_LAUNCHER_ALLOW_HOST", site.host()};
  testing::ScopedKeyCatalog catalog;
  RecordingUi ui;
  setLauncherUi(&ui);
  Services services;
  addFeedServices(services);
  setServices(services);

  const std::string banner = "/usr/share/gitweb/static/git-logo.png";  // package git
  const std::string bytes = ivntest::readText(banner);
  // Both addresses serve the same bytes, so the cache names below can differ only through what is
  // hashed.
  site.serve({ivntest::SiteReply("/banner.png").fromFile(banner), ivntest::SiteReply("/splash.png").fromFile(banner)});
  // The banner carries a sha256 and the splash does not, which gives the cache two ways to name a
  // file.
  const std::string document =
      "{\"v\":1,\"banner\":{\"title\":\"Ember\",\"image\":\"" + site.url("/banner.png") + "\",\"sha256\":\"" +
      sha256Hex(bytes.data(), bytes.size()) + "\"},\"splash\":{\"image\":\"" + site.url("/splash.png") +
      "\"},\"links\":{\"account\":\"https://www.ironvale.invalid/me\"},\"notice\":{\"level\":\"offline\","
      "\"message\":\"Down\"},\"status\":{\"playable\":false,\"realm\":{\"mode\":\"closed\",\"opens_at\":0}}}";
  writeFile(dir / "feed.json", document);
  std::filesystem::create_directories(dir / "data");  // the install layout's data root
  ScopedEnv source{"IVN_LAUNCHER_FEED", dir / "feed.json"};

  webServices().feedStart();
  const auto until = std::chrono::steady_clock::now() + 10s;
  // Only the splash path ends the wait early; after 10 seconds the loop gives up and the
  // expectations below report what is absent.
  while (ui.splashPath.empty() && std::chrono::steady_clock::now() < until) {
    webServices().pollFeedDownloads();
    std::this_thread::sleep_for(5ms);
  }
  const std::string cache = dir / "data/config/ivn/launcher/cache/";
  EXPECT_EQ(ui.news.bannerTitle, "Ember");
  // With a hash in the document, the file is named by the picture's content.
  EXPECT_EQ(ui.news.bannerImage, cache + sha256Hex(bytes.data(), bytes.size()) + ".png");
  const std::string splashUrl = site.url("/splash.png");
  // Without one, the name is the hash of the address.
  EXPECT_EQ(ui.splashPath, cache + sha256Hex(splashUrl.data(), splashUrl.size()) + ".png");
  EXPECT_EQ(ui.splashShown, 1);
  EXPECT_EQ(ui.noticeLevel, "offline");
  EXPECT_EQ(ui.noticeText, "Down");
  EXPECT_EQ(ui.pipKind, 2);
  EXPECT_EQ(ui.pipLabel, "launcher.pip.closed");
  EXPECT_EQ(ui.offlineModes, 1);
  // The document has no news list, so the empty text is expected.
  EXPECT_EQ(ui.newsEmptyText, "launcher.news.nothing");

  EXPECT_EQ(flowSeams().feedLink("account"), "https://www.ironvale.invalid/me");
  // This address is nowhere in the document, so the check cannot be a match against its listed
  // links.
  EXPECT_TRUE(flowSeams().isAllowedLinkUrl("https://www.ironvale.invalid/shop"));
  EXPECT_FALSE(flowSeams().isAllowedLinkUrl("https://elsewhere.example/"));
  // The mode passed here is "staff" while the document says "closed": the text follows the
  // argument.
  EXPECT_EQ(flowSeams().feedRealmText({"staff", "", 0}), "launcher.status.realm_staff");

  webServices().stopFeedPolling();
  EXPECT_TRUE(webServices().cancelFeedDownloads());
  feedResetForTests();
  setServices(Services());
  resetFlowSeams();
  // The interface is a local of this test, so the pointer to it must not outlive the test.
  setLauncherUi(nullptr);
}

}  // namespace
}  // namespace ivn
