/*
 * Connects the core to the bundle code: BundleApps forwards each MacApps call to a free function,
 * and addAppsServices puts it in the registry and sets the seal key source and the app-bundle
 * steps.
 */
#include "launcher/core/apps_services.h"

#include "launcher/apps/bundle_install.h"
#include "launcher/apps/bundle_seal.h"
#include "launcher/apps/hand_over.h"
#include "launcher/apps/move_offer.h"
#include "launcher/install/app_bundle_steps.h"
#include "launcher/core/patch_origin.h"

namespace ivn {
namespace {

class BundleApps : public MacApps {
 public:
  void handOver(const std::string& version, const std::vector<std::string>& args, const LogSink& log) override {
    macHandOver(version.c_str(), args, log);
  }
  bool translocatedOriginalPath(std::string* realPath) override { return macTranslocatedOriginalPath(realPath); }
  bool offerMoveToApplications(const std::string& realPath, const std::vector<std::string>& texts,
                               const LogSink& log) override {
    return macOfferMoveToApplications(realPath, texts, log);
  }
  float displayScale() override { return macDisplayScale(); }
};

}  // namespace

void addAppsServices(Services& services) {
  // Static, since the registry keeps only a pointer to it; a second call reuses the same object.
  static BundleApps apps;
  services.mac = &apps;
  setSealKeySource(&manifestPublicKey);
  setAppBundleSteps({macIsManagedAppArchive, macInstallAppBundles});
}

}  // namespace ivn
