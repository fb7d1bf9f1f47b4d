// The sign-in job: turns a browser authorisation code (with its PKCE
// verifier) or the stored refresh token into a game login. Two form POSTs:
// the authorisation server's token endpoint gives an ID token (and usually a
// rotated refresh token), the login service's "/token-login" trades the ID
// token for the game token and the gateway. Every outcome is a SignInResult;
// the replies are read as JSON and no token ever reaches the log.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace ivn {

// What the sign-in job is asked to do; it owns a copy.
struct SignInRequest {
  bool refresh = false;
  std::string code;
  std::string redirectUri;
  std::string codeVerifier;
  std::string refreshToken;
  std::string clientVersion;
};

struct SignInResult {
  int32_t status = 2;  // 0 signed in, 1 stored refresh token refused, 2 failed
  std::string errorKey;
  std::string refreshToken;  // a new refresh token, empty when none came
  std::string email;
  std::string gameToken;
  std::string gatewayIp;
  std::string gatewayId;
};

enum SignInStatus : int32_t { SignedIn = 0, RefreshRefused = 1, SignInFailed = 2 };

inline constexpr const char* kTokenLoginPath = "/token-login";

// Receives a new refresh token to store (the settings writer's job); called
// on the job's thread.
using RefreshTokenSink = std::function<void(const std::string& token)>;

// The job body.
SignInResult runSignIn(const SignInRequest& request, const std::atomic<bool>& cancel,
                       const RefreshTokenSink& storeRefreshToken);

// The catalog key for a failed game login's HTTP status.
const char* gameLoginErrorKey(int status);

}  // namespace ivn
