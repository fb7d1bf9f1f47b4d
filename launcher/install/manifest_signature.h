// The two checks through which a patch run trusts its server: an RSA
// signature (PKCS#1 v1.5 with SHA-256) over the raw manifest bytes, and the
// SHA-256 of every file, as 64 lower-case hex digits. None of these log;
// every failure is false or an empty string, which never equals a hash.
#pragma once
#include <cstddef>
#include <string>

namespace ivn {

// pem: an RSA public key, SubjectPublicKeyInfo ("PUBLIC KEY") or PKCS#1
// ("RSA PUBLIC KEY") form. True only when sig signs data under that key.
bool verifyManifestSignature(const char* pem, size_t pemLen, const void* data, size_t dataLen, const void* sig,
                             size_t sigLen);

std::string sha256File(const char* path);
std::string sha256Hex(const void* data, size_t size);

}  // namespace ivn
