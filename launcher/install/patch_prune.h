// Which files of an install may go when a release stops shipping them. The
// scan is narrow: numbered asset packs directly in "Bin", packs one folder
// below "Bin/world/" and "Bin/tex/", and loose catalogs under "i18n", and
// only while the new release itself still ships that kind of file. Also the
// free-space measure and two small helpers the plan's log lines use.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace patchprune {

bool IsScannedPak(const std::string& path);
// May the old file be removed before the download: a scanned pack, or a
// pack directly in "Bin/packs".
bool IsEarlyDeletable(const std::string& path);
bool IsReleaseI18nFile(const std::string& path);
std::vector<std::string> StalePaks(const std::vector<std::string>& candidates, const std::set<std::string>& keep);
std::vector<std::string> StaleI18n(const std::vector<std::string>& candidates, const std::set<std::string>& keep);

}  // namespace patchprune

namespace ivn {

// The install-relative paths to delete: stale packs first, then stale catalogs.
// keep is every path of the manifest tree, all tiers and voices included.
std::vector<std::string> pruneScan(const std::string& installDir, const std::set<std::string>& keep);

// Bytes available to the user on the volume that holds path; -1 when unknown.
int64_t freeDiskBytes(const std::string& path);

std::string getenvString(const char* name);
std::string joinComma(const std::vector<std::string>& list);

}  // namespace ivn
