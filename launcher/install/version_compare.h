// Version texts of releases, builds, the launcher and app bundles, compared
// by one rule. A version is an optional leading "v", a release part (decimal
// components separated by '.', leading zeros and missing trailing components
// counting as zero), an optional pre-release tag introduced by '-' ("-rc3")
// and anything else, which is build information outside the order ("+5",
// "+build.7", "rc3" without a '-'). A pre-release is older than its release
// ("1.2-rc3" < "1.2" < "1.3"); two tags of one release compare with their
// digit runs as numbers ("rc3" < "rc10"). Components of any length compare
// exactly.
#pragma once
#include <string>
#include <vector>

namespace ivninstall {

// The release components, leading zeros dropped ("0" gives an empty
// component): "0.12.7" gives "", "12", "7"; "1.2-rc3" gives "1", "2".
std::vector<std::string> SplitVersion(const std::string& v);

// -1, 0 or 1 as a is older than, equal to or newer than b.
int CompareVersions(const std::string& a, const std::string& b);

bool VersionLess(const std::string& a, const std::string& b);

// True when the offered release is older than the installed one: by version,
// and with equal versions by build when both builds are known. Nothing is
// older than an empty installed version.
bool IsOlderRelease(const std::string& installedVersion, const std::string& installedBuild,
                    const std::string& offeredVersion, const std::string& offeredBuild);

// Whether candidate is newer than current (launcher and bundle versions).
bool IsNewerVersion(const std::string& candidate, const std::string& current);

}  // namespace ivninstall
