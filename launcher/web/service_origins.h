// The two service origins the launcher signs in with: the login service
// ("/status", "/token-login") and the authorisation server (the browser page
// and the token endpoint), and the public website. All are deployment
// settings, HTTPS origins without a trailing "/". Builds with test hooks let
// "IVN_LOGIN_ORIGIN", "IVN_AUTH_ORIGIN" and "IVN_SITE_ORIGIN" point them
// elsewhere (loopback test peers); a release build always uses the built-in
// values, set by the build (CMake settings IVN_LOGIN_SERVICE_ORIGIN,
// IVN_AUTH_SERVER_ORIGIN and IVN_WEBSITE_ORIGIN).
#pragma once
#include <string>

namespace ivn {

extern const char* const kBuiltInLoginOrigin;
extern const char* const kBuiltInAuthOrigin;

// The public website (CMake settings IVN_WEBSITE_ORIGIN, an HTTPS origin
// without a trailing "/", and IVN_WEBSITE_DOMAIN, the domain that feed links
// and pictures must belong to).
extern const char* const kWebsiteOrigin;
extern const char* const kWebsiteDomain;

inline constexpr const char* kLoginOriginSwitch = "IVN_LOGIN_ORIGIN";
inline constexpr const char* kAuthOriginSwitch = "IVN_AUTH_ORIGIN";
inline constexpr const char* kWebsiteOriginSwitch = "IVN_SITE_ORIGIN";

// Read on every call, so tests may change them between requests.
std::string loginServiceOrigin();
std::string authServerOrigin();
std::string websiteOrigin();

}  // namespace ivn
