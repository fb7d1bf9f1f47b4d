#include "engine/net/socket_layer.h"

#include <unistd.h>

#include "engine/misc/init_step_log.h"
#include "engine/net/global_ip_checker.h"
#include "engine/net/resolve_host.h"
#include "engine/net/tls_globals.h"

namespace OV {

// SIGPIPE is left alone: the game client inherits the launcher's signal
// dispositions, and every send already passes MSG_NOSIGNAL.
bool InitSocket() {
  LogInitStep("InitSocket");
  char name[1025] = {};
  if (gethostname(name, sizeof(name) - 1) == 0 && name[0])
    LocalHostName = name;
  else
    LocalHostName = "localhost";
  return true;
}

void ShutSocket() {
  IPChecker.stop();
  TlsGlobalsFree();
}

}  // namespace OV
