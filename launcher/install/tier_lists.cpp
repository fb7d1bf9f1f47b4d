/*
 * Keeps both tier lists as function-local statics, built on the first call, so the returned
 * references outlive their callers.
 */
#include "launcher/install/tier_lists.h"

namespace installsel {

const std::vector<std::string>& DesktopTiers() {
  static const std::vector<std::string> tiers = {"full", "high", "medium", "low"};
  return tiers;
}

const std::vector<std::string>& AndroidTiers() {
  static const std::vector<std::string> tiers = {"standard", "low", "verylow"};
  return tiers;
}

}  // namespace installsel
