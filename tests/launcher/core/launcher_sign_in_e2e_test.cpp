// The whole road of pressing Play, headless, with real peers: the launcher
// program (IVN_LAUNCHER_AUTOPLAY, IVN_LAUNCHER_NO_BROWSER) patches from a
// signed origin, asks the login service's /status, signs in through the
// OAuth test peer (the test browser follows the logged authorisation URL to
// the loopback callback) or silently with the stored refresh token, and
// starts the patched stub client with the game login, then ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "tests/launcher/core/launcher_test_env.h"
#include "tests/launcher/install/patch_fixture.h"
#include "tests/launcher/core/stub_client_record.h"
#include "tests/launcher/web/oauth_peer.h"
#include "tests/support/child_wait.h"
#include "tests/support/process_env.h"
#include "tools/pak/pak_writer.h"

namespace ivn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::readFile;
using testing::readStubRecord;
using testing::StubRecord;
using testing::TempDir;
using testing::writeFile;

// Runs the launcher against a local patch origin, a login peer and an OAuth peer, and checks what
// reaches the client, the refresh token file and the log. SetUp() builds the bundle and the
// release, start() forks the launcher with its environment pointed at the peers, and the stub
// client records its arguments and environment in record.txt for the checks afterwards. The test
// makes three runs over one data folder, and each later run builds on the token and the patched
// client left before it, so their order matters. The OAuth peer is shared by the suite, while the
// login peer belongs to a single test.
constexpr const char* kWouldOpen = "[launcher] (IVN_LAUNCHER_NO_BROWSER) would open: ";
// The complete login the client must receive in IVN_LOGIN_TOKEN. Neither the whole string nor its
// part "sealed-abc" may show up in the log, while the uid alone may.
constexpr const char* kGameToken = "uid-7|wanderer@example.test|1893456000|4242|sealed-abc|session-xyz";

class SignInRoad : public ::testing::Test {
 protected:
  // A peer that cannot run here is no failure: the reason is kept in missing and SetUp() skips the
  // test with it. provider then stays null, and start() would dereference it.
  static void SetUpTestSuite() {
    missing = ivntest::oauthPeerMissing();
    if (missing.empty()) provider = new ivntest::OAuthPeer();
  }
  static void TearDownTestSuite() {
    delete provider;
    provider = nullptr;
  }

  void SetUp() override {
    if (!missing.empty()) GTEST_SKIP() << "OAuth peer unavailable: " << missing;
    executable = dir / "IVN.app/Contents/MacOS/launcher";
    fs::create_directories(fs::path(executable).parent_path());
    fs::copy_file(IVN_LAUNCHER_BINARY, executable);
    ::chmod(executable.c_str(), 0755);
    writeFile(dir / "IVN.app/Contents/Info.plist",
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleExecutable</key>"
              "<string>launcher</string></dict></plist>");

    // The release: the stub client and the engine archive the launcher mounts.
    pak_tool::Entry readme;
    readme.name = u"readme.txt";
    readme.data = {'h', 'i'};
    const std::vector<uint8_t> pak = pak_tool::WritePak({readme}, 6);
    writeFile(dir / "game/Bin/Engine.pak", std::string(pak.begin(), pak.end()));
    fs::copy_file(IVN_STUB_CLIENT_BINARY, dir / "game/client");
    ::chmod((dir / "game/client").c_str(), 0755);
    writeFile(dir / "release.pub", ivntest::releaseKeys().pub);
    // Made from dir/game, so the client and the archive have to be in place first. The 2.3.4 given
    // here is what the client later finds in IVN_CLIENT_VERSION.
    ivntest::buildOrigin(dir / "game", dir / "origin", {"2.3.4", "77"});
    // A fatal assertion inside a helper returns from that helper alone, so its failure has to be
    // asked for here to stop the setup.
    ASSERT_FALSE(HasFailure()) << "the release was not made";
    // The launcher cannot start without its engine archive; the patch brings the rest.
    fs::create_directories(dir / "data/Bin");
    fs::copy_file(dir / "game/Bin/Engine.pak", dir / "data/Bin/Engine.pak");
  }

  std::string logPath() const { return dir / "logs/log_launcher.txt"; }
  std::string log() const { return readFile(logPath()); }

  pid_t start() {
    fs::remove(logPath());
    fs::remove(dir / "record.txt");
    fs::remove(dir / "opened.txt");
    ovtest::EnvChanges changes = {{"HOME", dir / "home"},
                                  {"IVN_MAC_DATA_ROOT", dir / "data"},
                                  {"IVN_MAC_LOG_DIR", dir / "logs"},
                                  {"OV_NO_MSG_BOX", "1"},
                                  {"IVN_LAUNCHER_AUTOPLAY", "1"},
                                  {"IVN_LAUNCHER_NO_BROWSER", dir / "opened.txt"},
                                  {"IVN_PATCH_ORIGIN", dir / "origin/"},
                                  {"IVN_PATCH_PUBKEY_FILE", dir / "release.pub"},
                                  {"IVN_LOGIN_ORIGIN", loginService.origin()},
                                  {"IVN_AUTH_ORIGIN", provider->origin()},
                                  {"IVN_STUB_RECORD", dir / "record.txt"},
                                  // No session bus, so no keyring: the refresh token goes to its file, even
                                  // after a keyring test of this process has pointed it at a live one.
                                  {"XDG_RUNTIME_DIR", dir / "run"}};
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "IVN_INSTALL_DIR", "IVN_CLIENT_EXE", "IVN_NO_PATCH",
                             "DBUS_SESSION_BUS_ADDRESS"})
      changes.emplace_back(name, std::nullopt);
    std::vector<std::string> env = ovtest::ChildEnvironment(changes);
    std::vector<char*> envp = ovtest::ExecPointers(env);
    const std::string err = dir / "stderr.txt";
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) ::dup2(fd, 2);
    char* argv[] = {const_cast<char*>(executable.c_str()), const_cast<char*>("--headless"), nullptr};
    ::execve(executable.c_str(), argv, envp.data());
    ::_exit(127);
  }

  int waitExit(pid_t pid, std::chrono::seconds limit) { return ovtest::WaitChildExit(pid, limit); }

  // The authorisation URL the launcher would have opened, once the stand-in
  // browser's inbox has it (the log hides its state).
  std::string awaitAuthorizationUrl(pid_t pid) {
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < until) {
      const std::string text = readFile(dir / "opened.txt");
      // Both signs are needed: the log line says that the launcher wanted the browser, and the
      // newline says that the address was written out in full.
      if (log().find(kWouldOpen) != std::string::npos && text.find('\n') != std::string::npos)
        return text.substr(0, text.find('\n'));
      // A launcher that has already ended gives an empty string at once instead of after 60
      // seconds. This call also reaps it, so the pid must not be waited for again;
      // runWithBrowser() returns on the empty address before its own wait.
      if (::waitpid(pid, nullptr, WNOHANG) == pid) return std::string();
      std::this_thread::sleep_for(20ms);
    }
    return std::string();
  }

  // One run that signs in through the browser and starts the client.
  void runWithBrowser() {
    const pid_t pid = start();
    ASSERT_GT(pid, 0);
    const std::string url = awaitAuthorizationUrl(pid);
    ASSERT_FALSE(url.empty()) << log() << readFile(dir / "stderr.txt");
    // The launcher must still be running here, because the browser's last step is the callback the
    // launcher listens on.
    ivntest::TestBrowser browser(url);
    const std::string page = browser.finish();
    // The page text starts with the HTTP status on a line of its own.
    EXPECT_EQ(page.rfind("200\n", 0), 0u) << page;
    EXPECT_EQ(waitExit(pid, 60s), 0) << log();
  }

  void expectClientStartedWithTheLogin() {
    const StubRecord r = readStubRecord(dir / "record.txt");
    ASSERT_TRUE(r.present) << log();
    // The token, host, gateway and version checked here are not set by start(), so the launcher
    // has to have added them for the client.
    EXPECT_EQ(r.values("IVN_LOGIN_TOKEN"), std::vector<std::string>{kGameToken});
    EXPECT_EQ(r.values("IVN_HOST"), std::vector<std::string>{"203.0.113.9"});
    EXPECT_EQ(r.values("IVN_GATEWAY_ID"), std::vector<std::string>{"gw-2"});
    EXPECT_EQ(r.values("IVN_CLIENT_VERSION"), std::vector<std::string>{"2.3.4"});
    // Both sides are compared as resolved paths, since the temporary folder may be reached through
    // a symbolic link. The working folder below is treated the same way.
    EXPECT_EQ(r.values("IVN_LAUNCHER_EXE"), std::vector<std::string>{fs::canonical(executable).string()});
    EXPECT_EQ(r.values("IVN_MAC_DATA_ROOT"), std::vector<std::string>{dir / "data"});
    EXPECT_EQ(fs::canonical(r.cwd), fs::canonical(dir / "data"));
    // The program name is the only argument: the login travels in the environment and not on the
    // command line.
    EXPECT_EQ(r.args, std::vector<std::string>{"client"});
    EXPECT_EQ(r.blocked, "");
  }

  // No token of any kind in the log.
  void expectNoTokensLogged() {
    const std::string text = log();
    EXPECT_EQ(text.find(kGameToken), std::string::npos);
    EXPECT_EQ(text.find("sealed-abc"), std::string::npos);
    const std::string stored = readFile(refreshFile());
    // An empty string is found at position 0 of any text, so a missing token file would look like
    // a leak.
    if (!stored.empty()) {
      EXPECT_EQ(text.find(stored), std::string::npos) << "the refresh token was logged";
    }
    const std::string record = loginService.record();
    // Goes through each ID token the login peer has recorded, going on one character past the last
    // match.
    for (size_t at = record.find("\"id_token\": \""); at != std::string::npos;
         at = record.find("\"id_token\": \"", at + 1)) {
      // 13 is the length of the searched text "id_token": " with its three quotes, colon and
      // space, so from is the token's first character; the token runs up to the next quote.
      const size_t from = at + 13;
      const std::string idToken = record.substr(from, record.find('"', from) - from);
      EXPECT_EQ(text.find(idToken), std::string::npos) << "an ID token was logged";
    }
  }

  std::string refreshFile() const { return dir / "data/config/ivn/launcher_refresh"; }

  static inline std::string missing;
  static inline ivntest::OAuthPeer* provider = nullptr;
  TempDir dir;
  ivntest::LoginPeer loginService;
  std::string executable;
};

TEST_F(SignInRoad, BrowserThenSilentThenRefusedToken) {
  // First run: patch, pre-flight, browser sign-in, client start.
  runWithBrowser();
  std::string text = log();
  EXPECT_NE(loginService.record().find("\"method\": \"GET\", \"path\": \"/status\""), std::string::npos);
  EXPECT_EQ(text.find("pre-flight: no usable reply"), std::string::npos) << text;
  EXPECT_NE(text.find("[launcher] opening browser: " + provider->origin() + "/application/o/authorize/?client_id="),
            std::string::npos);
  EXPECT_NE(text.find("[launcher] gameToken for uid=uid-7 gateway=203.0.113.9"), std::string::npos) << text;
  EXPECT_TRUE(fs::exists(dir / "data/client")) << "the patch installed the client";
  expectClientStartedWithTheLogin();
  // Kept for the whole test: the second run must replace it, and the third puts it back as a spent
  // token.
  const std::string firstToken = readFile(refreshFile());
  ASSERT_FALSE(firstToken.empty()) << text;
  struct stat info {};
  ASSERT_EQ(::stat(refreshFile().c_str(), &info), 0);
  // Exactly 0600: the stored token can be read and written by its owner and by nobody else.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  expectNoTokensLogged();

  // Second run: the stored token signs in silently and is rotated.
  const pid_t pid = start();
  ASSERT_GT(pid, 0);
  // No test browser is started for this run, so a launcher that asked for one would get no
  // callback.
  EXPECT_EQ(waitExit(pid, 60s), 0) << log();
  text = log();
  EXPECT_EQ(text.find("opening browser"), std::string::npos) << text;
  EXPECT_NE(text.find("[launcher] gameToken for uid=uid-7"), std::string::npos) << text;
  expectClientStartedWithTheLogin();
  const std::string secondToken = readFile(refreshFile());
  EXPECT_FALSE(secondToken.empty());
  EXPECT_NE(secondToken, firstToken) << "the rotated refresh token replaced the stored one";
  expectNoTokensLogged();

  // Third run: a refused token is deleted and the browser signs in again.
  writeFile(refreshFile(), firstToken);  // spent by the rotation: the provider answers 400
  runWithBrowser();
  text = log();
  EXPECT_NE(text.find("-> HTTP 400"), std::string::npos) << text;
  EXPECT_NE(text.find("[launcher] opening browser: "), std::string::npos);
  expectClientStartedWithTheLogin();
  const std::string thirdToken = readFile(refreshFile());
  EXPECT_FALSE(thirdToken.empty());
  // The first token was written into the file before this run, so finding it again would mean that
  // the refused token had not been replaced.
  EXPECT_NE(thirdToken, firstToken);
  expectNoTokensLogged();
}

}  // namespace
}  // namespace ivn
