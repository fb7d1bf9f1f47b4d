// App bundles for patch origins: sealing a bundle with the release key and
// packing it as the zip the launcher installs ("<name>.app" at the top).
#pragma once
#include <string>

namespace ivnrelease {

// Writes Contents/_Seal/files and files.sig over the bundle as it is now.
bool sealBundle(const std::string& bundle, const std::string& privateKeyPem, std::string* error);

// A zip holding the bundle folder itself (its last path component at the
// top), links stored as links, file modes kept.
bool packBundleZip(const std::string& bundle, const std::string& zipPath, std::string* error);

}  // namespace ivnrelease
