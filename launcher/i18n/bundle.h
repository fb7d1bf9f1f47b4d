// catalog.bundle, one language's catalog files packed into one file:
//   "IVNI18B1", uint32 member count (at most 4096), then per member a uint16
//   name length, the name, uint64 offset and uint64 size (little-endian, no
//   padding); each member's bytes lie inside the file at its offset.
// Also the paths around the catalog folder.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/i18n/language.h"

namespace ivn::i18n {

inline constexpr char BundleMagic[] = "IVNI18B1";  // 8 bytes, no terminator in the file
inline constexpr uint32_t BundleMaxMembers = 4096;

struct BundleMember {
  std::string name;
  uint64_t offset = 0;
  uint64_t size = 0;
};

// The state's folder/code/catalog.bundle.
std::string BundlePath(const std::string& code);

// Reads the header and index (no member data). On the first problem gives
// false and its error text, keeping the members read before it.
bool ReadBundleIndex(const std::string& path, std::vector<BundleMember>& members, std::string* error);

// Whether the language's folder holds a catalog.bundle or any entry ending in ".json".
bool HasCatalog(const Language& language);

// folder/sub/name when that is a regular file; empty otherwise or while no folder is known.
std::string CatalogFile(const char* sub, const char* name);

}  // namespace ivn::i18n
