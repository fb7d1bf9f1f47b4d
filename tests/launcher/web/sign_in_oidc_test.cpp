// The browser sign-in and the sign-in job against the real authorisation
// server (oidc-provider: PKCE S256 required, rotating refresh tokens), with
// the test browser filling in its development forms and the login-service
// peer answering "/token-login".
#include <gtest/gtest.h>

#include <chrono>

#include "launcher/web/loopback_listener.h"
#include "launcher/web/pkce.h"
#include "launcher/web/service_origins.h"
#include "launcher/web/sign_in_job.h"
#include "tests/launcher/web/oauth_peer.h"

namespace ivn {
namespace {

// The listener is polled with the time in seconds as a double. The steady clock keeps it from
// jumping when the system time is set.
double steadyNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The provider is started once and shared by the suite, while the listener, secrets, login peer
// and log are new for each test. A test first obtains a code through browse and then exchanges it
// with run, and both use the same listener port and PKCE secrets.
class OidcSignIn : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A non-empty text gives the reason why the provider cannot be started; the pointer then stays
    // null.
    missing = ivntest::oauthPeerMissing();
    if (missing.empty()) provider = new ivntest::OAuthPeer();
  }
  static void TearDownTestSuite() {
    delete provider;
    provider = nullptr;
  }
  void SetUp() override {
    // Skipping returns from SetUp at once, before the null provider is used, and the test body
    // does not run. TearDown still does, so it has to cope with a listener that was never opened.
    if (!missing.empty()) GTEST_SKIP() << "OAuth peer unavailable: " << missing;
    // The override is optional because the provider's address may be asked for only after the
    // check above, which is too late for a member initialiser.
    auth.emplace(kAuthOriginSwitch, provider->origin());
    ASSERT_TRUE(openLoopbackListener(listener));
    secrets = makePkceSecrets();
    ASSERT_TRUE(secrets.ok());
  }
  void TearDown() override { closeLoopbackListener(listener); }

  // Runs the browser on the authorisation URL and answers the loopback
  // requests as the frame does, until a code comes or the browser is done.
  std::string browse(const std::string& options = "") {
    // The listener must be open and the secrets made by now, because the port and the secrets go
    // into the address.
    const std::string url = authorizationUrl(provider->origin(), listener.port, secrets);
    ivntest::TestBrowser browser(url, options);
    std::string state = secrets.state;
    std::string code;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (code.empty() && std::chrono::steady_clock::now() < until) {
      std::vector<LoopbackRequest> requests = pollLoopbackListener(listener, steadyNow());
      code = answerCallbackRequests(requests, state, "You are signed in");
      // The requests are answered before this check, so a code that arrives as the browser
      // finishes is still taken. Without the check, a run that ends in an error would wait out the
      // full 20 seconds.
      if (code.empty() && browser.done()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Collected on each way out of the loop, as the tests read the output after failures as well
    // as after a code.
    browserOutput = browser.finish();
    return code;
  }

  // The redirect address and verifier must belong to the authorisation request that produced the
  // code, so this has to be called before the secrets are replaced.
  SignInRequest codeRequest(const std::string& code) const {
    SignInRequest r;
    r.code = code;
    r.redirectUri = loopbackRedirectUri(listener.port);
    r.codeVerifier = secrets.verifier;
    r.clientVersion = "0.12.7";
    return r;
  }

  SignInResult run(const SignInRequest& request) {
    return runSignIn(request, cancel, [this](const std::string& token) { stored.push_back(token); });
  }

  static inline std::string missing;
  static inline ivntest::OAuthPeer* provider = nullptr;
  ivntest::LoginPeer loginService;
  ivntest::EnvFor login{kLoginOriginSwitch, loginService.origin()};
  std::optional<ivntest::EnvFor> auth;
  ivntest::LogCapture log;
  LoopbackListener listener;
  PkceSecrets secrets;
  std::atomic<bool> cancel{false};
  std::vector<std::string> stored;
  std::string browserOutput;
};

TEST_F(OidcSignIn, CodeThenRotatedRefreshTokens) {
  const std::string code = browse();
  ASSERT_FALSE(code.empty()) << browserOutput;
  EXPECT_NE(browserOutput.find("200\n"), std::string::npos) << browserOutput;
  EXPECT_NE(browserOutput.find("You are signed in"), std::string::npos);

  const SignInResult first = run(codeRequest(code));
  ASSERT_EQ(first.status, 0) << first.errorKey << log.text();
  EXPECT_FALSE(first.refreshToken.empty());
  // No replies are scripted here, so these values are the login peer's own default answer.
  EXPECT_EQ(first.gameToken, "uid-7|wanderer@example.test|1893456000|4242|sealed-abc|session-xyz");
  EXPECT_EQ(first.gatewayId, "gw-2");
  // An ID token is a JWT, whose first part is a JSON header in base64url; a text beginning with {"
  // encodes to "eyJ".
  EXPECT_NE(loginService.record().find("\"id_token\": \"eyJ"), std::string::npos) << "an ID token reached /token-login";

  SignInRequest refresh;
  refresh.refresh = true;
  refresh.refreshToken = first.refreshToken;
  const SignInResult second = run(refresh);
  ASSERT_EQ(second.status, 0) << second.errorKey;
  EXPECT_FALSE(second.refreshToken.empty());
  EXPECT_NE(second.refreshToken, first.refreshToken) << "the provider rotates refresh tokens";
  // Each successful run stores one token, in the order of the runs.
  EXPECT_EQ(stored, (std::vector<std::string>{first.refreshToken, second.refreshToken}));

  // The spent token is refused: back to the browser, no error shown.
  const SignInResult replay = run(refresh);
  EXPECT_EQ(replay.status, 1);
  EXPECT_EQ(replay.errorKey, "");
  // The code is single-use at the provider too.
  EXPECT_EQ(run(codeRequest(code)).errorKey, "launcher.error.token_exchange");
  for (const std::string& token : stored) EXPECT_FALSE(log.contains(token)) << "a refresh token reached the log";
}

TEST_F(OidcSignIn, ExchangeNeedsTheVerifierAndTheExactRedirect) {
  const std::string code = browse();
  ASSERT_FALSE(code.empty()) << browserOutput;
  SignInRequest wrongVerifier = codeRequest(code);
  // A freshly made verifier does not hash to the challenge that was sent with the authorisation
  // request, so the provider refuses the exchange.
  wrongVerifier.codeVerifier = makePkceSecrets().verifier;
  EXPECT_EQ(run(wrongVerifier).errorKey, "launcher.error.token_exchange");

  // The second half starts over with new secrets and a new code. Otherwise its refusal could come
  // from the code used above and would say nothing about the redirect address.
  secrets = makePkceSecrets();
  const std::string second = browse();
  ASSERT_FALSE(second.empty()) << browserOutput;
  SignInRequest otherPort = codeRequest(second);
  // Only the address in the request differs by one port; nothing has to listen there, because the
  // provider compares it with the one the code was issued for.
  otherPort.redirectUri = loopbackRedirectUri(listener.port + 1);
  EXPECT_EQ(run(otherPort).errorKey, "launcher.error.token_exchange");
}

TEST_F(OidcSignIn, ProviderErrorKeepsWaiting) {
  // The browser option makes the provider send an error instead of a code, so browse ends with an
  // empty string once the browser is done.
  EXPECT_EQ(browse("--abort"), "");
  // The browser still gets a proper page from the loopback listener for the error callback.
  EXPECT_NE(browserOutput.find("200\n"), std::string::npos) << browserOutput;
  EXPECT_TRUE(log.contains("[launcher] sign-in callback: the provider answered error=access_denied - still waiting"))
      << log.text() << browserOutput;
  EXPECT_GE(listener.socket, 0) << "the listener stays open";
}

}  // namespace
}  // namespace ivn
