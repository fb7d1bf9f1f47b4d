// Writes catalog.bundle files: "IVNI18B1", the member count, the index (name
// length, name, offset, size per member) and the members' bytes after it. A
// folder's regular files go in byte order of their names. Tests use the
// faults to write a chosen bad count, offset or size.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ivntools {

struct BundleFile {
  std::string name;
  std::string content;
};

struct BundleFaults {
  std::optional<uint32_t> count = std::nullopt;                      // written in place of the real count
  std::optional<std::pair<size_t, uint64_t>> offset = std::nullopt;  // member index, offset written for it
  std::optional<std::pair<size_t, uint64_t>> size = std::nullopt;    // member index, size written for it
};

// Refuses more than 4096 members and names that are empty, longer than 65535
// bytes or hold '/' or '\'.
bool MakeBundle(const std::vector<BundleFile>& files, std::string& out, std::string* error,
                const BundleFaults& faults = {});
bool ReadBundleFolder(const std::string& folder, std::vector<BundleFile>& files, std::string* error);
bool WriteBundle(const std::string& folder, const std::string& path, std::string* error,
                 const BundleFaults& faults = {});

}  // namespace ivntools
