// RecordingUi: a LauncherUi without documents that keeps the last value of
// every setter and a journal of the calls, e.g. "status(text,error=1)". It is
// the interface of a run without the document interface, and the observer
// tests read. init() succeeds (it has nothing to load) unless a test says no.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "launcher/core/launcher_ui.h"

namespace ivn {

class RecordingUi : public LauncherUi {
 public:
  bool init() override;
  void tick() override { ++ticks; }
  void update() override { ++updates; }
  void render() override { ++renders; }
  void shut() override;
  bool dismissTop() override;
  void setPlayButton(int state, const std::string& label, const std::string& subText) override;
  void setPlaySub(const std::string& text) override;
  void setDefaultPlaySub(const std::string& text) override;
  void setStatus(const char* text, bool isError) override;
  void setProgress(const char* text, float fraction) override;
  void setStatusPip(int kind, const std::string& label) override;
  void setAccount(const std::string& name, bool signedIn) override;
  void setRemember(bool on) override;
  void openMenu(const std::string& name) override;
  void buildLanguageMenu(const std::vector<std::pair<std::string, std::string>>& languages,
                         const std::string& current) override;
  void setNotice(const std::string& level, const std::string& text) override;
  void setNews(const NewsContent& content) override;
  void setNewsEmptyText(const std::string& text) override;
  void setOfflineModes(bool realmUnavailable) override;
  void showSplash(const std::string& path) override;
  void showWindowButtons(bool borderless) override;
  bool hoverOnDragStrip() override { return pointerOnDragStrip; }

  // --- What the player would see ---
  int playState = -1;
  std::string playLabel, playSub, defaultPlaySub;
  std::string status;
  bool statusIsError = false;
  float progress = -1;
  int pipKind = -1;
  std::string pipLabel;
  std::string accountName;
  bool signedIn = false;
  int remember = -1;  // -1 never set
  std::string openMenuName;
  std::vector<std::pair<std::string, std::string>> languageMenu;
  std::string languageMenuCurrent;
  std::string noticeLevel, noticeText;
  NewsContent news;  // the banner picture's path is news.bannerImage
  int newsShown = 0;
  std::string newsEmptyText;
  int offlineModes = -1;  // -1 never set, else the realm-unavailable flag
  std::string splashPath;  // empty: the shipped art
  int splashShown = 0;
  int windowButtons = -1;  // -1 never set, else the borderless flag
  bool initialised = false, wasShut = false;
  int ticks = 0, updates = 0, renders = 0;
  std::vector<std::string> journal;

  // --- What a test makes the interface answer ---
  bool menuOpen = false;  // dismissTop closes it and reports true once
  bool pointerOnDragStrip = false;
  bool initResult = true;
};

}  // namespace ivn
