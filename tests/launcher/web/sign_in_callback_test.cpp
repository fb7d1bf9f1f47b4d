#include "launcher/web/sign_in_callback.h"

#include <gtest/gtest.h>

namespace ivn {
namespace {

constexpr const char* kCallbackState = "s7ate-_0123456789ABCD";

TEST(SignInCallbackParse, KindsByRequestLine) {
  struct Case {
    const char* request;
    int kind;
    const char* code;
  };
  const Case cases[] = {
      {"GET /callback?code=abc&state=s7ate-_0123456789ABCD HTTP/1.1\r\nHost: x\r\n\r\n", 1, "abc"},
      {"GET /callback?state=s7ate-_0123456789ABCD&code=a%2Fb+c HTTP/1.1\r\n\r\n", 1, "a/b c"},
      {"GET /callback?code=abc&state=other HTTP/1.1\r\n\r\n", 3, ""},
      {"GET /callback?code=abc HTTP/1.1\r\n\r\n", 3, ""},                      // state missing
      {"GET /callback?code=abc&xstate=s7ate-_0123456789ABCD HTTP/1.1\r\n\r\n", 3, ""},  // not the state
      {"GET /callback?code=abc&state=s7ate-_0123456789ABC HTTP/1.1\r\n\r\n", 3, ""},    // a prefix of it
      {"GET /callback?state=s7ate-_0123456789ABCD HTTP/1.1\r\n\r\n", 0, ""},   // no code
      {"GET /callback HTTP/1.1\r\n\r\n", 0, ""},
      {"GET /favicon.ico HTTP/1.1\r\n\r\n", 0, ""},
      {"GET /callbackx?code=abc&state=s7ate-_0123456789ABCD HTTP/1.1\r\n\r\n", 0, ""},  // not the exact path
      {"POST /callback?code=abc&state=s7ate-_0123456789ABCD HTTP/1.1\r\n\r\n", 0, ""},
      {"get /callback?code=abc&state=s7ate-_0123456789ABCD HTTP/1.1\r\n\r\n", 0, ""},
      // Only the request line counts: a state in a later header does not.
      {"GET /callback?code=abc HTTP/1.1\r\nX: &state=s7ate-_0123456789ABCD\r\n\r\n", 3, ""},
  };
  for (const Case& c : cases) {
    const SignInCallback r = parseSignInCallback(c.request, kCallbackState);
    EXPECT_EQ(r.kind, c.kind) << c.request;
    EXPECT_EQ(r.code, c.code) << c.request;
  }
}

// An empty state in the request would equal an empty expected one, since sameSecret accepts two
// empty strings. The parser therefore has to refuse an empty expected state by itself, or a
// request would pass before any sign-in has a state.
TEST(SignInCallbackParse, EmptyExpectedStateAcceptsNoCode) {
  EXPECT_EQ(parseSignInCallback("GET /callback?code=abc&state= HTTP/1.1\r\n\r\n", "").kind,
            SignInCallback::StateMismatch);
}

TEST(SignInCallbackParse, ProviderErrorNeedsTheRightState) {
  const SignInCallback right = parseSignInCallback(
      "GET /callback?error=access_denied&error_description=The+user+said%20no&state=s7ate-_0123456789ABCD "
      "HTTP/1.1\r\n\r\n",
      kCallbackState);
  EXPECT_EQ(right.kind, SignInCallback::ProviderError);
  EXPECT_EQ(right.error, "access_denied");
  EXPECT_EQ(right.errorDescription, "The user said no");

  const SignInCallback wrong =
      parseSignInCallback("GET /callback?error=access_denied&state=nope HTTP/1.1\r\n\r\n", kCallbackState);
  EXPECT_EQ(wrong.kind, SignInCallback::StateMismatch);
  EXPECT_TRUE(wrong.error.empty());
}

TEST(SignInCallbackQuery, ParamOnlyAtAStartOrAfterASeparator) {
  struct Case {
    const char* line;
    const char* name;
    const char* value;
  };
  // A name matches only at the start of the text or after a separator, so xstate is not taken for
  // state. The value ends at an ampersand, a space, a # or the end of the text. A missing name and
  // an empty value both give an empty string.
  const Case cases[] = {
      {"GET /callback?code=1&state=2 HTTP/1.1", "state", "2"},
      {"GET /callback?xstate=1&state=2 HTTP/1.1", "state", "2"},
      {"GET /callback?xstate=1 HTTP/1.1", "state", ""},
      {"state=3&a=b", "state", "3"},
      {"GET /callback?code=a#frag HTTP/1.1", "code", "a"},
      {"GET /callback?code=a%20b", "code", "a%20b"},  // raw: decoding is the caller's
      {"GET /callback?code=", "code", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(queryParam(c.line, c.name), c.value) << c.line;
}

TEST(SignInCallbackQuery, UrlDecode) {
  struct Case {
    const char* in;
    const char* out;
  };
  // An escape without two hex digits stays as it is. In "%%41" the first percent sign is followed
  // by "%4", which is no hex pair, so it is kept, and the following %41 becomes A.
  const Case cases[] = {
      {"a+b", "a b"}, {"%2F%2f", "//"}, {"%41%4a%4A", "AJJ"}, {"100%", "100%"}, {"%4", "%4"}, {"%zz", "%zz"},
      {"%%41", "%A"},
  };
  for (const Case& c : cases) EXPECT_EQ(urlDecode(c.in), c.out) << c.in;
}

// A prefix must not pass: "abc" against "abcd" fails although all the shared bytes agree.
TEST(SignInCallbackQuery, SameSecretNeedsEqualLengthAndBytes) {
  EXPECT_TRUE(sameSecret("abc", "abc"));
  EXPECT_TRUE(sameSecret("", ""));
  EXPECT_FALSE(sameSecret("abc", "abd"));
  EXPECT_FALSE(sameSecret("abc", "abcd"));
  EXPECT_FALSE(sameSecret("abc", ""));
}

TEST(SignInCallbackPage, EscapesTheLocalisedText) {
  const std::string page = callbackPage("Tom & <Jerry>");
  EXPECT_EQ(page.rfind("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n\r\n", 0),
            0u);
  // The ampersand and the angle brackets are each escaped once. Replacing ampersands after the
  // brackets would turn &lt; into &amp;lt; and fail here.
  EXPECT_NE(page.find("<h2>Tom &amp; &lt;Jerry&gt;</h2></body></html>"), std::string::npos);
}

}  // namespace
}  // namespace ivn
