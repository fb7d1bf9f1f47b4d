/*
 * Turns a library name into ready shader modules and hands out references to cached results. A
 * miss in the cache runs the stages in a fixed order: the whole file is read, its digest compared,
 * the container parsed, and one Vulkan module created per entry. A library enters the cache only
 * after its last module succeeds, so lookups see no half-built one. Failures on the way end the
 * process instead of returning.
 */
#include "engine/gpu/metal_library.h"

#include <cstring>
#include <memory>

#include "engine/base/exit.h"
#include "engine/base/text.h"
#include "engine/file/file.h"
#include "engine/file/sha256.h"
#include "engine/gpu/metal_device.h"
#include "engine/gpu/metal_library_file.h"

namespace OV {

namespace {

// Held by pointer so that growing the vector moves only the pointers: references already returned
// by MetalLoadLibrary stay valid until MetalLibraryShutdown.
std::vector<std::unique_ptr<MetalLibrary>> Cache;

[[noreturn]] void Fail(const char* text, const Str& library, const char* detail = nullptr) {
  Str s = text;
  s += library;
  if (detail) {
    s += " / ";
    s += detail;
  }
  Exit(s);
}

std::vector<uint8_t> ReadLibrary(const Str& name) {
  File f;
  if (!f.openRead(Str("Shader/Metal/") + name + ".metallib")) Fail("Metal library missing: ", name);
  int64_t left = f.size() - f.pos();
  // The read below takes an int length, so a larger size must be refused before the cast.
  if (left < 0 || left > INT32_MAX) Exit("Metal library read failed.");
  std::vector<uint8_t> bytes(static_cast<size_t>(left));
  if (!f.get(bytes.data(), int(left)) || !f.ok) Exit("Metal library read failed.");
  return bytes;
}

// A missing digest file counts as a mismatch, so a library without one cannot load.
bool ChecksumMatches(const Str& name, const std::vector<uint8_t>& bytes) {
  File f;
  if (!f.openRead(Str("Shader/Metal/") + name + ".sha256")) return false;
  if (f.size() - f.pos() != 32) return false;  // exactly the digest, nothing after it
  uint8_t stored[32];
  if (!f.get(stored, 32) || !f.end()) return false;
  std::array<uint8_t, 32> digest = SHA256Mem(bytes.data(), int(bytes.size()));
  return !memcmp(stored, digest.data(), 32);
}

}  // namespace

const MetalLibraryFunction* MetalLibrary::find(const Str8& function) const {
  for (const MetalLibraryFunction& f : functions)
    if (!Compare(f.name.text(), function.text(), true)) return &f;
  return nullptr;
}

const MetalLibrary& MetalLoadLibrary(const Str& name) {
  for (const auto& l : Cache)
    if (!Compare(l->name.text(), name.text(), false)) return *l;
  std::vector<uint8_t> bytes = ReadLibrary(name);
  if (!ChecksumMatches(name, bytes)) Fail("Metal library checksum mismatch: ", name);
  MetalLibraryFile file;
  if (!MetalReadLibraryFile(bytes, file)) Fail("Metal library load failed: ", name, "not a SPIR-V library container");
  auto library = std::make_unique<MetalLibrary>();
  library->name = name;
  for (const MetalLibraryEntry& e : file.entries) {
    VkShaderModuleCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    info.codeSize = e.words.size() * 4;
    info.pCode = e.words.data();
    VkShaderModule module;
    VkResult r = vkCreateShaderModule(MetalGpu.device, &info, nullptr, &module);
    if (r != VK_SUCCESS) {
      // Fail does not return and this library is not in the cache yet, so shutdown would not reach
      // the modules made so far.
      for (const MetalLibraryFunction& f : library->functions) vkDestroyShaderModule(MetalGpu.device, f.module, nullptr);
      Fail("Metal library load failed: ", name, MetalResultName(r));
    }
    library->functions.push_back({e.name, e.stage, module});
  }
  Cache.push_back(std::move(library));
  return *Cache.back();
}

int MetalLibraryCount() { return int(Cache.size()); }

void MetalLibraryShutdown() {
  // The modules are raw handles that clearing the cache would not release, so they go first, while
  // the device still exists.
  for (const auto& l : Cache)
    for (const MetalLibraryFunction& f : l->functions) vkDestroyShaderModule(MetalGpu.device, f.module, nullptr);
  Cache.clear();
}

}  // namespace OV
