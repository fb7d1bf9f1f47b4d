// The launcher's side of the browser sign-in: what starting it shows and
// logs, the frame's answering of the loopback callback, and the values the
// code sign-in needs after the listener has closed.
#include "launcher/core/browser_sign_in.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

#include "engine/file/log.h"
#include "launcher/core/launcher_state.h"
#include "launcher/core/player_actions.h"
#include "launcher/core/recording_ui.h"
#include "launcher/web/pkce.h"
#include "launcher/web/sign_in_callback.h"
#include "tests/launcher/core/launcher_test_env.h"
#include "tests/launcher/core/test_catalog.h"
#include "tests/support/log_capture.h"

namespace ivn {
namespace {

using testing::ScopedEnv;

class BrowserSignInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setLauncherUi(&ui);
    resetOpenExternalSwitch();
    launcherState = Idle;
  }
  void TearDown() override {
    closeBrowserListener();
    resetOpenExternalSwitch();
    setLauncherUi(nullptr);
  }
  std::string logged() const { return capture.text(); }

  testing::TempDir inboxDir;
  std::string inbox = inboxDir / "opened.txt";
  ScopedEnv noBrowser{"IVN_LAUNCHER_NO_BROWSER", inbox};
  ScopedEnv auth{"IVN_AUTH_ORIGIN", std::string("https://auth.test")};
  testing::KeyCatalog catalog;
  RecordingUi ui;
  ovtest::LogCapture capture;
};

// The state the authorisation URL carries, as the stand-in browser received it.
std::string stateIn(const std::string& inbox) {
  const std::string opened = testing::readFile(inbox);
  const size_t at = opened.find("&state=");
  if (at == std::string::npos) return std::string();
  return opened.substr(at + 7, opened.find('&', at + 7) - at - 7);
}

TEST_F(BrowserSignInTest, StartOpensTheAuthorisationPageAndWaits) {
  startBrowserSignIn();
  EXPECT_EQ(launcherState, AwaitingBrowser);
  EXPECT_EQ(ui.playState, PlayBusy);
  EXPECT_EQ(ui.playLabel, "launcher.play.signing_in");
  EXPECT_EQ(ui.status, "launcher.status.opening_browser");
  const int port = browserCallbackPort();
  ASSERT_GT(port, 0);
  EXPECT_EQ(browserListenerPort(), port);
  const std::string log = logged();
  EXPECT_NE(log.find("[launcher] opening browser: https://auth.test/application/o/authorize/?client_id="),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(urlEncode(loopbackRedirectUri(port))), std::string::npos);
  EXPECT_NE(log.find("&code_challenge=" + codeChallengeS256(browserCodeVerifier()) + "&"), std::string::npos);
  EXPECT_EQ(log.find(browserCodeVerifier()), std::string::npos) << "the verifier stays secret";
  const std::string state = stateIn(inbox);
  EXPECT_EQ(state.size(), 22u);
  // Neither the line before opening nor the stand-in's own line shows it.
  for (const char* start : {"[launcher] opening browser: ", "[launcher] (IVN_LAUNCHER_NO_BROWSER) would open: "}) {
    const size_t at = log.find(start);
    ASSERT_NE(at, std::string::npos) << start;
    const std::string line = log.substr(at, log.find('\n', at) - at);
    EXPECT_NE(line.find("&state=(hidden)&nonce="), std::string::npos) << line;
  }
  EXPECT_EQ(log.find(state), std::string::npos) << "the state guards the callback";
}

TEST_F(BrowserSignInTest, CallbackCodeAndTheKeptRedirect) {
  SignInWebServices web;
  web.startBrowserSignIn();
  const int port = web.listenerPort();
  const std::string verifier = web.codeVerifier();
  const std::string state = stateIn(inbox);

  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  const std::string request = "GET /callback?code=the-code&state=" + state + " HTTP/1.1\r\n\r\n";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string code;
  for (int i = 0; i < 200 && code.empty(); ++i) {
    code = web.pollCallback(1.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(code, "the-code");
  char page[256] = {};
  EXPECT_GT(::recv(fd, page, sizeof page - 1, 0), 0);
  EXPECT_NE(std::string(page).find("200 OK"), std::string::npos);
  ::close(fd);

  // The frame closes the listener before it starts the code sign-in: the
  // redirect URI and verifier must still be the ones the browser used.
  web.closeLoopbackListener();
  EXPECT_EQ(browserListenerPort(), 0);
  EXPECT_EQ(web.listenerPort(), port);
  EXPECT_EQ(web.codeVerifier(), verifier);
}

}  // namespace
}  // namespace ivn
