/*
 * Keeps the table of bound services and hands out a reference for each, so callers need no null
 * check. For an empty slot the accessor returns a static default object, whose members refuse
 * through refuseUnbound. The bound pointers are not owned and are replaced without a lock, so
 * setServices must not overlap with accessor calls on other threads.
 */
#include "launcher/core/launcher_services.h"

#include <mutex>
#include <set>

#include "launcher/common/log_stamped.h"

namespace ivn {
namespace {
Services bound;

std::mutex refusedLock;
std::set<std::string> refused;  // seams already logged

template <class T>
T& boundOr(T* service) {
  static T fallback;
  return service ? *service : fallback;
}
}  // namespace

void refuseUnbound(const char* seam) {
  {
    std::lock_guard<std::mutex> hold(refusedLock);
    if (!refused.insert(seam).second) return;
  }
  logStamped("[launcher] ERROR: " + std::string(seam) + " is not bound - refused");
}

void forgetUnboundRefusals() {
  std::lock_guard<std::mutex> hold(refusedLock);
  refused.clear();
}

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
