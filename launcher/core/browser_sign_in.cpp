/*
 * Runs the browser half of the sign-in around one process-wide flow. startBrowserSignIn makes the
 * secrets, opens the listener and sends the browser off; pollBrowserCallback then has the arriving
 * requests answered, handing on the stored state. The port and verifier stay readable after the
 * listener closes, for the code sign-in that follows. SignInWebServices passes the registry's
 * calls on to these functions.
 */
#include "launcher/core/browser_sign_in.h"

#include "launcher/common/log_stamped.h"
#include "launcher/core/launcher_state.h"
#include "launcher/core/launcher_ui.h"
#include "launcher/core/player_actions.h"
#include "launcher/core/stored_sign_in.h"
#include "launcher/i18n/i18n.h"
#include "launcher/web/loopback_listener.h"
#include "launcher/web/pkce.h"
#include "launcher/web/realm_status.h"
#include "launcher/web/service_origins.h"
#include "launcher/web/sign_in_job.h"

namespace ivn {

namespace {

struct BrowserSignIn {
  LoopbackListener listener;
  PkceSecrets secrets;
  int callbackPort = 0;
};

BrowserSignIn& current() {
  static BrowserSignIn flow;
  return flow;
}

}  // namespace

// "...&state=abc&nonce=x" becomes "...&state=(hidden)&nonce=x"; a state that ends the URL is
// replaced up to the end. A URL without "&state=" comes back whole.
std::string withHiddenState(const std::string& url) {
  const size_t at = url.find("&state=");
  if (at == std::string::npos) return url;
  const size_t from = at + 7;
  const size_t end = url.find('&', from);
  return url.substr(0, from) + "(hidden)" + (end == std::string::npos ? std::string() : url.substr(end));
}

void startBrowserSignIn() {
  BrowserSignIn& flow = current();
  flow.secrets = makePkceSecrets();
  if (!flow.secrets.ok()) {
    // Predictable secrets would let another local program finish the sign-in.
    logStamped(std::string("[launcher] sign-in: the system's random source could not be read"));
    // A listener left from an earlier attempt is closed too, since the new secrets have already
    // replaced the ones it served.
    closeLoopbackListener(flow.listener);
    showError(i18n::Tr("launcher.error.no_port"));
    return;
  }
  if (!openLoopbackListener(flow.listener)) {
    flow.secrets = PkceSecrets();
    showError(i18n::Tr("launcher.error.no_port"));
    return;
  }
  flow.callbackPort = flow.listener.port;
  const std::string url = authorizationUrl(authServerOrigin(), flow.callbackPort, flow.secrets);
  logStamped("[launcher] opening browser: " + withHiddenState(url));
  openExternal(url);
  uiSetPlayButton(PlayBusy, i18n::Tr("launcher.play.signing_in"), std::string());
  uiSetStatus(i18n::Tr("launcher.status.opening_browser").c_str(), false);
  launcherState = AwaitingBrowser;
}

std::string pollBrowserCallback(double nowSeconds) {
  BrowserSignIn& flow = current();
  std::vector<LoopbackRequest> requests = pollLoopbackListener(flow.listener, nowSeconds);
  if (requests.empty()) return std::string();
  return answerCallbackRequests(requests, flow.secrets.state, i18n::Tr("launcher.sso_page"));
}

void closeBrowserListener() { closeLoopbackListener(current().listener); }
int browserCallbackPort() { return current().callbackPort; }
std::string browserCodeVerifier() { return current().secrets.verifier; }
int browserListenerPort() { return current().listener.port; }

// --- The registry's view ---
PreflightResult SignInWebServices::runPreflight(const std::atomic<bool>& cancel) { return ivn::runPreflight(cancel); }

SignInResult SignInWebServices::runSignIn(const SignInRequest& request, const std::atomic<bool>& cancel) {
  // The sign-in gets the storing step as a callback, so it needs to know nothing of where the
  // refresh token goes.
  return ivn::runSignIn(request, cancel, [](const std::string& token) { postStoreRefreshToken(token); });
}

// The ivn:: is needed: inside the class the bare name finds this member, which would call itself
// without end.
void SignInWebServices::startBrowserSignIn() { ivn::startBrowserSignIn(); }
std::string SignInWebServices::pollCallback(double nowSeconds) { return pollBrowserCallback(nowSeconds); }
void SignInWebServices::closeLoopbackListener() { closeBrowserListener(); }
// The stored callback port, not the listener's own, so the value holds after the listener closes.
int SignInWebServices::listenerPort() const { return browserCallbackPort(); }
std::string SignInWebServices::codeVerifier() const { return browserCodeVerifier(); }

}  // namespace ivn
