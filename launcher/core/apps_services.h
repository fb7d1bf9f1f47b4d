// Binds the bundle management (launcher/apps) to the launcher: the MacApps
// service, the patch run's app-bundle steps and the key seals are checked with.
#pragma once
#include "launcher/core/launcher_services.h"

namespace ivn {

void addAppsServices(Services& services);

}  // namespace ivn
