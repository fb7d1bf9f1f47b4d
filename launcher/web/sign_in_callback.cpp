/*
 * Judges a request head from the loopback port and supplies the browser's answers.
 * parseSignInCallback uses only the request line: it checks the path, cuts out the still encoded
 * parameters with queryParam, decodes them, and compares the state before it reports an error or a
 * code. Nothing is remembered between calls, so making a state single-use is up to the caller.
 */
#include "launcher/web/sign_in_callback.h"

#include <cstring>

namespace ivn {

namespace {

// The closing "?" or space pins the end of the path, so "GET /callbackX" does not match.
constexpr const char* kCallbackPrefixes[] = {"GET /callback?", "GET /callback "};

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool startsWith(const std::string& s, const char* prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

}  // namespace

const char* const kCallbackNotFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

std::string callbackPage(const std::string& pageText) {
  // No Content-Length is sent: closing the socket is what marks the end of the page.
  std::string page =
      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n\r\n"
      "<!doctype html><html><head><meta charset='utf-8'></head><body style='font-family:system-ui;"
      "background:#0b0d12;color:#c6a054;text-align:center;padding-top:80px'><h2>";
  for (char c : pageText) {
    if (c == '&')
      page += "&amp;";
    else if (c == '<')
      page += "&lt;";
    else if (c == '>')
      page += "&gt;";
    else
      page += c;
  }
  return page + "</h2></body></html>";
}

bool sameSecret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Differences are gathered without an early exit, so the time taken does not tell how many
  // leading bytes matched.
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string queryParam(const std::string& line, const char* name) {
  const std::string key = std::string(name) + "=";
  for (size_t at = line.find(key); at != std::string::npos; at = line.find(key, at + 1)) {
    // Skips a hit inside a longer name: looking for "code" in "?error_code=1&code=7" passes over
    // the first and returns "7".
    if (at != 0 && line[at - 1] != '?' && line[at - 1] != '&') continue;
    const size_t from = at + key.size();
    const size_t end = line.find_first_of("& #\r\n", from);
    return line.substr(from, end == std::string::npos ? std::string::npos : end - from);
  }
  return std::string();
}

std::string urlDecode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
      continue;
    }
    // Both digits must lie inside the text: "%41" becomes "A", while "%4" and "%zz" stay as
    // written.
    if (c == '%' && i + 2 < text.size()) {
      const int high = hexValue(text[i + 1]);
      const int low = hexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += char(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += c;
  }
  return out;
}

SignInCallback parseSignInCallback(const std::string& request, const std::string& expectedState) {
  SignInCallback result;
  const std::string line = request.substr(0, request.find_first_of("\r\n"));
  bool callback = false;
  for (const char* prefix : kCallbackPrefixes) callback = callback || startsWith(line, prefix);
  if (!callback) return result;

  // Decoding comes after the split, so a "%26" inside a value cannot act as a separator.
  const std::string receivedState = urlDecode(queryParam(line, "state"));
  const std::string error = urlDecode(queryParam(line, "error"));
  const bool stateMatches = sameSecret(receivedState, expectedState);
  if (!error.empty()) {
    if (!stateMatches) {
      result.kind = SignInCallback::StateMismatch;
      return result;
    }
    result.kind = SignInCallback::ProviderError;
    result.error = error;
    result.errorDescription = urlDecode(queryParam(line, "error_description"));
    return result;
  }
  const std::string code = urlDecode(queryParam(line, "code"));
  if (code.empty()) return result;
  // Two empty strings compare equal, so without the separate test a callback lacking a state would
  // pass once the expected state has been cleared.
  if (expectedState.empty() || !stateMatches) {
    result.kind = SignInCallback::StateMismatch;
    return result;
  }
  result.kind = SignInCallback::CodeAccepted;
  result.code = code;
  return result;
}

}  // namespace ivn
