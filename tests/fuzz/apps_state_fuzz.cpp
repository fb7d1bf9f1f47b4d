// The apps state file (".ivn-patch-apps": "<64 hash bytes> <name>" a line).
// Every entry read has a 64-byte hash; what appsStateText writes reads back
// to the same entries, and writing those again gives the same text.
#include "launcher/apps/bundle_install.h"
#include "text_checks.h"

using ov_fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  const std::map<std::string, std::string> hashes = ivn::parseAppsState(ov_fuzz::AsText(data, size));
  for (const auto& [name, hash] : hashes) Require(hash.size() == 64 && hash.find('\n') == std::string::npos);
  const std::string text = ivn::appsStateText(hashes);
  const std::map<std::string, std::string> again = ivn::parseAppsState(text);
  Require(again == hashes);
  Require(ivn::appsStateText(again) == text);
  return 0;
}
