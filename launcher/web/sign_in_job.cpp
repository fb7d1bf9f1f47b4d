// Map: game-login status keys | runSignIn
#include "launcher/web/sign_in_job.h"

#include <vector>

#include "launcher/common/log_stamped.h"
#include "launcher/web/https_request.h"
#include "launcher/web/pkce.h"
#include "launcher/web/reply_fields.h"
#include "launcher/web/service_origins.h"

namespace ivn {

namespace {

// --- Game-login status keys ---
struct StatusKey {
  int status;
  const char* key;
};
// A status that is not listed falls through to kGameLoginOtherKey: 401 gives
// "launcher.error.token_rejected".
constexpr StatusKey kGameLoginKeys[] = {
    {0, "launcher.error.no_login_service"},   {403, "launcher.error.alpha_access"},
    {409, "launcher.error.deletion_pending"}, {423, "launcher.error.realm_closed"},
    {426, "launcher.error.update_required"},  {502, "launcher.status.offline"},
    {503, "launcher.status.offline"},         {504, "launcher.status.offline"},
};
constexpr const char* kGameLoginOtherKey = "launcher.error.token_rejected";

SignInResult failed(const char* key) {
  SignInResult r;
  r.errorKey = key;
  return r;
}

// Leaves errorKey empty; the status alone tells the caller that the stored token was turned down.
SignInResult refused() {
  SignInResult r;
  r.status = RefreshRefused;
  return r;
}

std::vector<OV::HttpParam> tokenFields(const SignInRequest& request) {
  if (request.refresh)
    return {formField("grant_type", "refresh_token"), formField("refresh_token", request.refreshToken),
            formField("client_id", kOAuthClientId)};
  // The redirect URI must equal the one in the authorisation request, and the verifier must hash
  // to the challenge sent there, or the server refuses the code.
  return {formField("grant_type", "authorization_code"), formField("code", request.code),
          formField("redirect_uri", request.redirectUri), formField("client_id", kOAuthClientId),
          formField("code_verifier", request.codeVerifier)};
}

// For a refresh, only 400 and 401 count as a refused token here; a 500 or no reply is reported as
// failed, so an outage does not pass for a bad token. A code exchange has one key for every
// status.
SignInResult tokenRequestFailed(const SignInRequest& request, int status) {
  if (!request.refresh) return failed("launcher.error.token_exchange");
  if (status == 400 || status == 401) return refused();
  if (status == 0) return failed("launcher.error.no_login_service");
  return failed("launcher.status.offline");
}

// For members the sign-in can do without: a missing or non-string one yields an empty string.
std::string stringOrEmpty(const JsonValue& reply, const char* name) {
  std::string value;
  replyStringField(reply, name, value);
  return value;
}

}  // namespace

// --- Game-login status keys ---
const char* gameLoginErrorKey(int status) {
  for (const StatusKey& k : kGameLoginKeys)
    if (k.status == status) return k.key;
  return kGameLoginOtherKey;
}

// --- runSignIn ---
SignInResult runSignIn(const SignInRequest& request, const std::atomic<bool>& cancel,
                       const RefreshTokenSink& storeRefreshToken) {
  const OV::Str tokenUrl = OV::DecodeUTF8((authServerOrigin() + kTokenPath).c_str());
  std::string body;
  int status = 0;
  if (!postForm(tokenUrl, tokenFields(request), body, status, cancel)) return tokenRequestFailed(request, status);

  JsonValue tokenReply;
  if (!parseReplyObject(body, tokenReply)) {
    logStamped(std::string("[launcher] token endpoint: the reply is not a JSON object"));
    // For a refresh an unreadable reply says nothing about the stored token, so it is reported as
    // offline and not as refused.
    return failed(request.refresh ? "launcher.status.offline" : "launcher.error.token_exchange");
  }
  std::string idToken;
  if (!replyStringField(tokenReply, "id_token", idToken))
    return request.refresh ? refused() : failed("launcher.error.no_id_token");

  SignInResult result;
  const std::string rotated = stringOrEmpty(tokenReply, "refresh_token");
  // Handed over before the game login is tried: a server that rotates tokens may already have
  // retired the old one, so a failure below must not lose its successor. For the same reason the
  // later error paths return result, which carries it, and not a fresh failed().
  if (!rotated.empty()) {
    result.refreshToken = rotated;
    // Calling an empty std::function would throw, so the sink is optional.
    if (storeRefreshToken) storeRefreshToken(rotated);
  }

  const OV::Str loginUrl = OV::DecodeUTF8((loginServiceOrigin() + kTokenLoginPath).c_str());
  body.clear();
  const std::vector<OV::HttpParam> loginFields = {formField("id_token", idToken),
                                                  formField("client_version", request.clientVersion)};
  if (!postForm(loginUrl, loginFields, body, status, cancel)) {
    result.errorKey = gameLoginErrorKey(status);
    return result;
  }

  JsonValue login;
  std::string uid, expiry, mac, gatewayIp;
  if (!parseReplyObject(body, login) || !replyStringField(login, "account_uid", uid) ||
      !replyNumberField(login, body, "token_expiry", expiry) || !replyNumberField(login, body, "token_mac", mac) ||
      !replyStringField(login, "gateway_ip", gatewayIp)) {
    result.errorKey = "launcher.error.malformed_login";
    return result;
  }
  const std::string email = stringOrEmpty(login, "email");
  // The fields are told apart by position, so an absent optional one leaves its slot empty: uid 7,
  // no email, expiry 90, mac 5 and neither of the last two gives "7||90|5||".
  result.gameToken = uid + "|" + email + "|" + expiry + "|" + mac + "|" + stringOrEmpty(login, "sealed_token") +
                     "|" + stringOrEmpty(login, "session_key");
  result.gatewayIp = gatewayIp;
  result.gatewayId = stringOrEmpty(login, "gateway_id");
  result.email = email;
  // Set only once every required field is in place; until then the default of 2 makes the early
  // returns of result read as failed.
  result.status = SignedIn;
  logStamped("[launcher] gameToken for uid=" + uid + " gateway=" + gatewayIp);
  return result;
}

}  // namespace ivn
