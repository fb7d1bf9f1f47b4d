/*
 * Checks how version strings are ordered and when an offered release counts as older than the
 * installed one. The first table sends each pair through the three-way comparison in both
 * directions and through the two yes-or-no helpers, so all of them must agree on one order. A
 * second test pins the components a version is split into, and the last table adds build numbers,
 * which matter only between equal versions.
 */
#include "launcher/install/version_compare.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ivninstall::CompareVersions;

TEST(VersionCompare, Order) {
  struct Case {
    const char* a;
    const char* b;
    int order;  // sign of a compared with b
  };
  const Case cases[] = {
      {"0.12.10", "0.12.7", 1},
      {"1.2", "1.2.0", 0},
      {"01.2", "1.2", 0},
      {"0.12.7.1", "0.12.7", 1},
      {"0.12.7.0", "0.12.7", 0},
      {"0.13", "0.12.7", 1},
      {"0.12.6.9", "0.12.7", -1},
      {"", "0.12.7", -1},
      {"", "", 0},
      {"998", "1040", -1},
      {"1.2.", "1.2", 0},
      {"12345678901234567890", "12345678901234567891", -1},  // beyond 64 bits
      // Pre-releases are older than their release and never newer than a higher one.
      {"1.2-rc3", "1.2", -1},
      {"1.2-rc3", "1.3", -1},
      {"1.2-rc3", "1.2.1", -1},
      {"1.2-rc3", "1.1", 1},
      {"1.0-beta", "1.0", -1},
      {"1.2-rc3", "1.2-rc10", -1},
      {"1.2-beta", "1.2-rc1", -1},
      {"1.2-rc", "1.2-rc1", -1},
      {"1.2-rc1.1", "1.2-rc1", 1},
      {"1.2.0-rc1", "1.2-rc1", 0},
      {"1.2-hotfix1", "1.2", -1},
      {"1.2-hotfix1", "1.1.9", 1},
      // A leading "v" is skipped.
      {"v1.3", "1.2", 1},
      {"v1.2", "1.2", 0},
      {"V0.13", "0.12.7", 1},
      {"v1.2-rc1", "1.2", -1},
      // "+build" metadata and suffixes not opened by '-' are outside the order.
      {"1.2+5", "1.2", 0},
      {"1.2.1+5", "1.2", 1},
      {"1.2-rc3+7", "1.2-rc3", 0},
      {"1.2-rc3+7", "1.2", -1},
      {"1.2rc3", "1.2", 0},
      {"1.2.rc3", "1.2", 0},
      {"1.2b", "1.2", 0},
      {"1.3b", "1.2", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
    // The swapped call must give the opposite sign, so each row also covers its mirror image and
    // equal pairs must be equal both ways.
    EXPECT_EQ(CompareVersions(c.b, c.a), -c.order) << c.b << " vs " << c.a;
    EXPECT_EQ(ivninstall::VersionLess(c.a, c.b), c.order < 0) << c.a << " < " << c.b;
    EXPECT_EQ(ivninstall::IsNewerVersion(c.a, c.b), c.order > 0) << c.a << " newer than " << c.b;
  }
}

TEST(VersionCompare, SplitGivesReleaseComponents) {
  using V = std::vector<std::string>;
  // Leading zeros are stripped completely, so a component of "0" becomes "" and "010" becomes
  // "10". The pre-release part is not among the components, and an empty version still gives one
  // empty component.
  EXPECT_EQ(ivninstall::SplitVersion("0.12.7"), (V{"", "12", "7"}));
  EXPECT_EQ(ivninstall::SplitVersion("00.010"), (V{"", "10"}));
  EXPECT_EQ(ivninstall::SplitVersion("1.2-rc3"), (V{"1", "2"}));
  EXPECT_EQ(ivninstall::SplitVersion(""), (V{""}));
}

TEST(VersionCompare, IsOlderRelease) {
  struct Case {
    const char *installedVersion, *installedBuild, *offeredVersion, *offeredBuild;
    bool older;
  };
  // With equal versions the builds decide as numbers: 998 offered over 1040 is older. If either
  // build is blank, equal versions do not count as older. The version outranks the build, so
  // 1.3-rc1 with build 2 is older than 1.3 with build 1, and a blank installed version makes no
  // offer older.
  const Case cases[] = {
      {"0.12.7", "1040", "0.12.6", "1100", true},   {"0.12.7", "1040", "0.12.8", "900", false},
      {"0.12.7", "1040", "0.12.7", "998", true},    {"0.12.7", "1040", "0.12.7", "1040", false},
      {"0.12.7", "998", "0.12.7", "1040", false},   {"0.12.7", "", "0.12.7", "998", false},
      {"0.12.7", "1040", "0.12.7", "", false},      {"", "1040", "0.0.1", "1", false},
      {"1.3", "1", "1.3-rc1", "2", true},           {"1.3-rc1", "1", "1.3", "1", false},
      {"1.2", "1", "v1.3", "1", false},             {"1.2", "", "1.2+5", "", false},
      {"1.2", "", "1.2.1-hotfix1", "", false},      {"v1.3", "", "1.2", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ivninstall::IsOlderRelease(c.installedVersion, c.installedBuild, c.offeredVersion, c.offeredBuild),
              c.older)
        << c.installedVersion << "/" << c.installedBuild << " offered " << c.offeredVersion << "/" << c.offeredBuild;
  }
}

}  // namespace
