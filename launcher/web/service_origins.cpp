/*
 * Resolves each origin at the moment of the call: the string set by the build or, when
 * IVN_TEST_HOOKS is defined, a non-empty environment value in its place. The accessors differ only
 * in the switch and the default they hand to originOr.
 */
#include "launcher/web/service_origins.h"

#include <cstdlib>

#include "engine/base/env.h"

namespace ivn {

namespace {

std::string originOr(const char* testSwitch, const char* builtIn) {
#ifdef IVN_TEST_HOOKS
  const char* value = OV::EnvGet(testSwitch);
  if (value != nullptr && *value != '\0') {
    // Callers append paths that begin with "/", so an override that kept its trailing slash would
    // produce "//status".
    std::string origin = value;
    while (!origin.empty() && origin.back() == '/') origin.pop_back();
    return origin;
  }
#else
  (void)testSwitch;
#endif
  return builtIn;
}

}  // namespace

#ifndef IVN_LOGIN_SERVICE_ORIGIN
#error "IVN_LOGIN_SERVICE_ORIGIN is a build setting (launcher/web/CMakeLists.txt)"
#endif
#ifndef IVN_AUTH_SERVER_ORIGIN
#error "IVN_AUTH_SERVER_ORIGIN is a build setting (launcher/web/CMakeLists.txt)"
#endif
#if !defined(IVN_WEBSITE_ORIGIN) || !defined(IVN_WEBSITE_DOMAIN)
#error "IVN_WEBSITE_ORIGIN and IVN_WEBSITE_DOMAIN are build settings (launcher/web/CMakeLists.txt)"
#endif
const char* const kWebsiteOrigin = IVN_WEBSITE_ORIGIN;
const char* const kWebsiteDomain = IVN_WEBSITE_DOMAIN;
const char* const kBuiltInLoginOrigin = IVN_LOGIN_SERVICE_ORIGIN;
const char* const kBuiltInAuthOrigin = IVN_AUTH_SERVER_ORIGIN;

std::string loginServiceOrigin() { return originOr(kLoginOriginSwitch, kBuiltInLoginOrigin); }
std::string authServerOrigin() { return originOr(kAuthOriginSwitch, kBuiltInAuthOrigin); }
std::string websiteOrigin() { return originOr(kWebsiteOriginSwitch, kWebsiteOrigin); }

}  // namespace ivn
