/*
 * Builds translated texts from numbers and versions: a byte count is scaled to a fitting unit with
 * fewer decimals as it grows, and the up-to-date line carries the current clientVersion.
 */
#include "launcher/core/launcher_texts.h"

#include <iterator>

#include "launcher/core/launcher_version.h"
#include "launcher/i18n/i18n.h"

namespace ivn {
namespace {

// Each unit above bytes is 1024 times the one before; sizes beyond TB stay in TB.
constexpr const char* SizeUnitKeys[] = {"launcher.bytes.kb", "launcher.bytes.mb", "launcher.bytes.gb",
                                        "launcher.bytes.tb"};

}  // namespace

std::string byteSizeText(double bytes) {
  if (bytes < 1024) {
    return i18n::Format(i18n::Message("launcher.bytes.b").text("n", i18n::FormatNumber(0, bytes)));
  }
  double value = bytes / 1024;
  int unit = 0;
  // For 5242880 bytes, value starts at 5120, one division makes it 5 and unit 1 (MB), and it is
  // shown with two decimals.
  while (value >= 1024 && unit + 1 < int(std::size(SizeUnitKeys))) {
    value /= 1024;
    ++unit;
  }
  int decimals = value < 10 ? 2 : value < 100 ? 1 : 0;
  return i18n::Format(i18n::Message(SizeUnitKeys[unit]).text("n", i18n::FormatNumber(decimals, value)));
}

std::string upToDateText() {
  return i18n::Format(i18n::Message("launcher.sub.up_to_date").text("version", clientVersion));
}

}  // namespace ivn
