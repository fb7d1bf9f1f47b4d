/*
 * Holds the changeable client version, which begins equal to LauncherVersion.
 */
#include "launcher/core/launcher_version.h"

namespace ivn {

std::string clientVersion = LauncherVersion;

}  // namespace ivn
