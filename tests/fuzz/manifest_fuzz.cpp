// The patch manifest: parsing, then the structural and path checks.
#include <cstdint>
#include <string>

#include "launcher/install/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  ivninstall::Manifest m;
  std::string error;
  if (!ivninstall::ParseManifest(std::string(reinterpret_cast<const char*>(data), size), m, &error)) return 0;
  ivninstall::ValidateManifest(m, &error);
  ivn::checkManifestPaths(m, &error);
  return 0;
}
