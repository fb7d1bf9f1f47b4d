/*
 * Passes each virtual launch call on to the free function of the same name; the ivn:: qualifier
 * keeps a member from calling itself.
 */
#include "launcher/core/launch_actions.h"

#include "launcher/core/client_start.h"
#include "launcher/core/offline_start.h"

namespace ivn {

void LaunchActions::startLaunchOffline() { ivn::startLaunchOffline(); }
bool LaunchActions::ensureInstallComplete() { return ivn::ensureInstallComplete(); }
void LaunchActions::startLaunchClient() { ivn::startLaunchClient(); }
std::string LaunchActions::findClientExecutable() { return ivn::findClientExecutable(); }

}  // namespace ivn
