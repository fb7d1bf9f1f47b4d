// The two values every patcher pass is given: the patch server's origin and
// the PEM public key that verifies the signed manifest.
#pragma once
#include <string>

namespace ivn {

// The deployment's patch server, a build setting; "IVN_PATCH_ORIGIN" in the
// environment replaces it.
extern const char* const kBuiltInPatchOrigin;

// "IVN_PATCH_ORIGIN" when set and not empty, else the built-in origin, with
// a "/" appended when it does not end in one. Neither "http://" nor
// "https://" in front: a local folder.
std::string patchOrigin();

// The release key, unless (in builds with test hooks only) "IVN_PATCH_PUBKEY_FILE"
// names a readable file that holds a PEM public-key block: then that file's
// whole text (logged loudly, since it trusts a key other than the release's).
// Computed once per process.
const std::string& manifestPublicKey();

// The key as computed from a file path (empty: none given); exposed so the
// choice can be tested without the process-wide value.
std::string chooseManifestKey(const std::string& keyFilePath);

// The release key, a build setting (a PEM file read when the build is configured).
extern const char* const kReleasePublicKeyPem;

}  // namespace ivn
