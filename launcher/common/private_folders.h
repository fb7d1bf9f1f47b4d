// Folders the launcher makes for its own files (under the data root, the log
// folder): every one it creates is the player's alone (0700), whatever the
// umask; folders that already exist keep their modes.
#pragma once
#include <string>

namespace ivn {

// Creates path and any missing folder above it, each 0700; true when path
// is a folder afterwards (an existing one, or a link to one, counts).
bool makePrivateFolders(const std::string& path);

}  // namespace ivn
