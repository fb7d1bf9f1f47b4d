// The launcher page installed as the core's interface, driven by the core's
// own frame (Update) with its real services against the real peers: nginx
// serving a signed origin over HTTPS, the login service and the OAuth
// provider with its test browser. Play is clicked on the page; after each of
// the core's setter calls the test reads the document's elements back, so
// it sees what the player saw: the patch progress, the Play states through
// sign-in, the realm pip and the account name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/env.h"
#include "launcher/core/browser_sign_in.h"
#include "launcher/core/feed_services.h"
#include "launcher/core/flow_services.h"
#include "launcher/core/launcher_services.h"
#include "launcher/core/launcher_state.h"
#include "launcher/core/patch_workers.h"
#include "launcher/core/sign_in_services.h"
#include "launcher/i18n/i18n.h"
#include "rml/element.h"
#include "tests/launcher/install/patch_fixture.h"
#include "tests/launcher/install/patch_peers.h"
#include "tests/launcher/ui/page/page_fixture.h"
#include "tests/launcher/web/oauth_peer.h"

namespace ivn::page::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kWouldOpen = "[launcher] (IVN_LAUNCHER_NO_BROWSER) would open: ";

// What the page's elements showed after one setter call of the core.
struct Shown {
  std::string play, playState, status, progressWidth, pip, realm, account;
  bool progressShown = false, signedIn = false;
  bool operator==(const Shown&) const = default;
};

std::string ClassOf(const char* id, std::initializer_list<const char*> classes) {
  Rml::Element* e = uiFind(id);
  if (!e) return "(missing)";
  for (const char* c : classes)
    if (e->IsClassSet(c)) return c;
  return "";
}

Shown ReadPage() {
  Shown s;
  auto inner = [](const char* id) { return uiFind(id) ? uiFind(id)->GetInnerRML() : std::string("(missing)"); };
  s.play = inner("btn-play");
  s.playState = ClassOf("btn-play", {"ready", "update", "busy", "error", "offline"});
  s.status = inner("status");
  s.progressShown = uiFind("pbar") && !uiFind("pbar")->IsClassSet("hidden");
  if (Rml::Element* fill = uiFind("pfill"))
    if (const Rml::Property* width = fill->GetProperty(Rml::String("width"))) s.progressWidth = width->ToString();
  s.pip = ClassOf("status-pip", {"unknown", "open", "degraded", "offline"});
  s.realm = inner("status-label");
  s.account = inner("account-name");
  s.signedIn = uiFind("account") && uiFind("account")->IsClassSet("signed-in");
  return s;
}

// The page, noting what it shows after every setter the core calls.
class WatchedPage : public DocumentUi {
 public:
  void setPlayButton(int state, const std::string& label, const std::string& subText) override {
    DocumentUi::setPlayButton(state, label, subText);
    note();
  }
  void setStatus(const char* text, bool isError) override {
    DocumentUi::setStatus(text, isError);
    note();
  }
  void setProgress(const char* text, float fraction) override {
    DocumentUi::setProgress(text, fraction);
    note();
  }
  void setStatusPip(int kind, const std::string& label) override {
    DocumentUi::setStatusPip(kind, label);
    note();
  }
  void setAccount(const std::string& name, bool signedIn) override {
    DocumentUi::setAccount(name, signedIn);
    note();
  }
  std::vector<Shown> seen;

 private:
  void note() {
    Shown now = ReadPage();
    if (seen.empty() || !(seen.back() == now)) seen.push_back(std::move(now));
  }
};

void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class PageOnPeers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!OV::EnvGet("IVN_OAUTH_PEER_DIR")) set("IVN_OAUTH_PEER_DIR", IVN_OAUTH_PEER_BUILD_DIR);
    missing = ivntest::oauthPeerMissing();
    if (!missing.empty()) return;
    dir = new ivntest::TempDir;
    const fs::path root = dir->path();
    // The release: the stub client and 16 MB of game data that does not
    // compress, served at 8 MB/s a connection, so that the pass takes many
    // frames and shows its progress on any machine.
    fs::create_directories(root / "game");
    fs::copy_file(IVN_STUB_CLIENT_BINARY, root / "game/client");
    ::chmod((root / "game/client").c_str(), 0755);
    uint64_t state = 0x9e3779b97f4a7c15ull;
    for (int f = 0; f < 8; ++f) {
      std::string data(2 << 20, '\0');
      for (char& c : data) {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        c = char(state >> 56);
      }
      WriteFile(root / ("game/Data/world" + std::to_string(f) + ".bin"), data);
    }
    WriteFile(root / "release.pub", ivntest::releaseKeys().pub);
    ivntest::buildOrigin(root / "game", root / "origin", {"2.3.4", "77"});
    ASSERT_FALSE(HasFailure()) << "the release was not made";

    origin = new ivntest::NginxOrigin((root / "origin").string(), "8m");  // trusts its test CA in the TLS layer
    login = new ivntest::LoginPeer();
    provider = new ivntest::OAuthPeer();
    set("IVN_INSTALL_DIR", (root / "install").c_str());
    set("IVN_MAC_DATA_ROOT", (root / "data").c_str());
    set("IVN_PATCH_ORIGIN", origin->origin().c_str());
    set("IVN_PATCH_PUBKEY_FILE", (root / "release.pub").c_str());
    set("IVN_LOGIN_ORIGIN", login->origin().c_str());
    set("IVN_AUTH_ORIGIN", provider->origin().c_str());
    set("IVN_LAUNCHER_NO_BROWSER", (root / "opened.txt").c_str());
    set("IVN_STUB_RECORD", (root / "record.txt").c_str());
    set("IVN_CLIENT_EXE", (root / "install/client").c_str());  // as the patch installs it
    set("IVN_NO_PATCH", nullptr);
  }
  static void TearDownTestSuite() {
    delete provider;
    delete login;
    delete origin;
    delete dir;
    provider = nullptr, login = nullptr, origin = nullptr, dir = nullptr;
    while (!settings.empty()) settings.pop_back();  // in stack order
  }
  // A setting for the suite (null hides it), seen by the services and the client they start.
  static void set(const char* name, const char* value) { settings.push_back(std::make_unique<OV::ScopedEnv>(name, value)); }

  void SetUp() override {
    if (!missing.empty()) GTEST_SKIP() << "OAuth peer unavailable: " << missing;
    ASSERT_NE(origin, nullptr);
    LoadEnglishAndMountEngine();
    BindNullRender();
    Services services;
    services.crash = &noCrashReporting;
    addFlowServices(services);
    addSignInServices(services);
    addFeedServices(services);
    setServices(services);
    resetFlowSeams();
    setLauncherUi(&page);
    bindDocumentUiSeams();
    ASSERT_TRUE(uiInit());
  }
  void TearDown() override {
    if (!missing.empty()) return;
    // Nothing of the road may outlive the test.
    for (int i = 0; i < 2000 && (patchWorker().running || preCheckWorker().running); ++i) std::this_thread::sleep_for(5ms);
    if (patchWorker().thread.joinable()) patchWorker().thread.join();
    if (preCheckWorker().thread.joinable()) preCheckWorker().thread.join();
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    preflightJob.stop(deadline);
    signInJob.stop(deadline);
    launchJob.stop(deadline);
    closeBrowserListener();
    uiShut();
    setLauncherUi(nullptr);
    setServices(Services());
    resetFlowSeams();
  }

  // Runs the core's frames until the program would end (true), or an error
  // stops the road or `limit` passes (false); the test browser follows the
  // authorisation URL once it is logged.
  bool runFrames(std::chrono::seconds limit) {
    std::unique_ptr<ivntest::TestBrowser> browser;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (!Update()) return true;
      if (launcherState == Stopped) return false;
      // The stand-in browser's inbox has the URL whole; the log hides its state.
      const std::string opened = ivntest::readFile(dir->path() + "/opened.txt");
      if (!browser && log.text().find(kWouldOpen) != std::string::npos && opened.find('\n') != std::string::npos)
        browser = std::make_unique<ivntest::TestBrowser>(opened.substr(0, opened.find('\n')));
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  static inline std::vector<std::unique_ptr<OV::ScopedEnv>> settings;
  static inline std::string missing;
  static inline ivntest::TempDir* dir = nullptr;
  static inline ivntest::NginxOrigin* origin = nullptr;
  static inline ivntest::LoginPeer* login = nullptr;
  static inline ivntest::OAuthPeer* provider = nullptr;
  struct : CrashReporting {
    void frameTick() override {}
  } noCrashReporting;
  WatchedPage page;
  ovtest::LogCapture log;
};

TEST_F(PageOnPeers, PlayPatchesSignsInAndStartsTheClient) {
  const Shown start = ReadPage();
  EXPECT_EQ(start.signedIn, false);
  EXPECT_EQ(start.pip, "unknown");

  Rml::Element* play = uiFind("btn-play");
  ASSERT_NE(play, nullptr);
  play->DispatchEvent("click", Rml::Dictionary{{"button", Rml::Variant(0)}});
  ASSERT_TRUE(runFrames(120s)) << "the road did not end; log:\n" << log.text();
  const fs::path record = fs::path(dir->path()) / "record.txt";
  for (int i = 0; i < 1000 && !fs::exists(record); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(fs::exists(record)) << "the stub client ran\n" << log.text();

  const std::vector<Shown>& seen = page.seen;
  ASSERT_FALSE(seen.empty());
  auto first = [&](auto pred) {
    for (size_t i = 0; i < seen.size(); ++i)
      if (pred(seen[i])) return int(i);
    return -1;
  };
  std::string trail;
  for (const Shown& s : seen)
    trail += "[" + s.playState + "] " + s.play + " | " + s.status + " | bar " + (s.progressShown ? s.progressWidth : "-") +
             " | pip " + s.pip + " " + s.realm + " | " + s.account + (s.signedIn ? " (in)" : "") + "\n";

  // The patch pass: the bar shown part-filled with its status text, Play busy.
  const int patching = first([](const Shown& s) {
    const double width = std::atof(s.progressWidth.c_str());
    return s.progressShown && width > 0 && width < 300 && s.playState == "busy";
  });
  ASSERT_GE(patching, 0) << trail;
  EXPECT_FALSE(seen[size_t(patching)].status.empty()) << trail;

  // The realm pip from the login service's /status.
  const int open = first([](const Shown& s) { return s.pip == "open"; });
  EXPECT_GT(open, patching) << trail;

  // Signing in: Play busy with the sign-in label while the browser is out.
  const std::string signingIn = uiEscapeRml(i18n::Tr("launcher.play.signing_in"));
  const int waiting = first([&](const Shown& s) { return s.playState == "busy" && s.play == signingIn; });
  EXPECT_GT(waiting, patching) << trail;

  // Signed in: the account's name from the game login.
  const int signedIn = first([](const Shown& s) { return s.signedIn; });
  ASSERT_GT(signedIn, waiting) << trail;
  EXPECT_EQ(seen[size_t(signedIn)].account, "wanderer") << trail;
  EXPECT_EQ(seen.back().pip, "open") << trail;
  EXPECT_EQ(seen.back().account, "wanderer") << trail;
  std::printf("%s", trail.c_str());
}

}  // namespace
}  // namespace ivn::page::test
