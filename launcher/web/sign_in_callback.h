// The browser's request to the loopback callback: which kind of callback it
// is, and the code, error and description it carries. Also the two answers
// the browser gets and the query helpers.
#pragma once
#include <string>

namespace ivn {

struct SignInCallback {
  enum Kind : int { NotCallback = 0, CodeAccepted = 1, ProviderError = 2, StateMismatch = 3 };
  int kind = NotCallback;
  std::string code;
  std::string error;
  std::string errorDescription;
};

// request: the request head as received; expectedState: the state the
// authorisation request carried (empty: no code is accepted at all).
SignInCallback parseSignInCallback(const std::string& request, const std::string& expectedState);

// The raw (still encoded) value of name in a request line; only an
// occurrence at the start or right after '?' or '&' counts.
std::string queryParam(const std::string& line, const char* name);
// '+' to a space, %XX (either case) to its byte; anything else as it stands.
std::string urlDecode(const std::string& text);

// Equal length and bytes, in time that depends on the length only.
bool sameSecret(const std::string& a, const std::string& b);

// The answer to anything that is not a callback.
extern const char* const kCallbackNotFound;
// The page for every callback: pageText (the localised message) escaped for HTML.
std::string callbackPage(const std::string& pageText);

}  // namespace ivn
