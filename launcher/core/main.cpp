// The launcher program: the engine's application frame with the launcher's
// five callbacks plugged in.
#include "engine/app/entry.h"
#include "launcher/core/engine_binding.h"
#include "launcher/core/launcher_start.h"
#include "launcher/core/patch_cli.h"

int main(int argc, char** argv) {
  ivn::rememberStartingFolder();  // before the engine enters the executable's folder
  ivn::bindLauncherToEngine();
  const int status = OV::ApplicationMain(argc, argv);
  // The command-line patch mode ends through the normal shutdown; its
  // outcome becomes the exit status so that scripts can rely on it.
  return status != 0 ? status : ivn::patchCliExitStatus();
}
