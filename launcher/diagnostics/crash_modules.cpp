/*
 * Lists the ELF objects mapped into this process, and turns such a list into text and back. The
 * loader calls collect for each object; collect spans its loadable segments and has buildIdOf
 * search its notes. modulesText and parseModules must agree on the line's form, in which the path
 * comes last because it may hold spaces.
 */
#include "launcher/diagnostics/crash_modules.h"

#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <sstream>

namespace ivn {
namespace {

constexpr size_t kMaxModules = 4096;

std::string hex(const uint8_t* bytes, size_t size) {
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += "0123456789abcdef"[bytes[i] >> 4];
    out += "0123456789abcdef"[bytes[i] & 15];
  }
  return out;
}

std::string buildIdOf(const dl_phdr_info* info) {
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_NOTE) continue;
    const uint8_t* at = reinterpret_cast<const uint8_t*>(info->dlpi_addr + ph.p_vaddr);
    const uint8_t* end = at + ph.p_memsz;
    while (at + sizeof(ElfW(Nhdr)) <= end) {
      const ElfW(Nhdr)* note = reinterpret_cast<const ElfW(Nhdr)*>(at);
      // Name and data are each padded to a multiple of 4, so a length of 5 takes 8 bytes; the next
      // note starts after both.
      size_t name = (note->n_namesz + 3) & ~size_t(3);
      size_t desc = (note->n_descsz + 3) & ~size_t(3);
      const uint8_t* data = at + sizeof(ElfW(Nhdr));
      if (data + name + desc > end) break;
      // The name's length counts its terminating zero, so "GNU" is 4 bytes and the comparison
      // covers the zero. The id is written with its unpadded length.
      if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::memcmp(data, "GNU", 4) == 0)
        return hex(data + name, note->n_descsz);
      at = data + name + desc;
    }
  }
  return {};
}

int collect(dl_phdr_info* info, size_t, void* out) {
  auto& modules = *static_cast<std::vector<ModuleInfo>*>(out);
  uint64_t low = UINT64_MAX, high = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    low = std::min<uint64_t>(low, info->dlpi_addr + ph.p_vaddr);
    high = std::max<uint64_t>(high, info->dlpi_addr + ph.p_vaddr + ph.p_memsz);
  }
  // Without a loadable segment low stays at its maximum and high at 0, and the object is skipped.
  // Returning 0 makes dl_iterate_phdr go on to the next one.
  if (high <= low) return 0;
  ModuleInfo module;
  module.path = info->dlpi_name ? info->dlpi_name : "";
  if (module.path.empty()) {  // the program itself
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    // readlink writes no terminating zero, so its count sets the length. If it fails the path
    // stays empty, and parseModules will skip that module's line.
    if (n > 0) module.path.assign(self, size_t(n));
  }
  module.base = low;
  module.size = high - low;
  module.buildId = buildIdOf(info);
  modules.push_back(std::move(module));
  return 0;
}

}  // namespace

std::vector<ModuleInfo> loadedModules() {
  std::vector<ModuleInfo> modules;
  dl_iterate_phdr(collect, &modules);
  return modules;
}

std::string modulesText(const std::vector<ModuleInfo>& modules) {
  std::ostringstream out;
  for (const ModuleInfo& m : modules)
    out << std::hex << m.base << ' ' << m.size << ' ' << (m.buildId.empty() ? "-" : m.buildId) << ' ' << m.path
        << '\n';
  return out.str();
}

std::vector<ModuleInfo> parseModules(const std::string& text) {
  std::vector<ModuleInfo> modules;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line) && modules.size() < kMaxModules) {
    std::istringstream fields(line);
    ModuleInfo m;
    std::string id;
    if (!(fields >> std::hex >> m.base >> m.size >> id)) continue;
    // Only the one separating space is taken, so a path that itself begins with a space keeps it.
    if (fields.peek() == ' ') fields.get();
    std::getline(fields, m.path);
    if (m.path.empty() || m.size == 0) continue;
    m.buildId = id == "-" ? "" : id;
    modules.push_back(std::move(m));
  }
  return modules;
}

}  // namespace ivn
