// Which URLs the launcher fetches or opens.
#include <gtest/gtest.h>

#include "launcher/feed/link_rules.h"

namespace ivn {
namespace {

TEST(LinkRules, HttpsOnTheWebsiteDomainOrItsSubdomainsOnly) {
  // With an empty allowed host only the website rule applies: https, then the domain itself or a
  // name that ends in a dot and the domain. The host's case doesn't matter and a port is optional,
  // but a colon must be followed by one to five digits.
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://ironvale.invalid", true},
      {"https://www.ironvale.invalid/news?id=1#top", true},
      {"https://cdn.eu.IRONVALE.invalid:8443/a.png", true},
      {"https://evilironvale.invalid/", false},        // ends in the text, no dot before it
      {"https://.ironvale.invalid/", false},           // begins with a dot
      {"https://www..ironvale.invalid/", false},
      {"https://www.ironvale.invalid./", false},
      {"https://ironvale.invalid.evil.example/", false},
      {"https://user@www.ironvale.invalid/", false},   // user information
      {"https://www.ironvale.invalid:443123/", false},  // six-digit port
      {"https://www.ironvale.invalid:/", false},        // empty port
      {"https://www.ironvale.invalid:44a/", false},
      {"https:///path", false},
      {"https://www.iron_vale.invalid/", false},
      {"https://www.ironvale.invalid/a b", false},     // space
      {"https://www.ironvale.invalid/\xC3\xA4", false},  // non-ASCII byte
      {"https://www.ironvale.invalid/<script>", false},
      {"HTTPS://www.ironvale.invalid/", false},        // the scheme must be lower case
      {"http://www.ironvale.invalid/", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isAllowedLinkUrl(c.url, ""), c.allowed) << c.url;
}

// The allowed host is compared with its port, so a missing port is refused as much as a wrong one.
// It opens both http and https for itself, while the website rule stays in force beside it and
// still refuses http.
TEST(LinkRules, TheAllowedHostOpensExactlyThatHostAndPort) {
  const std::string allow = "127.0.0.1:8123";
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"http://127.0.0.1:8123/feed", true},
      {"https://127.0.0.1:8123/feed", true},
      {"http://127.0.0.1:8124/feed", false},
      {"http://127.0.0.1/feed", false},
      {"http://evil@127.0.0.1:8123/feed", false},
      {"https://www.ironvale.invalid/", true},
      {"http://www.ironvale.invalid/", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isAllowedLinkUrl(c.url, allow), c.allowed) << c.url;
}

TEST(LinkRules, TheAuthorityIsLowerCasedAndEndsAtPathQueryOrFragment) {
  struct Case {
    const char* url;
    bool ok;
    const char* authority;
  } cases[] = {
      {"https://WWW.Example.COM:80/x", true, "www.example.com:80"},
      {"https://a.b?q", true, "a.b"},
      {"https://a.b#f", true, "a.b"},
      {"https://a-b.c", true, "a-b.c"},
      {"https://", false, ""},
      {"https://a:123456", false, ""},
      {"https://a.:1", false, ""},
  };
  for (const Case& c : cases) {
    // A successful call must replace this text. After a failed one the content isn't checked, so
    // callers shouldn't rely on it.
    std::string out = "unchanged";
    EXPECT_EQ(urlAuthority(c.url, 8, out), c.ok) << c.url;
    if (c.ok) {
      EXPECT_EQ(out, c.authority);
    }
  }
}

}  // namespace
}  // namespace ivn
