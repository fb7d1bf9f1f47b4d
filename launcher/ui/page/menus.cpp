// The three drop-down menus, the settings menu's language list, the Downloads
// panel built from the core's model, and the back action of Esc and the pad.
#include "launcher/core/downloads_panel.h"
#include "launcher/ui/page/launcher_page.h"
#include "launcher/ui/page/page_state.h"

namespace ivn::page {
namespace {

// Each builder turns model data into one RML string, replaces a container's children with it and
// registers the shared click listener on the new ones; what a click means travels in attributes
// such as data-action, data-tier and data-lang. A menu is open when it lacks the class hidden, so
// the elements themselves hold that state and no flag mirrors it. Opening a menu first closes the
// three in the table. The back action peels one layer per call: the account or gear menu, then the
// language list, then the Downloads overlay.
struct MenuPair {
  const char* button;
  const char* menu;
};
constexpr MenuPair Menus[] = {{"account", "account-menu"}, {"gear", "gear-menu"}, {"dl-lang", "dl-lang-menu"}};

// The settings menu asks for ids and the Downloads list does not: both can hold the same codes,
// and an id such as lang-de has to name a single element.
std::string LanguageEntry(const std::string& code, const std::string& name, bool current, bool withId) {
  const std::string c = uiEscapeRml(code);
  std::string rml = "<div";
  if (withId) rml += " id=\"lang-" + c + "\"";
  rml += std::string(" class=\"menu-item lang") + (current ? " current" : "") + "\" data-action=\"lang:" + c + "\">";
  rml += uiEscapeRml(name) + (current ? " \xE2\x9C\x93" : "") + "</div>";
  return rml;
}

std::string Span(const char* cls, const std::string& text) {
  return std::string("<span class=\"") + cls + "\">" + uiEscapeRml(text) + "</span>";
}

// Badge, description and reason get no span when empty. A disabled tier differs only by its class;
// it keeps data-tier and still receives the listener.
std::string TierRow(const DownloadsTierRow& t) {
  const std::string id = uiEscapeRml(t.key);
  std::string rml = "<div id=\"dl-tier-" + id + "\" class=\"dl-tier" + (t.selected ? " selected" : "") +
                    (t.enabled ? "" : " disabled") + "\" data-tier=\"" + id + "\"><span class=\"radio\"></span>" +
                    Span("name", t.label);
  if (!t.badge.empty()) rml += Span("badge", t.badge);
  rml += Span("sizes", t.sizes);
  if (!t.description.empty()) rml += Span("desc", t.description);
  if (!t.reason.empty()) rml += Span("reason", t.reason);
  return rml + "</div>";
}

std::string VoiceRow(const DownloadsVoiceRow& v) {
  const std::string code = uiEscapeRml(v.code);
  return "<div id=\"dl-voice-" + code + "\" class=\"dl-voice" + (v.checked ? " checked" : "") +
         (v.locked ? " locked" : "") + "\" data-lang=\"" + code + "\"><span class=\"box\"></span>" +
         Span("name", v.name) + Span("size", v.size) + "</div>";
}

// Replacing the inner RML destroys the old children along with their listeners, so the new
// children must be registered after each fill, never before it.
void Fill(const char* id, const std::string& rml) {
  Rml::Element* e = uiFind(id);
  if (!e) return;
  e->SetInnerRML(rml);
  uiListenOnChildren(e);
}

}  // namespace

// A menu missing from the document counts as closed.
bool uiIsMenuOpen(const std::string& menuId) {
  Rml::Element* menu = uiFind(menuId);
  return menu && !menu->IsClassSet("hidden");
}

void uiSetMenuOpen(const std::string& buttonId, const std::string& menuId, bool open) {
  if (Rml::Element* menu = uiFind(menuId)) menu->SetClass("hidden", !open);
  if (Rml::Element* button = uiFind(buttonId)) button->SetClass("open", open);
}

void uiCloseMenus() {
  for (const MenuPair& m : Menus) uiSetMenuOpen(m.button, m.menu, false);
}

// A name other than account or gear just closes whatever is open; the Downloads language list is
// not opened from here.
void uiOpenMenu(const std::string& name) {
  uiCloseMenus();
  if (name == "account") uiSetMenuOpen("account", "account-menu", true);
  if (name == "gear") uiSetMenuOpen("gear", "gear-menu", true);
}

void uiBuildLanguageMenu(const std::vector<std::pair<std::string, std::string>>& languages,
                         const std::string& current) {
  std::string rml;
  for (const auto& [code, name] : languages) rml += LanguageEntry(code, name, code == current, true);
  Fill("gear-languages", rml);
}

// Can run again while the panel is shown: each part is rebuilt from the model, and without the
// overlay element nothing is touched.
void uiBuildDownloads(const DownloadsPanelModel& view) {
  Rml::Element* overlay = uiFind("dl-overlay");
  if (!overlay) return;
  uiSetText("dl-title", view.title);
  uiSetText("dl-free", view.freeText);
  if (Rml::Element* e = uiFind("dl-lang")) e->SetClass("hidden", !view.showLanguage);
  uiSetText("dl-lang-label", view.languageLabel);

  std::string languages;
  for (const auto& [code, name] : view.languages)
    languages += LanguageEntry(code, name, code == view.currentLanguage, false);
  Fill("dl-lang-menu", languages);
  std::string tiers;
  for (const DownloadsTierRow& t : view.tiers) tiers += TierRow(t);
  Fill("dl-tiers", tiers);

  if (Rml::Element* warn = uiFind("dl-warn")) {
    // The text alone decides visibility and warningClass only the look, so a warning with some
    // other class is shown plain.
    warn->SetClass("hidden", view.warning.empty());
    warn->SetClass("warn", view.warningClass == "warn");
    warn->SetClass("error", view.warningClass == "error");
    warn->SetInnerRML(uiEscapeRml(view.warning));
  }
  uiSetText("dl-voices-head", view.voices.empty() ? std::string() : view.voicesHeading);
  std::string voices;
  for (const DownloadsVoiceRow& v : view.voices) voices += VoiceRow(v);
  Fill("dl-voices", voices);

  uiSetText("dl-note", view.note);
  uiSetText("dl-apply", view.applyLabel);
  uiSetText("dl-cancel", view.cancelLabel);
  if (Rml::Element* e = uiFind("dl-apply")) e->SetClass("disabled", !view.applyEnabled);
  if (Rml::Element* e = uiFind("dl-cancel")) e->SetClass("hidden", !view.cancelVisible);
  // A rebuild also closes the language list here, for instance after a language was picked from
  // it. The overlay is revealed last, once its contents are in place.
  uiCloseMenus();
  overlay->SetClass("hidden", false);
}

// Only hides the overlay; its contents stay until the next build. The language list is closed as
// well, or uiDismissTop would later find it open under a hidden panel and spend a back action on
// it.
void uiCloseDownloads() {
  if (Rml::Element* overlay = uiFind("dl-overlay")) overlay->SetClass("hidden", true);
  uiSetMenuOpen("dl-lang", "dl-lang-menu", false);
}

bool uiDismissTop() {
  if (uiIsMenuOpen("account-menu") || uiIsMenuOpen("gear-menu")) {
    uiCloseMenus();
    return true;
  }
  // Has to be read before uiCloseMenus, which closes that list too and would make the answer
  // false.
  const bool languagesOpen = uiIsMenuOpen("dl-lang-menu");
  uiCloseMenus();
  if (languagesOpen) return true;
  Rml::Element* overlay = uiFind("dl-overlay");
  if (!overlay || overlay->IsClassSet("hidden")) return false;
  // Cancelling goes through the core instead of hiding the overlay here. The back action counts as
  // used whatever the core then does.
  downloadsAction("cancel");
  return true;
}

}  // namespace ivn::page
