/*
 * Prepares what the browser sign-in sends. makePkceSecrets draws three random strings and hashes
 * the verifier into the challenge; authorizationUrl then puts state, nonce and challenge into the
 * query, while the verifier stays out of it. The functions share no state, and a failed random
 * read travels as an empty string until ok() catches it.
 */
#include "launcher/web/pkce.h"

#include <cstdio>
#include <vector>

#include "engine/file/sha256.h"

namespace ivn {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr char kHexDigits[] = "0123456789ABCDEF";

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::string base64Url(const unsigned char* bytes, size_t count) {
  std::string out;
  out.reserve((count * 4 + 2) / 3);
  size_t i = 0;
  for (; i + 3 <= count; i += 3) {
    // Three bytes form one 24-bit group, read as four 6-bit indexes from the top: 4D 61 6E gives
    // 19, 22, 5, 46, so "TWFu".
    const unsigned v = (unsigned(bytes[i]) << 16) | (unsigned(bytes[i + 1]) << 8) | bytes[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One byte left gives two characters, two give three, with the unused low bits zero: 4D alone
  // becomes "TQ".
  const size_t rest = count - i;
  if (rest == 0) return out;
  unsigned v = unsigned(bytes[i]) << 16;
  if (rest == 2) v |= unsigned(bytes[i + 1]) << 8;
  out += kAlphabet[(v >> 18) & 63];
  out += kAlphabet[(v >> 12) & 63];
  if (rest == 2) out += kAlphabet[(v >> 6) & 63];
  return out;
}

std::string randomBase64Url(unsigned count) {
  std::vector<unsigned char> bytes(count);
  FILE* source = std::fopen("/dev/urandom", "rb");
  if (source == nullptr) return std::string();
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), source);
  std::fclose(source);
  if (got != bytes.size()) return std::string();
  return base64Url(bytes.data(), bytes.size());
}

std::string codeChallengeS256(const std::string& verifier) {
  const auto digest = OV::SHA256Mem(verifier.data(), int(verifier.size()));
  return base64Url(digest.data(), digest.size());
}

std::string urlEncode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (unreserved(c)) {
      out += ch;
      continue;
    }
    out += '%';
    out += kHexDigits[c >> 4];
    out += kHexDigits[c & 15];
  }
  return out;
}

std::string loopbackRedirectUri(int port) { return "http://127.0.0.1:" + std::to_string(port) + "/callback"; }

PkceSecrets makePkceSecrets() {
  PkceSecrets s;
  s.verifier = randomBase64Url(kVerifierBytes);
  s.state = randomBase64Url(kStateBytes);
  s.nonce = randomBase64Url(kNonceBytes);
  // Checked before hashing, since an empty verifier would still hash to a plausible challenge. One
  // failed read discards all the values.
  if (!s.ok()) return PkceSecrets();
  s.challenge = codeChallengeS256(s.verifier);
  return s;
}

std::string authorizationUrl(const std::string& origin, int port, const PkceSecrets& secrets) {
  // State, nonce and challenge go in as they are because the base64url alphabet needs no escaping;
  // the scope has spaces and the redirect URI has ":" and "/".
  return origin + kAuthorizePath + "?client_id=" + kOAuthClientId + "&response_type=code" +
         "&scope=" + urlEncode(kOAuthScope) + "&redirect_uri=" + urlEncode(loopbackRedirectUri(port)) +
         "&state=" + secrets.state + "&nonce=" + secrets.nonce + "&code_challenge=" + secrets.challenge +
         "&code_challenge_method=S256";
}

}  // namespace ivn
