// The results the launcher's one-shot jobs hand back to the frame, and the
// sign-in job's input. Each type's default value is the "no result" that a
// job holder carries until its body has returned. The pre-flight's and the
// sign-in's types belong to the web services that produce them.
#pragma once
#include <string>

#include "launcher/web/realm_status.h"
#include "launcher/web/sign_in_job.h"

namespace ivn {

// The result of the launch, offline-start and restart jobs.
struct LaunchResult {
  bool ok = false;
  bool languageSaved = true;
  std::string errorKey;
};

}  // namespace ivn
