#include "launcher/core/launcher_services.h"

namespace ivn {
namespace {
Services bound;

template <class T>
T& boundOr(T* service) {
  static T fallback;
  return service ? *service : fallback;
}
}  // namespace

void setServices(const Services& services) { bound = services; }

CrashReporting& crashReporting() { return boundOr(bound.crash); }
LogWriter& logWriter() { return boundOr(bound.logWriter); }
PatchWorkers& patchWorkers() { return boundOr(bound.patch); }
PlayActions& playActions() { return boundOr(bound.actions); }
WebServices& webServices() { return boundOr(bound.web); }
SettingsWriter& settingsWriter() { return boundOr(bound.settings); }
MacApps& macApps() { return boundOr(bound.mac); }
GameWorld& gameWorld() { return boundOr(bound.world); }

}  // namespace ivn
