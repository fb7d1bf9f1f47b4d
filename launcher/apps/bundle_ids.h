// The identifiers the bundles this launcher installs must carry: the game
// client's, a build setting (IVN_CLIENT_BUNDLE_ID), and the launcher's, which
// is the client's followed by ".launcher".
#pragma once
#include <string>

namespace ivn {

const std::string& clientBundleId();
const std::string& launcherBundleId();

}  // namespace ivn
