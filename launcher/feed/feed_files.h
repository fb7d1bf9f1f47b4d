// The feed's files under the launcher's data root: the config folders,
// feed.json and the picture cache, with the small file helpers they use.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace ivn {

// data root + "/config/ivn/launcher".
std::string launcherConfigDir();
std::string feedCacheFile();   // launcherConfigDir() + "/feed.json"
std::string feedImageDir();    // launcherConfigDir() + "/cache"
// Creates config, config/ivn, the config folder and the cache (each 0700);
// a folder that cannot be made is passed over.
void feedMakeCacheDirs();

// Writes path + ".part" and renames it over path; false (and no ".part" left)
// on any failure.
bool writeFileAtomic(const std::string& path, const std::string& bytes);
// Reads a regular file in 64 KiB pieces while at most limit bytes were read,
// so a longer file yields more than limit bytes. False (out unchanged) when it
// cannot be opened or is not a regular file: a FIFO or a device is never read.
// followLinks false also refuses a symbolic link (the cache's own files).
bool readFileLimited(const std::string& path, size_t limit, std::string& out, bool followLinks = true);
// Appends the names of dir's entries that are not folders; false when dir
// cannot be opened.
bool listFiles(const std::string& dir, std::vector<std::string>& names);

// "[feed] " + text as a launcher log line.
void feedLog(const std::string& text);

}  // namespace ivn
