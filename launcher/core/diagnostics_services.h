// Plugs the diagnostics into the core's service registry: the crash reporter
// and the asynchronous log writer.
#pragma once
#include "launcher/core/launcher_services.h"

namespace ivn {

// Fills services.crash and services.logWriter with process-wide instances.
void addDiagnosticsServices(Services& services);

}  // namespace ivn
