// The player's actions: Play, the three offline modes, the stay-signed-in
// switch, links, the menu's commands and forgetting the stored sign-in, with
// the states each acts in. Main thread only; anything slow goes to a worker,
// a one-shot job or the settings writer. Also the realm-closed display and
// the start of the realm-status pre-flight, which Play leads to.
#pragma once
#include <string>

#include "launcher/core/launcher_services.h"
#include "launcher/web/service_origins.h"

namespace ivn {

void playAction();
void playTutorial();
void playArena();
void playCityBuild();
void LauncherOnToggleRemember();
void openLink(const std::string& url);
void openExternal(const std::string& urlOrPath);
void menuAction(const std::string& action);
void forgetMe();
void changeLanguage(const std::string& code);
std::string websitePageUrl(const std::string& code, const std::string& path);
std::string installFolderPath();
void startPreflight();
void showRealmClosed();

// For tests: read "IVN_LAUNCHER_NO_BROWSER" again at the next openExternal.
void resetOpenExternalSwitch();

// The actions as the core's service registry sees them; the launch calls of
// the interface (client and offline starts) belong to the client start.
class PlayerActionService : public PlayActions {
 public:
  void openDownloadsPanel() override;
  void startPreflight() override;
  void playTutorial() override;
  void playCityBuild() override;
  void setOfflineMode(const std::string& mode) override;
  void setOfflineRequested() override;
  void showRealmClosed() override;
  std::string installFolderPath() override;
};

}  // namespace ivn
