// The sign-in job's outcomes against the login-service peer, which here also
// stands in for the token endpoint with scripted replies. (The real
// authorisation server is in sign_in_oidc_test.cpp.)
#include "launcher/web/sign_in_job.h"

#include <gtest/gtest.h>

#include "launcher/web/service_origins.h"
#include "tests/launcher/web/web_test_peers.h"

namespace ivn {
namespace {

constexpr const char* kTokenPathText = "/application/o/token/";
// The smallest useful token reply: an ID token for the game login and a new refresh token to be
// stored.
constexpr const char* kGoodTokens = "{\"id_token\":\"a.b.c\",\"refresh_token\":\"RT-NEW\"}";
constexpr const char* kGoodLogin =
    "{\"account_uid\":\"uid-1\",\"email\":\"a@b.test\",\"token_expiry\":1893456000,\"token_mac\":77,"
    "\"sealed_token\":\"SEALED\",\"session_key\":\"SESSION\",\"gateway_ip\":\"198.51.100.4\",\"gateway_id\":\"gw-9\"}";

// Both service origins point at one peer, which tells the token request from the game login by the
// path. Everything the job asks to have stored is collected in a list, so a test can check how
// often and in which order that happens.
class SignInJobTest : public ::testing::Test {
 protected:
  // The code, redirect address and verifier keep their defaults, since a refresh does not send
  // them.
  SignInRequest refreshRequest() const {
    SignInRequest r;
    r.refresh = true;
    r.refreshToken = "RT-OLD";
    r.clientVersion = "1.2.3";
    return r;
  }
  SignInRequest codeRequest() const {
    SignInRequest r;
    r.code = "CODE-1";
    r.redirectUri = "http://127.0.0.1:4567/callback";
    r.codeVerifier = "VERIFIER";
    r.clientVersion = "1.2.3";
    return r;
  }
  // The job calls back with each refresh token it wants kept. It has finished by the time this
  // returns, so the list can be read straight away.
  SignInResult run(const SignInRequest& request) {
    return runSignIn(request, cancel, [this](const std::string& token) { stored.push_back(token); });
  }
  // Scripts both steps at once; the login reply defaults to a good one, so a test about the token
  // step needs to give only the first two values. Loops call it again before each run.
  void script(int tokenStatus, const std::string& tokenBody, int loginStatus = 200,
              const std::string& loginBody = kGoodLogin) {
    peer.replies({{kTokenPathText, tokenStatus, tokenBody}, {"/token-login", loginStatus, loginBody}});
  }

  // The peer comes first because the two overrides below read its address while they are being
  // built.
  ivntest::LoginPeer peer;
  ivntest::EnvFor login{kLoginOriginSwitch, peer.origin()};
  ivntest::EnvFor auth{kAuthOriginSwitch, peer.origin()};
  ivntest::LogCapture log;
  std::atomic<bool> cancel{false};
  std::vector<std::string> stored;
};

TEST_F(SignInJobTest, CodeSignInSendsThePkceFieldsAndBuildsTheLogin) {
  script(200, kGoodTokens);
  const SignInResult r = run(codeRequest());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.errorKey, "");
  // The game token joins six values with a bar: account, e-mail, expiry, mac, sealed token and
  // session key. The gateway address and id are returned apart from it.
  EXPECT_EQ(r.gameToken, "uid-1|a@b.test|1893456000|77|SEALED|SESSION");
  EXPECT_EQ(r.gatewayIp, "198.51.100.4");
  EXPECT_EQ(r.gatewayId, "gw-9");
  EXPECT_EQ(r.email, "a@b.test");
  EXPECT_EQ(r.refreshToken, "RT-NEW");
  // Comparing the whole list also proves that the token was stored exactly once.
  EXPECT_EQ(stored, std::vector<std::string>{"RT-NEW"});

  const std::string record = peer.record();
  // The match runs from the opening to the closing brace, so it fixes the order of the fields and
  // fails if one is added.
  EXPECT_NE(record.find("\"form\": {\"grant_type\": \"authorization_code\", \"code\": \"CODE-1\", \"redirect_uri\": "
                        "\"http://127.0.0.1:4567/callback\", \"client_id\": \"ivn-game-launcher\", "
                        "\"code_verifier\": \"VERIFIER\"}"),
            std::string::npos)
      << record;
  // The second request carries the ID token from the first reply, not the code or the refresh
  // token.
  EXPECT_NE(record.find("\"form\": {\"id_token\": \"a.b.c\", \"client_version\": \"1.2.3\"}"), std::string::npos);
  EXPECT_TRUE(log.contains("[launcher] gameToken for uid=uid-1 gateway=198.51.100.4"));
}

// The closing brace in the expected text shows that a refresh sends neither a redirect address nor
// a verifier.
TEST_F(SignInJobTest, RefreshSignInSendsTheRefreshGrant) {
  script(200, kGoodTokens);
  EXPECT_EQ(run(refreshRequest()).status, 0);
  EXPECT_NE(peer.record().find("\"form\": {\"grant_type\": \"refresh_token\", \"refresh_token\": \"RT-OLD\", "
                               "\"client_id\": \"ivn-game-launcher\"}"),
            std::string::npos)
      << peer.record();
}

TEST_F(SignInJobTest, TokenRequestOutcomes) {
  struct Case {
    bool refresh;
    int status;
    const char* body;
    int resultStatus;
    const char* key;
  };
  // Status 1 with an empty key means the stored token is no use and the user has to sign in again;
  // status 2 carries an error to show. For a refresh only 400, 401 and a JSON object without an ID
  // token give 1, while 403 and 500 count as offline and leave the token unjudged. A code sign-in
  // has no earlier step to fall back on, so each failure is an error. An id_token that is not a
  // string counts as missing.
  const Case cases[] = {
      {true, 400, "{\"error\":\"invalid_grant\"}", 1, ""},
      {true, 401, "", 1, ""},
      {true, 500, "", 2, "launcher.status.offline"},
      {true, 403, "", 2, "launcher.status.offline"},
      {false, 400, "", 2, "launcher.error.token_exchange"},
      {false, 500, "", 2, "launcher.error.token_exchange"},
      {true, 200, "{\"access_token\":\"x\"}", 1, ""},
      {false, 200, "{\"access_token\":\"x\"}", 2, "launcher.error.no_id_token"},
      {false, 200, "{\"id_token\":17}", 2, "launcher.error.no_id_token"},
      // Not JSON, or not an object: an error, never a refused token.
      {true, 200, "id_token=\"a.b.c\"", 2, "launcher.status.offline"},
      {false, 200, "[\"id_token\",\"a.b.c\"]", 2, "launcher.error.token_exchange"},
      {false, 200, "", 2, "launcher.error.token_exchange"},
  };
  for (const Case& c : cases) {
    script(c.status, c.body);
    const SignInResult r = run(c.refresh ? refreshRequest() : codeRequest());
    EXPECT_EQ(r.status, c.resultStatus) << c.status << " " << c.body;
    EXPECT_EQ(r.errorKey, c.key) << c.status << " " << c.body;
  }
  // None of these replies holds a refresh token, so the callback must not have run in any of the
  // cases.
  EXPECT_TRUE(stored.empty());
}

TEST_F(SignInJobTest, UnreachableServices) {
  std::string closed;
  {
    // This peer lives only to the end of the block; its address is kept as one where nothing
    // answers any more.
    ivntest::LoginPeer gone;
    closed = gone.origin();
  }
  {
    // Replaces the fixture's own override until the block ends, after which the token step reaches
    // the peer again.
    ivntest::EnvFor deadAuth(kAuthOriginSwitch, closed);
    EXPECT_EQ(run(refreshRequest()).errorKey, "launcher.error.no_login_service");
    EXPECT_EQ(run(codeRequest()).errorKey, "launcher.error.token_exchange");
  }
  script(200, kGoodTokens);
  // Only the game login is unreachable now, so the token step succeeds first. The new refresh
  // token must be stored at that point: a provider that rotates tokens has already spent the old
  // one, and waiting for the login would lose both.
  ivntest::EnvFor deadLogin(kLoginOriginSwitch, closed);
  const SignInResult r = run(refreshRequest());
  EXPECT_EQ(r.errorKey, "launcher.error.no_login_service");
  EXPECT_EQ(r.refreshToken, "RT-NEW") << "a rotated token stays stored after a later failure";
  EXPECT_EQ(stored, std::vector<std::string>{"RT-NEW"});
}

TEST_F(SignInJobTest, GameLoginStatusKeys) {
  struct Case {
    int status;
    const char* key;
  };
  // Seven statuses have a meaning of their own. The last three cases, 401, 500 and 404, share the
  // general key for a rejected token.
  const Case cases[] = {
      {403, "launcher.error.alpha_access"},   {409, "launcher.error.deletion_pending"},
      {423, "launcher.error.realm_closed"},   {426, "launcher.error.update_required"},
      {502, "launcher.status.offline"},       {503, "launcher.status.offline"},
      {504, "launcher.status.offline"},       {401, "launcher.error.token_rejected"},
      {500, "launcher.error.token_rejected"}, {404, "launcher.error.token_rejected"},
  };
  for (const Case& c : cases) {
    script(200, kGoodTokens, c.status, "{}");
    const SignInResult r = run(codeRequest());
    EXPECT_EQ(r.status, 2) << c.status;
    EXPECT_EQ(r.errorKey, c.key) << c.status;
  }
  // Status 0 stands for a request that got no HTTP answer, as with the unreachable peer.
  EXPECT_EQ(std::string(gameLoginErrorKey(0)), "launcher.error.no_login_service");
}

TEST_F(SignInJobTest, GameLoginReplyFields) {
  struct Case {
    const char* body;
    const char* key;        // empty: signed in
    const char* gameToken;  // when signed in
  };
  // The account, both numbers and the gateway address are required, each in its own JSON type;
  // without one of them the login is malformed. The e-mail, sealed token and session key may be
  // absent and leave their places empty: "u||1|2||" is the account, no e-mail, 1, 2 and two empty
  // values, so later positions do not shift.
  const Case cases[] = {
      // No e-mail: two separators in a row.
      {"{\"account_uid\":\"u\",\"token_expiry\":1,\"token_mac\":2,\"gateway_ip\":\"g\"}", "", "u||1|2||"},
      {"{\"account_uid\":\"u\",\"token_expiry\":1,\"token_mac\":-5,\"gateway_ip\":\"g\"}", "", "u||1|-5||"},
      // Numbers go into the token as written, also beyond what a double holds.
      {"{\"account_uid\":\"u\",\"token_expiry\":1893456000,\"token_mac\":18446744073709551615,"
       "\"gateway_ip\":\"g\"}",
       "", "u||1893456000|18446744073709551615||"},
      // Escapes are decoded, not cut at the first quote.
      {"{\"account_uid\":\"a\\\"b\\\\c\\u00e9\",\"token_expiry\":1,\"token_mac\":2,\"gateway_ip\":\"g\"}", "",
       "a\"b\\c\xC3\xA9||1|2||"},
      // A quoted "email" as another field's value is just a value.
      {"{\"note\":\"email\",\"account_uid\":\"u\",\"email\":\"e@x\",\"token_expiry\":1,\"token_mac\":2,"
       "\"gateway_ip\":\"g\"}",
       "", "u|e@x|1|2||"},
      {"{\"account_uid\":\"u\",\"token_expiry\":\"1\",\"token_mac\":2,\"gateway_ip\":\"g\"}",
       "launcher.error.malformed_login", ""},
      {"{\"account_uid\":\"u\",\"token_expiry\":1,\"gateway_ip\":\"g\"}", "launcher.error.malformed_login", ""},
      {"{\"account_uid\":5,\"token_expiry\":1,\"token_mac\":2,\"gateway_ip\":\"g\"}",
       "launcher.error.malformed_login", ""},
      {"{\"account_uid\":\"u\",\"token_expiry\":1,\"token_mac\":2}", "launcher.error.malformed_login", ""},
      {"{\"account_uid\":\"u\",\"token_expiry\":1,\"token_mac\":2,\"gateway_ip\":\"g\"", "launcher.error.malformed_login",
       ""},
      {"", "launcher.error.malformed_login", ""},
  };
  for (const Case& c : cases) {
    script(200, kGoodTokens, 200, c.body);
    const SignInResult r = run(codeRequest());
    EXPECT_EQ(r.errorKey, c.key) << c.body;
    // An empty key marks a case that signs in, so its first character decides between status 2 and
    // 0.
    EXPECT_EQ(r.status, *c.key ? 2 : 0) << c.body;
    if (*c.key) continue;
    EXPECT_EQ(r.gameToken, c.gameToken) << c.body;
    // None of these bodies has a gateway_id, which is optional and comes back empty.
    EXPECT_EQ(r.gatewayId, "") << c.body;
  }
}

// An empty refresh token must not reach the callback, where it could overwrite a good stored one.
// The sign-in itself still succeeds.
TEST_F(SignInJobTest, EmptyRefreshTokenIsNotStored) {
  script(200, "{\"id_token\":\"a.b.c\",\"refresh_token\":\"\"}");
  const SignInResult r = run(refreshRequest());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.refreshToken, "");
  EXPECT_TRUE(stored.empty());
}

// One captured log covers three runs: a complete sign-in, a login refused with 426 and a refused
// refresh. Secrets appear in the requests and in the reply bodies, including those of the
// failures, so logging a body on an error path would be caught as well.
TEST_F(SignInJobTest, TokensNeverReachTheLog) {
  script(200, "{\"id_token\":\"ID.TOKEN.SECRET\",\"refresh_token\":\"RT-SECRET\"}", 200, kGoodLogin);
  SignInRequest request = refreshRequest();
  request.refreshToken = "RT-STORED-SECRET";
  EXPECT_EQ(run(request).status, 0);
  script(200, "{\"id_token\":\"ID.TOKEN.SECRET\"}", 426, "{\"sealed_token\":\"SEALED\"}");
  run(request);
  script(400, "{\"error\":\"invalid_grant\",\"refresh_token\":\"RT-SECRET\"}");
  run(request);
  const std::string all = log.text();
  for (const char* secret : {"ID.TOKEN.SECRET", "RT-SECRET", "RT-STORED-SECRET", "SEALED", "SESSION"})
    EXPECT_EQ(all.find(secret), std::string::npos) << secret << " in: " << all;
}

TEST_F(SignInJobTest, CancelEndsThePostEarly) {
  // The reply is held back for five seconds while the flag is already set, so an end within one
  // second comes from the flag.
  peer.replies({{kTokenPathText, 200, kGoodTokens, 5.0}});
  cancel = true;
  const auto started = std::chrono::steady_clock::now();
  const SignInResult r = run(refreshRequest());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  // A cancelled refresh ends with the same key as an unreachable service; there is no separate
  // result for it.
  EXPECT_EQ(r.errorKey, "launcher.error.no_login_service");
}

}  // namespace
}  // namespace ivn
