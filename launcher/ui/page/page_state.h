// The launcher page's module state: one instance, main thread only.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "launcher/feed/news_content.h"
#include "rml/context.h"
#include "rml/element_document.h"

namespace ivn::page {

struct PageState {
  Rml::Context* context = nullptr;
  Rml::ElementDocument* document = nullptr;
  int appliedWidth = 0, appliedHeight = 0;

  // Test automation.
  std::vector<std::string> demoClicks;
  int frame = -1;
  int firstFrame = 20;
  int step = 8;

  // Setters.
  std::string defaultPlaySub;
  std::map<std::string, std::string> textCache;  // id -> the text last set, unescaped
  bool offlineModes = false, offlineShown = false, busy = false;

  // Splash cross-fade.
  std::string splashPath, pendingPath;
  bool pending = false;
  int fadePhase = 0;  // 0 idle, 1 fading, 2 settling
  int frontLayer = 0;  // 0 #art, 1 #art2
  double phaseStart = 0;

  // News panel.
  std::string bannerTitle, bannerSummary, bannerImage, bannerLink, moreLink;
  std::vector<NewsPost> posts;
  std::vector<std::string> rowLinks;
  std::string selectedKind = "news";
  std::string emptyText;
  bool underlinePlaced = false, underlineAnimating = false;
  float fromLeft = 0, fromWidth = 0, toLeft = 0, toWidth = 0;
  double underlineStart = 0;
};

PageState& Page();
// Start-up's font table, and the test automation's step of a tick.
void uiLoadFonts(const std::string& languageCode);
void uiDemoStep();
// Seconds of the engine's application time.
double PageNow();

}  // namespace ivn::page
