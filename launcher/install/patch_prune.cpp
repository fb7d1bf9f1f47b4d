/*
 * Decides from the shape of a path which files of an install a release has dropped. pruneScan
 * lists candidates from a few folders, and StalePaks and StaleI18n filter them against the
 * manifest's paths; the result is a list, and deleting is left to the caller. The tests in
 * patchprune work on strings and do not touch the disk. Both filters return nothing unless keep
 * holds a file of their own kind, so a release without such files cannot empty a folder.
 */
#include "launcher/install/patch_prune.h"

#include <sys/statvfs.h>

#include <cstdlib>

#include "engine/base/env.h"
#include "launcher/install/folder_list.h"

namespace patchprune {
namespace {

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// rest is "<folder>/<name>.pak", both parts non-empty, no deeper level.
bool isOneFolderPak(const std::string& rest) {
  // The caller has already matched the .pak ending, so more than 4 characters means there is a
  // name before it: a/b.pak passes, a/.pak and a/b/c.pak do not.
  const size_t slash = rest.find('/');
  if (slash == std::string::npos || slash == 0) return false;
  const std::string file = rest.substr(slash + 1);
  return file.find('/') == std::string::npos && file.size() > 4;
}

}  // namespace

bool IsScannedPak(const std::string& path) {
  if (path.size() < 5 || !endsWith(path, ".pak")) return false;
  static const std::string kAssets = "Bin/assets_";
  if (startsWith(path, kAssets.c_str())) {
    // For Bin/assets_12.pak this is 17 - 11 - 4 = 2. The subtraction is unsigned and would wrap on
    // a shorter path, which the size test on the next line rejects before digits is used.
    const size_t digits = path.size() - kAssets.size() - 4;
    if (path.size() < kAssets.size() + 4 || digits == 0) return false;
    for (size_t i = kAssets.size(); i < path.size() - 4; ++i) {
      if (path[i] < '0' || path[i] > '9') return false;
    }
    return true;
  }
  for (const char* folder : {"Bin/world/", "Bin/tex/"}) {
    if (startsWith(path, folder)) return isOneFolderPak(path.substr(std::char_traits<char>::length(folder)));
  }
  return false;
}

bool IsEarlyDeletable(const std::string& path) {
  if (IsScannedPak(path)) return true;
  static const std::string kPacks = "Bin/packs/";
  // 14 is the length of the folder prefix plus .pak, so the name needs at least one character
  // more; a slash after the prefix means a deeper folder.
  return startsWith(path, kPacks.c_str()) && path.size() > 14 && path.find('/', kPacks.size()) == std::string::npos &&
         endsWith(path, ".pak");
}

bool IsReleaseI18nFile(const std::string& path) {
  return startsWith(path, "i18n/") && path.size() > 5 && path.back() != '/';
}

std::vector<std::string> StalePaks(const std::vector<std::string>& candidates, const std::set<std::string>& keep) {
  bool shipsPaks = false;
  for (const std::string& k : keep) {
    if (!IsScannedPak(k)) continue;
    shipsPaks = true;
    break;
  }
  std::vector<std::string> out;
  if (!shipsPaks) return out;
  for (const std::string& c : candidates) {
    if (IsScannedPak(c) && keep.count(c) == 0) out.push_back(c);
  }
  return out;
}

std::vector<std::string> StaleI18n(const std::vector<std::string>& candidates, const std::set<std::string>& keep) {
  static const std::string kBundle = "/catalog.bundle";
  bool shipsBundle = false;
  for (const std::string& k : keep) {
    // Other i18n files in keep are not enough: a release that ships i18n/a.json but no
    // catalog.bundle leaves all old catalogs in place.
    if (!IsReleaseI18nFile(k) || k.size() <= kBundle.size() || !endsWith(k, kBundle)) continue;
    shipsBundle = true;
    break;
  }
  std::vector<std::string> out;
  if (!shipsBundle) return out;
  for (const std::string& c : candidates) {
    if (IsReleaseI18nFile(c) && keep.count(c) == 0) out.push_back(c);
  }
  return out;
}

}  // namespace patchprune

namespace ivn {
namespace {

void addFiles(const std::string& installDir, const std::string& rel, std::vector<std::string>& out) {
  for (const std::string& name : listFolderFiles(installDir + "/" + rel)) out.push_back(rel + "/" + name);
}

void addOneFolderDown(const std::string& installDir, const std::string& rel, std::vector<std::string>& out) {
  std::vector<std::string> dirs;
  listSubdirs(installDir + "/" + rel, dirs);
  for (const std::string& d : dirs) addFiles(installDir, rel + "/" + d, out);
}

}  // namespace

std::vector<std::string> pruneScan(const std::string& installDir, const std::set<std::string>& keep) {
  std::vector<std::string> packs;
  // Lists the files directly in Bin, numbered packs or not; StalePaks drops what IsScannedPak does
  // not recognise.
  addFiles(installDir, "Bin", packs);
  addOneFolderDown(installDir, "Bin/world", packs);
  addOneFolderDown(installDir, "Bin/tex", packs);
  std::vector<std::string> catalogs;
  addFiles(installDir, "i18n", catalogs);
  addOneFolderDown(installDir, "i18n", catalogs);

  std::vector<std::string> result = patchprune::StalePaks(packs, keep);
  for (std::string& s : patchprune::StaleI18n(catalogs, keep)) result.push_back(std::move(s));
  return result;
}

int64_t freeDiskBytes(const std::string& path) {
  struct statvfs vfs;
  if (::statvfs(path.c_str(), &vfs) != 0) return -1;
  // f_bavail counts blocks of f_frsize bytes open to ordinary users, so space reserved for root is
  // left out. Widening both factors first keeps the product in 64 bits.
  return int64_t(vfs.f_bavail) * int64_t(vfs.f_frsize);
}

std::string getenvString(const char* name) {
  const char* v = OV::EnvGet(name);
  return v != nullptr ? std::string(v) : std::string();
}

std::string joinComma(const std::vector<std::string>& list) {
  std::string out;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ',';
    out += list[i];
  }
  return out;
}

}  // namespace ivn
