#include "launcher/core/flow_seams.h"

#include "launcher/common/log_stamped.h"
#include "launcher/core/launcher_restart.h"

namespace ivn {

namespace {

FlowSeams defaults() {
  FlowSeams s;
  s.buildDownloads = [](const DownloadsPanelModel& m) {
    logStamped("[launcher] Downloads panel (no overlay in this build): " + m.title);
  };
  s.closeDownloads = [] {};
  s.isAllowedLinkUrl = [](const std::string&) { return false; };
  s.feedLink = [](const std::string&) { return std::string(); };
  s.feedRealmText = [](const RealmStatus& status) { return status.message; };
  s.startRestart = [](const std::string& code) { startRestart(code); };
  s.minimizeWindow = [] {};
  return s;
}

FlowSeams& current() {
  static FlowSeams seams = defaults();
  return seams;
}

}  // namespace

FlowSeams& flowSeams() { return current(); }
void resetFlowSeams() { current() = defaults(); }

}  // namespace ivn
