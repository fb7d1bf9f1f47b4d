// The modules loaded in this process (path, base, size, ELF build id), taken
// at start-up and kept beside the run's tail, so that a report made at the
// next start can place the crashed run's return addresses.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace ivn {

struct ModuleInfo {
  std::string path;
  uint64_t base = 0;
  uint64_t size = 0;
  std::string buildId;  // lower-case hex; empty when the module has none
};

std::vector<ModuleInfo> loadedModules();
// One module a line: "<base hex> <size hex> <build id or -> <path>".
std::string modulesText(const std::vector<ModuleInfo>& modules);
// Reads what modulesText wrote; malformed lines are skipped; at most 4096 modules.
std::vector<ModuleInfo> parseModules(const std::string& text);

}  // namespace ivn
