/*
 * Points the registry at one function-local static, which lives until the process exits, and
 * routes the restart seam to startRestart.
 */
#include "launcher/core/sign_in_services.h"

#include "launcher/core/browser_sign_in.h"
#include "launcher/core/flow_seams.h"
#include "launcher/core/launcher_restart.h"

namespace ivn {

void addSignInServices(Services& services) {
  static SignInWebServices web;
  services.web = &web;
  flowSeams().startRestart = [](const std::string& languageCode) { startRestart(languageCode); };
}

}  // namespace ivn
