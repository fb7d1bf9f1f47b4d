// ovinfo: prints what the engine's runtime base detects on this machine
// (language, memory, local time) and exercises its text and number paths.
#include <cstdio>

#include "engine/base/alloc.h"
#include "engine/base/number_text.h"
#include "engine/base/str.h"
#include "engine/misc/date_time.h"
#include "engine/misc/language.h"

namespace {

// The UTF-8 copy is a named local so that its text stays valid during printf.
void PrintLine(const OV::Str& line) {
  OV::Str8 utf8 = OV::EncodeUTF8(line);
  std::printf("%s\n", utf8.text());
}

OV::Str Bytes(int64_t value) {
  char buffer[256];
  return OV::Str(OV::IntToText(value, buffer, -1, 3)) + " bytes";
}

}  // namespace

int main() {
  PrintLine(OV::Str("Orvane engine runtime"));

  OV::LanguageId language = OV::SystemLanguage();
  const char* code = OV::LanguageCode(language);
  // The cast prints the language as a number. A null code becomes "unknown", so a language
  // numbered 5 without one prints "System language: 5 (unknown)".
  PrintLine(OV::Str("System language: ") + int32_t(language) + " (" + (code ? code : "unknown") + ")");

  PrintLine(OV::Str("Local time: ") + OV::DateTime::fromLocalClock().toText(true));
  PrintLine(OV::Str("UTC time:   ") + OV::DateTime::fromUTCClock().toText(true));

  OV::MemStats stats;
  // When the memory figures cannot be had, both lines are left out and the program still ends with
  // status 0.
  if (OV::GetMemStats(stats)) {
    PrintLine(OV::Str("Physical memory: ") + Bytes(stats.avail_phys) + " available of " + Bytes(stats.total_phys));
    PrintLine(OV::Str("Virtual memory:  ") + Bytes(stats.avail_virt) + " available of " + Bytes(stats.total_virt));
  }
  PrintLine(OV::Str("Live heap blocks: ") + int32_t(OV::MemBlocks()));
  return 0;
}
