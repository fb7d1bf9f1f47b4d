#include "launcher/core/flow_services.h"

#include "launcher/core/patch_workers.h"
#include "launcher/core/player_actions.h"
#include "launcher/core/settings_writer_service.h"

namespace ivn {

void addFlowServices(Services& services) {
  static PatchWorkerService patch;
  static PlayerActionService actions;
  static SettingsWriterService settings;
  services.patch = &patch;
  services.actions = &actions;
  services.settings = &settings;
}

}  // namespace ivn
