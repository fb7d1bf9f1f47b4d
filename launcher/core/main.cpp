// The launcher program: the engine's application frame with the launcher's
// five callbacks plugged in.
#include "engine/app/entry.h"
#include "launcher/core/engine_binding.h"

int main(int argc, char** argv) {
  ivn::bindLauncherToEngine();
  return OV::ApplicationMain(argc, argv);
}
