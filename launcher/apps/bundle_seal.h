// Our bundle seal: a signed list of every entry below an app bundle, which
// stands in for a code signature. Contents/_Seal/files holds the line
// "ivn-seal 1", then one line per entry, sorted bytewise by its relative
// "/"-path: "F <sha256> <x|-> <path>", "L <target> <path>" or "D <path>".
// Contents/_Seal/files.sig is the raw RSA PKCS#1 v1.5 SHA-256 signature of
// that list, made with the release key. In targets and paths the bytes
// "%", blank and the control characters are written as "%XX".
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace ivn {

inline constexpr const char* SealFolder = "Contents/_Seal";
inline constexpr const char* SealListPath = "Contents/_Seal/files";
inline constexpr const char* SealSignaturePath = "Contents/_Seal/files.sig";
inline constexpr size_t SealSignatureBytes = 384;  // a 3072-bit key
// Folders below the bundle's own, deeper than any real bundle; keeps a hostile
// tree from exhausting descriptors. The unpacker refuses deeper names.
inline constexpr int SealMaxDepth = 64;

struct SealEntry {
  char kind = 'F';     // 'F' file, 'L' symbolic link, 'D' folder
  std::string path;    // relative to the bundle, "/"-separated
  std::string sha256;  // files: 64 lower-case hex digits
  bool exec = false;   // files: the owner may execute it
  std::string target;  // links: the link's text
};

// Every entry below the bundle except the seal itself, sorted by path, walked
// without following links. False with the reason (a path and what is wrong
// with it) on anything a sealed bundle may not hold: another file type, a
// setuid or setgid bit, a link that is absolute or leads out of the bundle.
bool walkBundle(const std::string& bundle, std::vector<SealEntry>& entries, std::string* reason);

std::string sealText(const std::vector<SealEntry>& entries);
// False with the reason on a list that is malformed, unsorted or repeats a path.
bool parseSeal(std::string_view text, std::vector<SealEntry>& entries, std::string* reason);

// Where the key seals are verified with comes from (PEM text; the launcher's
// manifest key); until one is set every check fails.
using SealKeySource = const std::string& (*)();
void setSealKeySource(SealKeySource source);

// True when the seal's signature verifies, the bundle holds exactly the
// sealed entries (hashes, exec bits, link targets) and its identifier is
// expectedId (unless that is empty). On failure error (when given) receives
// "not code (...)", "signature invalid (...)" or "bundle identifier '...',
// expected '...'".
bool macCheckAppBundle(const std::string& bundle, const std::string& expectedId, std::string* error);

}  // namespace ivn
