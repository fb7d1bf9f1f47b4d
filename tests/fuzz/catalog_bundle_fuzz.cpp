// catalog.bundle: the index, and each member's bytes read as the catalog file
// it packs. Every member listed, on success or before a failure, lies inside
// the file, and there are never more than the cap.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "launcher/i18n/bundle.h"
#include "launcher/i18n/json_reader.h"
#include "launcher/i18n/state.h"
#include "scratch.h"
#include "text_checks.h"

using namespace ivn::i18n;
using ov_fuzz::Require;

namespace {

const std::string& BundleFile() {
  static const std::string path = ov_fuzz::ScratchFolder("catalog_bundle") + "/catalog.bundle";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 18) return 0;
  FILE* f = std::fopen(BundleFile().c_str(), "wb");
  Require(f && std::fwrite(data, 1, size, f) == size);
  std::fclose(f);
  std::vector<BundleMember> members;
  std::string error;
  bool ok = ReadBundleIndex(BundleFile(), members, &error);
  if (!ok) Require(!error.empty());
  Require(members.size() <= BundleMaxMembers);
  for (const BundleMember& m : members) {
    Require(m.offset <= size && m.size <= size - m.offset);
    if (!ok) continue;
    Catalog catalog;
    ReadCatalogJson(catalog, std::string_view(reinterpret_cast<const char*>(data) + m.offset, m.size), &error, nullptr);
  }
  return 0;
}
