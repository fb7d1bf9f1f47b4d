// Plugs the sign-in road into the core's service registry: the pre-flight,
// the sign-in job and the browser sign-in (the web services' members), and
// the launcher restart behind the flow's restart seam.
#pragma once
#include "launcher/core/launcher_services.h"

namespace ivn {

// Fills services.web with the process-wide sign-in services and installs the
// restart in flowSeams().
void addSignInServices(Services& services);

}  // namespace ivn
