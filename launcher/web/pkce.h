// The secrets and the authorisation request of the browser sign-in
// (OAuth 2.0 authorisation code with PKCE, S256): a fresh code verifier,
// state and nonce from the system's random source, the code challenge, and
// the URL the browser opens.
#pragma once
#include <string>

namespace ivn {

inline constexpr const char* kOAuthClientId = "ivn-game-launcher";
inline constexpr const char* kOAuthScope = "openid email profile groups ivn_uid offline_access";
inline constexpr const char* kAuthorizePath = "/application/o/authorize/";
inline constexpr const char* kTokenPath = "/application/o/token/";

// Random bytes behind each secret: 32 give a 43-character verifier (the
// shortest RFC 7636 allows is 43), 16 give 22-character state and nonce.
inline constexpr unsigned kVerifierBytes = 32;
inline constexpr unsigned kStateBytes = 16;
inline constexpr unsigned kNonceBytes = 16;

// Base64url (RFC 4648 section 5) without padding.
std::string base64Url(const unsigned char* bytes, size_t count);

// count bytes of "/dev/urandom", base64url-encoded. Empty when the source
// cannot be read in full: a short read must never become a guessable secret.
std::string randomBase64Url(unsigned count);

// Base64url of the SHA-256 of the verifier's bytes.
std::string codeChallengeS256(const std::string& verifier);

// Keeps ASCII letters, digits and "-._~"; every other byte becomes %XX.
std::string urlEncode(const std::string& text);

// "http://127.0.0.1:<port>/callback".
std::string loopbackRedirectUri(int port);

struct PkceSecrets {
  std::string verifier, state, nonce, challenge;
  bool ok() const { return !verifier.empty() && !state.empty() && !nonce.empty(); }
};

// Fresh secrets; ok() is false when the random source failed.
PkceSecrets makePkceSecrets();

// The authorisation request for the given origin (no trailing "/").
std::string authorizationUrl(const std::string& origin, int port, const PkceSecrets& secrets);

}  // namespace ivn
