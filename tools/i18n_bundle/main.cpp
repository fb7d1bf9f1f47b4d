// i18n_bundle: packs a language folder's files into one catalog.bundle.
//   i18n_bundle [--count N] [--offset I:V] [--size I:V] FOLDER OUT
// The flags write a chosen bad member count, or offset or size for member I,
// so tests can make damaged bundles.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/base/usage.h"
#include "tools/i18n_bundle/bundle_writer.h"

namespace {

constexpr char UsageText[] =
    "usage: i18n_bundle [--count N] [--offset I:V] [--size I:V] FOLDER OUT\n"
    "  Packs the files of the language folder FOLDER into the catalog bundle OUT.\n"
    "  For damaged test bundles: --count writes N as the member count (default: the true count);\n"
    "  --offset and --size write V (bytes) as member I's offset or size (default: the true ones).\n";

int Usage(const std::string& reason) { return OV::RefuseArguments("i18n_bundle", reason.c_str(), UsageText); }

// Accepts a whole decimal number that fits 64 bits. errno is cleared first because strtoull sets
// it on overflow but doesn't reset it on success. The '-' test is there because strtoull would
// take "-1" and wrap it to the largest value.
bool ParseNumber(const char* text, uint64_t& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtoull(text, &end, 10);
  return end != text && *end == '\0' && errno == 0 && text[0] != '-';
}

// Splits at the first colon, so "2:100" gives member 2 the value 100. out is set only when both
// halves parse.
bool ParsePair(const char* text, std::optional<std::pair<size_t, uint64_t>>& out) {
  const char* colon = std::strchr(text, ':');
  if (!colon) return false;
  uint64_t index, value;
  if (!ParseNumber(std::string(text, colon).c_str(), index) || !ParseNumber(colon + 1, value)) return false;
  out = std::make_pair(size_t(index), value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (OV::HelpAsked(argc, argv)) return OV::PrintHelp(UsageText);
  ivntools::BundleFaults faults;
  int i = 1;
  // Takes flags two arguments at a time and stops at the first one without "--", so flags must
  // come before FOLDER.
  for (; i + 1 < argc && argv[i][0] == '-' && argv[i][1] == '-'; i += 2) {
    uint64_t count;
    // The count field is four bytes wide, hence the limit. A known flag with a bad value falls
    // through to the last branch, as an unknown flag does.
    if (!std::strcmp(argv[i], "--count") && ParseNumber(argv[i + 1], count) && count <= UINT32_MAX) {
      faults.count = uint32_t(count);
    } else if (!std::strcmp(argv[i], "--offset") && ParsePair(argv[i + 1], faults.offset)) {
    } else if (!std::strcmp(argv[i], "--size") && ParsePair(argv[i + 1], faults.size)) {
    } else {
      return Usage(std::string("bad option or value ") + argv[i] + " " + argv[i + 1]);
    }
  }
  // The loop needs a value after the flag, so a flag that is the last argument ends up here.
  if (i < argc && argv[i][0] == '-' && argv[i][1] == '-') return Usage(std::string("bad option ") + argv[i]);
  // i now stands on the first argument that isn't a flag, and exactly FOLDER and OUT must remain.
  if (argc - i != 2) return Usage("a folder and an output path are needed");
  std::string error;
  if (!ivntools::WriteBundle(argv[i], argv[i + 1], &error, faults)) {
    std::fprintf(stderr, "i18n_bundle: %s\n", error.c_str());
    return 1;
  }
  std::printf("i18n_bundle: wrote %s\n", argv[i + 1]);
  return 0;
}
