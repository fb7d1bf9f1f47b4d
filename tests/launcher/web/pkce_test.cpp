/*
 * Checks the helpers that prepare a sign-in: base64url encoding, the S256 challenge, fresh random
 * secrets, percent encoding and the authorisation URL built from them. Known vectors pin the
 * deterministic parts; the random secrets are checked for length, alphabet, repeats and the link
 * between verifier and challenge.
 */
#include "launcher/web/pkce.h"

#include <gtest/gtest.h>

#include <set>

namespace ivn {
namespace {

// The cast matters because isalnum is undefined for negative values, which a plain char can hold.
bool base64UrlAlphabetOnly(const std::string& s) {
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  return true;
}

TEST(Pkce, Base64UrlMatchesRfc4648WithoutPadding) {
  struct Case {
    std::string bytes, encoded;
  };
  // A single leftover byte takes two characters and two leftover bytes take three, with no "="
  // added.
  const Case cases[] = {
      {"", ""},         {"f", "Zg"},         {"fo", "Zm8"},          {"foo", "Zm9v"},
      {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"},
      {"\xFB\xFF", "-_8"},  // the two characters where base64url differs from base64
  };
  for (const Case& c : cases)
    EXPECT_EQ(base64Url(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()), c.encoded)
        << c.bytes;
}

TEST(Pkce, ChallengeOfRfc7636AppendixBVerifier) {
  EXPECT_EQ(codeChallengeS256("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(Pkce, FreshSecretsHaveTheirLengthsAndDiffer) {
  // Shared by all rounds and all four fields, so a repeat between any two strings is caught.
  std::set<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    const PkceSecrets s = makePkceSecrets();
    ASSERT_TRUE(s.ok());
    // Unpadded base64url needs 43 characters for 32 bytes and 22 for 16 bytes.
    EXPECT_EQ(s.verifier.size(), 43u);
    EXPECT_EQ(s.state.size(), 22u);
    EXPECT_EQ(s.nonce.size(), 22u);
    EXPECT_EQ(s.challenge.size(), 43u);
    EXPECT_EQ(s.challenge, codeChallengeS256(s.verifier));
    for (const std::string* v : {&s.verifier, &s.state, &s.nonce, &s.challenge}) {
      EXPECT_TRUE(base64UrlAlphabetOnly(*v)) << *v;
      EXPECT_TRUE(seen.insert(*v).second) << "a secret repeated: " << *v;
    }
  }
}

TEST(Pkce, UrlEncodeKeepsOnlyUnreservedCharacters) {
  EXPECT_EQ(urlEncode("aZ09-._~"), "aZ09-._~");
  EXPECT_EQ(urlEncode("a b/c:d?e&f=g+h%"), "a%20b%2Fc%3Ad%3Fe%26f%3Dg%2Bh%25");
  // Encoding works byte by byte, so one two-byte character gives two escapes.
  EXPECT_EQ(urlEncode("\xC3\xA9"), "%C3%A9");
}

TEST(Pkce, AuthorizationUrlHasItsPiecesInOrder) {
  PkceSecrets s;
  // Must not appear in the URL; only the challenge is sent.
  s.verifier = "v";
  s.state = "STATE";
  s.nonce = "NONCE";
  s.challenge = "CHALLENGE";
  EXPECT_EQ(authorizationUrl("https://auth.example", 51234, s),
            "https://auth.example/application/o/authorize/?client_id=ivn-game-launcher&response_type=code"
            "&scope=openid%20email%20profile%20groups%20ivn_uid%20offline_access"
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A51234%2Fcallback&state=STATE&nonce=NONCE"
            "&code_challenge=CHALLENGE&code_challenge_method=S256");
}

}  // namespace
}  // namespace ivn
