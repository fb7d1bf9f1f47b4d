/*
 * Connects the feed and the core in both directions. What the feed needs, such as texts, the data
 * root and interface updates, goes through CoreFeedHost; what the core asks of the feed goes
 * through FeedWebServices or the flow seams. Both adapters only convert and forward, and hold no
 * state of their own.
 */
#include "launcher/core/feed_services.h"

#include "launcher/core/browser_sign_in.h"
#include "launcher/core/flow_seams.h"
#include "launcher/core/launcher_ui.h"
#include "launcher/core/settings_writer.h"
#include "launcher/feed/feed.h"
#include "launcher/feed/feed_host.h"
#include "launcher/feed/link_rules.h"
#include "launcher/i18n/i18n.h"

namespace ivn {

namespace {

// Budget of the feed's part of Shut: two downloads of 250 ms each, then a
// little more for the threads that destroy them.
constexpr std::chrono::milliseconds FeedQuitBudget{750};

class CoreFeedHost : public FeedHost {
 public:
  std::string tr(const char* key) override { return i18n::Tr(key); }
  std::string format(const char* key, const std::vector<FeedArg>& args) override {
    i18n::Message message(key);
    for (const FeedArg& a : args) {
      // The message takes integers and texts through separate calls, so the flag decides which
      // member of the argument is read.
      if (a.isInteger)
        message.integer(a.name, a.integer);
      else
        message.text(a.name, a.text);
    }
    return i18n::Format(message);
  }
  std::string formatDate(const char* patternKey, const FeedDate& d) override {
    return i18n::FormatDate({d.year, d.month, d.day, d.weekday, d.hour, d.minute, d.second}, patternKey);
  }
  FeedLanguage language() override {
    const i18n::Language& current = i18n::Current();
    return {current.code, current.pseudo};
  }
  std::string dataRoot() override { return launcherDataRoot(); }
  void setNews(const NewsContent& news) override { uiSetNews(news); }
  void setNotice(const std::string& level, const std::string& text) override { uiSetNotice(level, text); }
  void setStatusPip(int kind, const std::string& label) override { uiSetStatusPip(kind, label); }
  void setNewsEmptyText(const std::string& text) override { uiSetNewsEmptyText(text); }
  void setOfflineModes(bool realmUnavailable) override { uiSetOfflineModes(realmUnavailable); }
  void showSplash(const std::string& path) override { uiShowSplash(path); }
};

// Derives from SignInWebServices so that the sign-in members survive when this object takes over
// services.web. The ivn:: prefix in the bodies is needed: without it each method would find its
// own name first and call itself.
class FeedWebServices : public SignInWebServices {
 public:
  void feedStart() override { ivn::feedStart(); }
  void pollFeedDownloads() override { ivn::pollFeedDownloads(); }
  void stopFeedPolling() override { ivn::stopFeedPolling(); }
  bool cancelFeedDownloads() override {
    // The budget becomes a fixed deadline at the moment of the call, on a clock that changes of
    // the system time do not move.
    return ivn::cancelFeedDownloads(std::chrono::steady_clock::now() + FeedQuitBudget);
  }
  void feedApplyRealmStatus(int playable, const RealmStatus& status) override {
    ivn::feedApplyRealmStatus(playable, status);
  }
};

}  // namespace

// The host and the seams take effect at once, while services.web counts only after the caller
// passes services to setServices. The objects are static because their addresses are kept after
// this function returns.
void addFeedServices(Services& services) {
  static CoreFeedHost host;
  static FeedWebServices web;
  setFeedHost(&host);
  services.web = &web;
  FlowSeams& seams = flowSeams();
  seams.isAllowedLinkUrl = [](const std::string& url) { return isAllowedLinkUrl(url); };
  seams.feedLink = [](const std::string& name) { return feedLink(name.c_str()); };
  seams.feedRealmText = [](const RealmStatus& realm) { return feedRealmText(realm); };
}

}  // namespace ivn
