// The settings writer and the sign-in files as the core's service registry
// sees them: the frame's queued removal of a refused token, the frame's
// report of a removal that failed, and shutdown's bounded wait for the
// writes still queued.
#pragma once
#include "launcher/core/launcher_services.h"

namespace ivn {

class SettingsWriterService : public SettingsWriter {
 public:
  void clearStoredRefreshToken() override;
  bool stop(SteadyTime deadline) override;
  void showWriteFailures() override;
};

}  // namespace ivn
