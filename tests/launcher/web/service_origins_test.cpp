// The service origins: deployment settings of the build, which only builds
// with test hooks let the environment replace.
#include "launcher/web/service_origins.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "engine/base/env.h"

namespace ivn {
namespace {

TEST(ServiceOrigins, BuiltInValuesAreHttpsOriginsWithoutATrailingSlash) {
  for (const char* origin : {kBuiltInLoginOrigin, kBuiltInAuthOrigin, kWebsiteOrigin}) {
    std::string text = origin;
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(text.rfind("https://", 0), 0u) << text;
    EXPECT_NE(text.back(), '/') << text;
  }
}

TEST(ServiceOrigins, TestHooksLetTheEnvironmentPointElsewhere) {
  {
    // The replacement is given with a trailing slash and comes back without it, so that a path
    // beginning with a slash can be appended.
    OV::ScopedEnv login(kLoginOriginSwitch, "http://127.0.0.1:9/"), auth(kAuthOriginSwitch, "");
#ifdef IVN_TEST_HOOKS
    EXPECT_EQ(loginServiceOrigin(), "http://127.0.0.1:9");
#else
    EXPECT_EQ(loginServiceOrigin(), kBuiltInLoginOrigin);
#endif
    EXPECT_EQ(authServerOrigin(), kBuiltInAuthOrigin) << "an empty switch keeps the built-in value";
  }
  // Once the scope has ended the built-in value is back, so the environment is looked up on each
  // call and not remembered from the first.
  EXPECT_EQ(loginServiceOrigin(), kBuiltInLoginOrigin);

  {
    OV::ScopedEnv website(kWebsiteOriginSwitch, "http://127.0.0.1:8/");
#ifdef IVN_TEST_HOOKS
    EXPECT_EQ(websiteOrigin(), "http://127.0.0.1:8");
#else
    EXPECT_EQ(websiteOrigin(), kWebsiteOrigin);
#endif
  }
  EXPECT_EQ(websiteOrigin(), kWebsiteOrigin);
  EXPECT_NE(std::string(kWebsiteOrigin).find(kWebsiteDomain), std::string::npos) << "the origin is on the domain";
}

}  // namespace
}  // namespace ivn
