/*
 * Joins the launcher's free ui functions to whichever interface is installed, and supplies the
 * recording one. Each ui call fetches the current interface through launcherUi() and forwards its
 * arguments; setLauncherUi() chooses it, and with none installed a single shared RecordingUi
 * answers. The recorder stores the resulting value in its fields and appends a line to the
 * journal. The two can differ: where an empty sub text falls back to the default, the field holds
 * the default and the journal the empty argument.
 */
#include "launcher/core/recording_ui.h"

#include <cstdio>

namespace ivn {

// The journal gets "init" whether or not the test-chosen result is a success, and initialised
// follows that result.
bool RecordingUi::init() {
  journal.push_back("init");
  initialised = initResult;
  return initResult;
}

void RecordingUi::shut() {
  journal.push_back("shut");
  wasShut = true;
}

// A call with no menu open leaves no journal entry. Closing keeps openMenuName, so the last menu's
// name can still be read.
bool RecordingUi::dismissTop() {
  if (!menuOpen) return false;
  menuOpen = false;
  journal.push_back("dismissTop");
  return true;
}

void RecordingUi::setPlayButton(int state, const std::string& label, const std::string& subText) {
  playState = state;
  playLabel = label;
  // With a default of "v1", setPlayButton(2, "Play", "") stores "v1" here but journals
  // "play(2,Play,)".
  playSub = subText.empty() ? defaultPlaySub : subText;
  journal.push_back("play(" + std::to_string(state) + "," + label + "," + subText + ")");
}

void RecordingUi::setPlaySub(const std::string& text) {
  playSub = text.empty() ? defaultPlaySub : text;
  journal.push_back("playSub(" + text + ")");
}

// Changes only the default; a sub text already stored stays until setPlayButton or setPlaySub is
// next called with an empty text.
void RecordingUi::setDefaultPlaySub(const std::string& text) {
  defaultPlaySub = text;
  journal.push_back("defaultPlaySub(" + text + ")");
}

void RecordingUi::setStatus(const char* text, bool isError) {
  // A null text is stored as empty, since building a std::string from a null pointer is undefined.
  status = text ? text : "";
  statusIsError = isError;
  journal.push_back("status(" + status + ",error=" + (isError ? "1" : "0") + ")");
}

// A null text moves the bar and leaves the status line and its error flag alone. Any other text,
// even an empty one, replaces the status and clears the error flag. The fraction is stored
// unclamped.
void RecordingUi::setProgress(const char* text, float fraction) {
  progress = fraction;
  if (text) {
    status = text;
    statusIsError = false;
  }
  char f[32];
  // Three fixed decimals keep journal lines comparable: 0.5 with the text "Loading" gives
  // "progress(Loading,0.500)".
  std::snprintf(f, sizeof f, "%.3f", fraction);
  journal.push_back(std::string("progress(") + (text ? text : "") + "," + f + ")");
}

void RecordingUi::setStatusPip(int kind, const std::string& label) {
  pipKind = kind;
  pipLabel = label;
  journal.push_back("pip(" + std::to_string(kind) + "," + label + ")");
}

void RecordingUi::setAccount(const std::string& name, bool on) {
  accountName = name;
  signedIn = on;
  journal.push_back("account(" + name + "," + (on ? "1" : "0") + ")");
}

void RecordingUi::setRemember(bool on) {
  remember = on ? 1 : 0;
  // The explicit std::string is needed because two character pointers cannot be joined with +.
  journal.push_back(std::string("remember(") + (on ? "1" : "0") + ")");
}

// Sets menuOpen, so the next dismissTop() returns true.
void RecordingUi::openMenu(const std::string& name) {
  openMenuName = name;
  menuOpen = true;
  journal.push_back("menu(" + name + ")");
}

void RecordingUi::buildLanguageMenu(const std::vector<std::pair<std::string, std::string>>& languages,
                                    const std::string& current) {
  languageMenu = languages;
  languageMenuCurrent = current;
  // Journals the number of languages, not their names: three with "en" current gives
  // "languageMenu(3,en)".
  journal.push_back("languageMenu(" + std::to_string(languages.size()) + "," + current + ")");
}

void RecordingUi::setNotice(const std::string& level, const std::string& text) {
  noticeLevel = level;
  noticeText = text;
  journal.push_back("notice(" + level + "," + text + ")");
}

void RecordingUi::setNews(const NewsContent& content) {
  news = content;
  // Counts calls, so showing the same content twice can still be told from showing it once.
  ++newsShown;
  journal.push_back("news(" + content.bannerTitle + "," + std::to_string(content.posts.size()) + "," +
                    content.bannerImage + ")");
}

void RecordingUi::setNewsEmptyText(const std::string& text) {
  newsEmptyText = text;
  journal.push_back("newsEmptyText(" + text + ")");
}

void RecordingUi::setOfflineModes(bool realmUnavailable) {
  offlineModes = realmUnavailable ? 1 : 0;
  journal.push_back(std::string("offlineModes(") + (realmUnavailable ? "1" : "0") + ")");
}

void RecordingUi::showSplash(const std::string& path) {
  splashPath = path;
  ++splashShown;
  journal.push_back("splash(" + path + ")");
}

void RecordingUi::showWindowButtons(bool borderless) {
  windowButtons = borderless ? 1 : 0;
  journal.push_back(std::string("windowButtons(") + (borderless ? "1" : "0") + ")");
}

// --- The installed interface ---
namespace {
// Not owned: whoever installs an interface must keep it alive until another one or null is
// installed.
LauncherUi* installed = nullptr;

// Built on first use and kept for the rest of the process, so its journal survives while another
// interface is installed.
RecordingUi& fallback() {
  static RecordingUi ui;
  return ui;
}
}  // namespace

void setLauncherUi(LauncherUi* ui) { installed = ui; }
// Looked up on every call, so a newly installed interface receives the very next one, and null
// brings the shared recorder back.
LauncherUi& launcherUi() { return installed ? *installed : fallback(); }

bool uiInit() { return launcherUi().init(); }
void uiTick() { launcherUi().tick(); }
void uiUpdate() { launcherUi().update(); }
void uiRender() { launcherUi().render(); }
// RecordingUi does not override changed(), so without an installed interface the answer is
// LauncherUi's own.
bool uiChanged() { return launcherUi().changed(); }
void uiShut() { launcherUi().shut(); }
bool uiDismissTop() { return launcherUi().dismissTop(); }
void uiSetPlayButton(int state, const std::string& label, const std::string& subText) {
  launcherUi().setPlayButton(state, label, subText);
}
void uiSetPlaySub(const std::string& text) { launcherUi().setPlaySub(text); }
void uiSetDefaultPlaySub(const std::string& text) { launcherUi().setDefaultPlaySub(text); }
void uiSetStatus(const char* text, bool isError) { launcherUi().setStatus(text, isError); }
void uiSetProgress(const char* text, float fraction) { launcherUi().setProgress(text, fraction); }
void uiSetStatusPip(int kind, const std::string& label) { launcherUi().setStatusPip(kind, label); }
void uiSetAccount(const std::string& name, bool signedIn) { launcherUi().setAccount(name, signedIn); }
void uiSetRemember(bool on) { launcherUi().setRemember(on); }
void uiOpenMenu(const std::string& name) { launcherUi().openMenu(name); }
void uiBuildLanguageMenu(const std::vector<std::pair<std::string, std::string>>& languages, const std::string& current) {
  launcherUi().buildLanguageMenu(languages, current);
}
void uiSetNotice(const std::string& level, const std::string& text) { launcherUi().setNotice(level, text); }
void uiSetNews(const NewsContent& news) { launcherUi().setNews(news); }
void uiSetNewsEmptyText(const std::string& text) { launcherUi().setNewsEmptyText(text); }
void uiSetOfflineModes(bool realmUnavailable) { launcherUi().setOfflineModes(realmUnavailable); }
void uiShowSplash(const std::string& path) { launcherUi().showSplash(path); }
void uiShowWindowButtons(bool borderless) { launcherUi().showWindowButtons(borderless); }
bool uiHoverOnDragStrip() { return launcherUi().hoverOnDragStrip(); }

}  // namespace ivn
