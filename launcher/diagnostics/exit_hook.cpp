#include "launcher/diagnostics/exit_hook.h"

#include "engine/app/application.h"
#include "engine/base/exit.h"

namespace ivn {

ExitCallback currentExitCallback() { return OV::App.exit_callback; }

void setExitCallback(ExitCallback callback) {
  OV::App.exit_callback = callback;
  OV::ExitConfig.callback = callback;  // what the fatal exit reads
}

}  // namespace ivn
