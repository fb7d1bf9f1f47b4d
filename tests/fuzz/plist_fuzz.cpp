// Info.plist reading (binary and XML, through libplist): the input as a
// bundle's Contents/Info.plist, each key the launcher asks for read from it.
// A value is UTF-8 without NUL bytes, or empty.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "launcher/apps/app_bundle.h"
#include "launcher/i18n/json_reader.h"
#include "scratch.h"
#include "text_checks.h"

using ov_fuzz::Require;

namespace {

const std::string& Bundle() {
  static const std::string path = [] {
    std::string b = ov_fuzz::ScratchFolder("plist") + "/IVN.app";
    mkdir(b.c_str(), 0700);
    mkdir((b + "/Contents").c_str(), 0700);
    return b;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 18) return 0;
  FILE* f = std::fopen((Bundle() + "/Contents/Info.plist").c_str(), "wb");
  Require(f && std::fwrite(data, 1, size, f) == size);
  std::fclose(f);
  for (const char* key : {"CFBundleIdentifier", "CFBundleExecutable", "CFBundleShortVersionString", "CFBundleVersion"}) {
    std::string value = ivn::macInfoPlistString(Bundle(), key);
    Require(value.find('\0') == std::string::npos && ivn::i18n::IsValidUtf8(value));
  }
  return 0;
}
