// Plugs the Play flow into the core's service registry: the patcher
// workers with the command-line patch, the player's actions and the
// settings writer.
#pragma once
#include "launcher/core/launcher_services.h"

namespace ivn {

// Fills the flow's members of services with process-wide instances.
void addFlowServices(Services& services);

}  // namespace ivn
