// Which URLs the launcher fetches or opens: https on the website's domain or
// a subdomain of it, nothing else. Builds with test hooks also allow the one
// host:port named by "IVN_LAUNCHER_ALLOW_HOST", over http or https.
#pragma once
#include <cstddef>
#include <string>

namespace ivn {

inline constexpr const char* kAllowHostSwitch = "IVN_LAUNCHER_ALLOW_HOST";

bool isAllowedLinkUrl(const std::string& url);
// The same rule with the override given (lower case, empty for none).
bool isAllowedLinkUrl(const std::string& url, const std::string& allowHost);

// The lower-cased authority (host and optional port) after the scheme;
// false for an empty one, user information, a bad port or a bad host.
bool urlAuthority(const std::string& url, size_t schemeLength, std::string& out);

// "IVN_LAUNCHER_ALLOW_HOST" lower-cased, read once; always empty in a build
// without test hooks.
const std::string& allowHostOverride();

}  // namespace ivn
