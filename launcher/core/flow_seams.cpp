/*
 * Holds one process-wide table of replaceable calls, filled with defaults on first use, so callers
 * can invoke a member before its owner has installed the real one. Owners assign members through
 * flowSeams().
 */
#include "launcher/core/flow_seams.h"

#include "launcher/common/log_stamped.h"
#include "launcher/core/launcher_restart.h"
#include "launcher/core/launcher_services.h"

namespace ivn {

namespace {

FlowSeams defaults() {
  FlowSeams s;
  s.buildDownloads = [](const DownloadsPanelModel& m) {
    logStamped("[launcher] Downloads panel (no overlay in this build): " + m.title);
  };
  s.closeDownloads = [] { refuseUnbound("FlowSeams::closeDownloads"); };
  s.isAllowedLinkUrl = [](const std::string&) {
    refuseUnbound("FlowSeams::isAllowedLinkUrl");
    return false;
  };
  s.feedLink = [](const std::string&) {
    refuseUnbound("FlowSeams::feedLink");
    return std::string();
  };
  s.feedRealmText = [](const RealmStatus& status) { return status.message; };
  s.startRestart = [](const std::string& code) { startRestart(code); };
  s.minimizeWindow = [] { refuseUnbound("FlowSeams::minimizeWindow"); };
  return s;
}

FlowSeams& current() {
  static FlowSeams seams = defaults();
  return seams;
}

}  // namespace

FlowSeams& flowSeams() { return current(); }
// Assigns into the same object, so references from flowSeams() stay valid, but calls installed by
// owners are lost until they bind again.
void resetFlowSeams() { current() = defaults(); }

}  // namespace ivn
