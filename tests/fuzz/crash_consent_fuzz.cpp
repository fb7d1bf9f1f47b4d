// The crash-report consent file, written to disk and read back as the
// launcher reads it (its first 64 KiB). The answer is one of the three, names
// a known state, and depends only on the first "crash_reports=" line: lines
// after it, or text before it on lines of other keys, do not change it.
#include <algorithm>
#include <cstdio>

#include "launcher/diagnostics/crash_consent.h"
#include "scratch.h"
#include "text_checks.h"

using namespace ivn;
using ov_fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 17) return 0;
  const std::string path = ov_fuzz::ScratchFolder("crash_consent") + "/consent.txt";
  FILE* f = std::fopen(path.c_str(), "wb");
  Require(f && std::fwrite(data, 1, size, f) == size && std::fclose(f) == 0);
  const std::string text = readSmallFile(path);
  const std::string input = ov_fuzz::AsText(data, size);
  Require(input.compare(0, text.size(), text) == 0 && text.size() == std::min<size_t>(size, 65536));

  const int consent = parseCrashConsent(text);
  Require(consent == ConsentNotAsked || consent == ConsentSend || consent == ConsentOff);
  const std::string name = crashConsentName(consent);
  Require(name == "send" || name == "off" || name == "not asked yet");
  Require(parseCrashConsent("other=1\n" + text) == consent);
  // A decided answer stays whatever follows; with no such line yet, a later one decides.
  const int later = parseCrashConsent(text + "\ncrash_reports=send\n");
  if (consent != ConsentNotAsked) Require(later == consent);
  if (text.find("crash_reports=") == std::string::npos) Require(later == ConsentSend);
  return 0;
}
