#include "launcher/core/apps_services.h"

#include "launcher/apps/bundle_seal.h"
#include "launcher/apps/hand_over.h"
#include "launcher/core/patch_origin.h"

namespace ivn {
namespace {

class BundleApps : public MacApps {
 public:
  void handOver(const std::string& version, const std::vector<std::string>& args, const LogSink& log) override {
    macHandOver(version.c_str(), args, log);
  }
};

}  // namespace

void addAppsServices(Services& services) {
  static BundleApps apps;
  services.mac = &apps;
  setSealKeySource(&manifestPublicKey);
}

}  // namespace ivn
