// The launcher interface as the core sees it: the per-frame steps and the
// setters through which the core tells the player what is going on. The
// document interface plugs in with setLauncherUi; until then a RecordingUi
// stands in, so a run without it still keeps (and tests can read) what the
// player would have been shown.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "launcher/feed/news_content.h"

namespace ivn {

// Play-button states of uiSetPlayButton.
enum PlayButtonState : int { PlayReady = 0, PlayUpdate = 1, PlayBusy = 2, PlayError = 3, PlayOffline = 4 };

class LauncherUi {
 public:
  virtual ~LauncherUi() = default;
  virtual bool init() { return false; }
  virtual void tick() {}
  virtual void update() {}
  virtual void render() {}
  // Whether anything shown changed since the last check; the frame draws when it did.
  virtual bool changed() { return true; }
  virtual void shut() {}
  virtual bool dismissTop() { return false; }
  virtual void setPlayButton(int /*state*/, const std::string& /*label*/, const std::string& /*subText*/) {}
  virtual void setPlaySub(const std::string& /*text*/) {}
  virtual void setDefaultPlaySub(const std::string& /*text*/) {}
  virtual void setStatus(const char* /*text*/, bool /*isError*/) {}
  virtual void setProgress(const char* /*text*/, float /*fraction*/) {}
  virtual void setStatusPip(int /*kind*/, const std::string& /*label*/) {}
  virtual void setAccount(const std::string& /*name*/, bool /*signedIn*/) {}
  virtual void setRemember(bool /*on*/) {}
  virtual void openMenu(const std::string& /*name*/) {}
  virtual void buildLanguageMenu(const std::vector<std::pair<std::string, std::string>>& /*languages*/,
                                 const std::string& /*current*/) {}
  virtual void setNotice(const std::string& /*level*/, const std::string& /*text*/) {}
  virtual void setNews(const NewsContent& /*news*/) {}
  virtual void setNewsEmptyText(const std::string& /*text*/) {}
  virtual void setOfflineModes(bool /*realmUnavailable*/) {}
  virtual void showSplash(const std::string& /*path*/) {}  // empty: the shipped art
  virtual void showWindowButtons(bool /*borderless*/) {}
  virtual bool hoverOnDragStrip() { return false; }
};

// Null puts the process-wide RecordingUi back.
void setLauncherUi(LauncherUi* ui);
LauncherUi& launcherUi();

bool uiInit();
void uiTick();
void uiUpdate();
void uiRender();
bool uiChanged();
void uiShut();
bool uiDismissTop();
void uiSetPlayButton(int state, const std::string& label, const std::string& subText);
void uiSetPlaySub(const std::string& text);
void uiSetDefaultPlaySub(const std::string& text);
void uiSetStatus(const char* text, bool isError);
void uiSetProgress(const char* text, float fraction);
void uiSetStatusPip(int kind, const std::string& label);
void uiSetAccount(const std::string& name, bool signedIn);
void uiSetRemember(bool on);
void uiOpenMenu(const std::string& name);
void uiBuildLanguageMenu(const std::vector<std::pair<std::string, std::string>>& languages, const std::string& current);
void uiSetNotice(const std::string& level, const std::string& text);
void uiSetNews(const NewsContent& news);
void uiSetNewsEmptyText(const std::string& text);
void uiSetOfflineModes(bool realmUnavailable);
void uiShowSplash(const std::string& path);
void uiShowWindowButtons(bool borderless);
bool uiHoverOnDragStrip();

}  // namespace ivn
