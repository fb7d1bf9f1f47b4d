// The launcher page: one document (Bin/Data/RmlUi/launcher.rml) in the context
// "launcher", driven by the launcher core through setters and answering clicks
// through one listener. Missing elements are skipped silently by every
// operation; nothing here fails or logs except start-up. Main thread only.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "launcher/core/downloads_panel_model.h"
#include "launcher/feed/news_content.h"
#include "rml/element.h"
#include "rml/element_document.h"

namespace ivn::page {

// --- Start-up, frame and shutdown ---
bool uiInit();
void uiTick();
void uiUpdate();
void uiRender();
void uiShut();
// Whether the page looks different from the last time this was asked (after
// uiUpdate, before uiRender): an idle window draws nothing while it does not.
bool uiPageChanged();
Rml::Element* uiFind(const std::string& id);
Rml::ElementDocument* uiDocument();
bool uiLoadFontFace(const std::string& path, const std::string& family, int weight, bool fallback, int faceIndex,
                    bool quiet);
void uiSetWordmark(const std::string& value);
void wordBreakAdapter(const char* first, const char* last, std::vector<int32_t>& offsets);
// True when IVN_LAUNCHER_UI_TRACE exists, whatever its value.
bool uiTraceEnv();

// --- Setters ---
void uiSetText(const std::string& id, const std::string& text);
std::string uiEscapeRml(const std::string& text);
std::string uiTruncate(const std::string& text, int count);
void uiSetPlayButton(int state, const std::string& label, const std::string& subText);
void uiSetPlaySub(const std::string& subText);
void uiSetDefaultPlaySub(const std::string& text);
void uiSetOfflineModes(bool offered);
void uiUpdateModeButtons();
void uiSetStatus(const char* text, bool isError);
void uiSetProgress(const char* text, float fraction);
void uiSetStatusPip(int state, const std::string& label);
void uiSetNotice(const std::string& level, const std::string& text);
void uiSetAccount(const std::string& name, bool signedIn);
void uiSetRemember(bool checked);
void uiShowWindowButtons(bool show);
bool uiHoverOnDragStrip();
void uiShowSplash(const std::string& path);
void uiSplashStep();  // the cross-fade's timing, once per tick
void uiSetDecoratorImage(const std::string& id, const std::string& path);

// --- News panel ---
void uiSetNews(const NewsContent& content);
void uiBuildNewsList();
void uiSetNewsEmptyText(const std::string& text);
void uiSelectNewsTab(const std::string& kind);
bool uiActiveTabBox(float& left, float& width);
void uiPlaceTabUnderline(float left, float width);
void uiUnderlineStep();  // once per frame, from uiUpdate
const std::vector<std::string>& uiNewsRowLinks();
const std::string& uiNewsBannerLink();
const std::string& uiNewsMoreLink();
void uiSetNewsMoreLinkDefault(const std::string& link);  // when no link is stored
const std::string& uiSelectedNewsKind();
std::string uiNewsDateText(const std::string& date);

// --- Menus and the Downloads panel ---
bool uiIsMenuOpen(const std::string& menuId);
void uiSetMenuOpen(const std::string& buttonId, const std::string& menuId, bool open);
void uiCloseMenus();
void uiOpenMenu(const std::string& name);
void uiBuildLanguageMenu(const std::vector<std::pair<std::string, std::string>>& languages, const std::string& current);
void uiBuildDownloads(const DownloadsPanelModel& view);
void uiCloseDownloads();
bool uiDismissTop();

// --- Click listener ---
// The one listener every clickable element of the page is registered with.
Rml::EventListener& uiListener();
// Registers the listener for clicks on every child of the element (with the class, when given).
void uiListenOnChildren(Rml::Element* parent, const char* requiredClass = nullptr);

}  // namespace ivn::page
