/*
 * Supplies the two bundle identifiers, each built on first call and then kept; the launcher's
 * derives from the client's.
 */
#include "launcher/apps/bundle_ids.h"

#ifndef IVN_CLIENT_BUNDLE_ID
#error "IVN_CLIENT_BUNDLE_ID is a build setting (launcher/CMakeLists.txt)"
#endif

namespace ivn {

const std::string& clientBundleId() {
  static const std::string id = IVN_CLIENT_BUNDLE_ID;
  return id;
}

const std::string& launcherBundleId() {
  static const std::string id = clientBundleId() + ".launcher";
  return id;
}

}  // namespace ivn
