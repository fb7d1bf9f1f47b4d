// The launcher's state machine: the one state integer (main thread only), the
// restart phase shared with the restart job and Shut, the three one-shot job
// holders, and the frame update that moves between the states.
#pragma once
#include <atomic>
#include <string>

#include "launcher/core/job_results.h"
#include "launcher/core/one_shot_job.h"

namespace ivn {

enum LauncherState : int {
  Idle = 0,
  AwaitingBrowser = 1,
  CodeSignIn = 2,
  Stopped = 3,
  RefreshSignIn = 4,
  Patching = 5,
  Preflight = 6,
  Launching = 7,
};

// restartPhase values.
enum RestartPhase : int { RestartNone = 0, RestartRequested = 1, RestartCommitted = 2, RestartQuitting = 3 };

// launchKind values.
enum LaunchKind : int { LaunchClient = 0, LaunchOffline = 1, LaunchRelaunch = 2, LaunchLanguageRestart = 3 };

extern int launcherState;
extern std::atomic<int> restartPhase;
extern int launchKind;
extern int stateBeforeRestart;
extern bool autoPlayDone, autoTutorialDone;
extern std::string authorizationCode;
extern std::string loginToken, loginHost, loginGatewayId;
extern RealmStatus lastRealmStatus;

extern OneShotJob<PreflightResult> preflightJob;
extern OneShotJob<SignInResult> signInJob;
extern OneShotJob<LaunchResult> launchJob;

// One frame; false ends the program.
bool Update();

void startSignIn(bool refresh);
void applyPreflightVerdict(const PreflightResult& result);
void showError(const std::string& text);  // already translated; enters Stopped

// The account name for a signed-in e-mail: its local part, the whole text
// without "@", or the signed-in text when empty.
std::string accountNameFor(const std::string& email);

}  // namespace ivn
