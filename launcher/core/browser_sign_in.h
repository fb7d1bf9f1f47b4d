// The launcher's side of the browser sign-in and the web services as the
// core's registry sees them: the process-wide loopback listener, the secrets
// of the current browser sign-in (replaced by each new one), opening the
// authorisation page and answering the browser's requests every frame.
// Main thread only, apart from the job bodies.
#pragma once
#include <string>

#include "launcher/core/launcher_services.h"

namespace ivn {

// Fresh verifier, state and nonce; opens the listener and the browser and
// enters AwaitingBrowser. On failure shows "launcher.error.no_port".
void startBrowserSignIn();
// Answers every complete request; the code of the first good callback, else empty.
std::string pollBrowserCallback(double nowSeconds);
void closeBrowserListener();
// The port and verifier of the last browser sign-in; they outlive the listener
// so that the code sign-in repeats the exact redirect URI.
int browserCallbackPort();
std::string browserCodeVerifier();
// The listener's own port (0 when closed), for tests.
int browserListenerPort();

// url with its "state" value replaced by "(hidden)": how every log line shows
// an authorisation URL, since the state guards the callback until it is used.
std::string withHiddenState(const std::string& url);

// The pre-flight, the sign-in and the loopback listener. The feed's members
// keep their defaults here.
class SignInWebServices : public WebServices {
 public:
  PreflightResult runPreflight(const std::atomic<bool>& cancel) override;
  SignInResult runSignIn(const SignInRequest& request, const std::atomic<bool>& cancel) override;
  void startBrowserSignIn() override;
  std::string pollCallback(double nowSeconds) override;
  void closeLoopbackListener() override;
  int listenerPort() const override;
  std::string codeVerifier() const override;
};

}  // namespace ivn
