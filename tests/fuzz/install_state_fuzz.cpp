// The install state files: the installed release, the download options and
// the hash cache (read from a file of its own, as the patcher does).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/base/env.h"
#include "launcher/install/install_state.h"

namespace {

const std::string& Folder() {
  static std::string folder = [] {
    std::string pattern = std::string(OV::EnvGet("TMPDIR") ? OV::EnvGet("TMPDIR") : "/tmp") + "/ov_fuzz_XXXXXX";
    return std::string(mkdtemp(pattern.data()) ? pattern.c_str() : "/tmp");
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  ivn::InstalledVersion version;
  ivn::parseVersionFile(text, version);
  ivn::parseInstallOptions(text);
  std::string path = Folder() + "/" + ivn::kPatchStateFile;
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    ivn::HashCache cache;
    ivn::readHashCache(cache, Folder());
  }
  return 0;
}
