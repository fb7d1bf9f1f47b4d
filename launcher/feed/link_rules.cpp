/*
 * Decides whether a URL may be used, by its bytes, its scheme and its authority. isAllowedLinkUrl
 * first refuses unusual bytes, then has urlAuthority cut out and lower-case the host and port, and
 * compares that with the override or the website's domain. The one-argument form supplies the
 * override from allowHostOverride.
 */
#include "launcher/feed/link_rules.h"

#include <cstdlib>
#include <cstring>

#include "engine/base/env.h"
#include "launcher/web/service_origins.h"

namespace ivn {

namespace {

bool isAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

// strchr also finds the terminating zero of its list, so a zero byte has to be refused separately.
bool urlBytesAllowed(const std::string& url) {
  static const char* const kPunctuation = "-._~:/?#[]@!$&'()*+,;=%";
  for (char c : url)
    if (!isAlnum(c) && (c == '\0' || std::strchr(kPunctuation, c) == nullptr)) return false;
  return true;
}

// Expects a lower-cased authority and ignores its port. The byte before the suffix must be a dot:
// "news." before the domain passes, "my" joined straight to it does not.
bool onWebsiteDomain(const std::string& authority) {
  const std::string host = authority.substr(0, authority.find(':'));
  const std::string domain = lower(kWebsiteDomain);
  if (host == domain) return true;
  return host.size() > domain.size() + 1 && host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
         host[host.size() - domain.size() - 1] == '.';
}

}  // namespace

bool urlAuthority(const std::string& url, size_t schemeLength, std::string& out) {
  if (schemeLength > url.size()) return false;
  const size_t end = url.find_first_of("/?#", schemeLength);
  const std::string authority = url.substr(schemeLength, end == std::string::npos ? std::string::npos : end - schemeLength);
  if (authority.empty() || authority.find('@') != std::string::npos) return false;
  // The port starts after the first colon, so a second colon fails the digit check, and bracketed
  // IPv6 addresses with it.
  const size_t colon = authority.find(':');
  if (colon != std::string::npos) {
    const std::string port = authority.substr(colon + 1);
    if (port.empty() || port.size() > 5) return false;
    for (char c : port)
      if (c < '0' || c > '9') return false;
  }
  const std::string host = authority.substr(0, colon);
  if (host.empty() || host.front() == '.' || host.back() == '.' || host.find("..") != std::string::npos) return false;
  for (char c : host)
    if (!isAlnum(c) && c != '-' && c != '.') return false;
  out = lower(authority);
  return true;
}

bool isAllowedLinkUrl(const std::string& url, const std::string& allowHost) {
  if (url.empty() || !urlBytesAllowed(url)) return false;
  std::string authority;
  if (url.rfind("https://", 0) == 0) {
    if (!urlAuthority(url, 8, authority)) return false;
    // The port is part of this comparison: an override of "localhost:8080" does not admit
    // "localhost".
    if (!allowHost.empty() && authority == allowHost) return true;
    return onWebsiteDomain(authority);
  }
  if (url.rfind("http://", 0) == 0)
    return !allowHost.empty() && urlAuthority(url, 7, authority) && authority == allowHost;
  return false;
}

// The static is set on the first call, so later changes to the environment have no effect.
const std::string& allowHostOverride() {
  static const std::string value = [] {
#ifdef IVN_TEST_HOOKS
    const char* v = OV::EnvGet(kAllowHostSwitch);
    return lower(v ? v : "");
#else
    return std::string();
#endif
  }();
  return value;
}

bool isAllowedLinkUrl(const std::string& url) { return isAllowedLinkUrl(url, allowHostOverride()); }

}  // namespace ivn
