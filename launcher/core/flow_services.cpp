#include "launcher/core/flow_services.h"

#include "launcher/core/launch_actions.h"
#include "launcher/core/patch_workers.h"
#include "launcher/core/settings_writer_service.h"

namespace ivn {

void addFlowServices(Services& services) {
  static PatchWorkerService patch;
  static LaunchActions actions;  // the player's actions with the client starts
  static SettingsWriterService settings;
  services.patch = &patch;
  services.actions = &actions;
  services.settings = &settings;
}

}  // namespace ivn
