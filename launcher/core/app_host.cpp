/*
 * Returns the bound host, or one stored host while none is bound.
 */
#include "launcher/core/app_host.h"

namespace ivn {
namespace {
AppHost* bound = nullptr;
}  // namespace

void setAppHost(AppHost* host) { bound = host; }

AppHost& appHost() {
  static StoredAppHost stored;
  return bound ? *bound : stored;
}

}  // namespace ivn
