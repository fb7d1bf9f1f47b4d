// The player's actions with the launch calls filled in: the client start,
// the offline start, the install check and the client search, as the core's
// service registry reaches them.
#pragma once
#include "launcher/core/player_actions.h"

namespace ivn {

class LaunchActions : public PlayerActionService {
 public:
  void startLaunchOffline() override;
  bool ensureInstallComplete() override;
  void startLaunchClient() override;
  std::string findClientExecutable() override;
};

}  // namespace ivn
