// The calls of the Play flow into parts of the launcher that the core's
// service registry does not carry: the Downloads overlay of the interface,
// the feed's links and realm texts, the link allow-list, the launcher
// restart and the window's minimise. Each member has a safe default: the
// restart is the real one, the feed's realm text is the status's own message,
// the Downloads overlay logs what it would show, and the rest refuse loudly
// (links are refused, nothing is minimised; "not bound" is logged once); the
// owner of each piece installs the real call, and tests record them.
#pragma once
#include <functional>
#include <string>

#include "launcher/core/downloads_panel_model.h"
#include "launcher/core/job_results.h"

namespace ivn {

struct FlowSeams {
  std::function<void(const DownloadsPanelModel&)> buildDownloads;
  std::function<void()> closeDownloads;
  std::function<bool(const std::string& url)> isAllowedLinkUrl;
  std::function<std::string(const std::string& name)> feedLink;  // empty: the feed has none
  std::function<std::string(const RealmStatus&)> feedRealmText;
  std::function<void(const std::string& languageCode)> startRestart;
  std::function<void()> minimizeWindow;
};

FlowSeams& flowSeams();
// Puts every default back.
void resetFlowSeams();

}  // namespace ivn
