// The click listener: one object for every clickable element of the page,
// deciding by the id, classes and data attributes of the element whose
// listener runs which action of the launcher core or of the page is meant.
#include "launcher/common/log_stamped.h"
#include "launcher/core/downloads_panel.h"
#include "launcher/core/player_actions.h"
#include "launcher/ui/page/launcher_page.h"
#include "rml/event.h"
#include "rml/event_listener.h"

namespace ivn::page {
namespace {

// The environment is asked once, on the first click; the static keeps that answer, so changing the
// variable later has no effect.
bool ClickTrace() {
  static const bool on = uiTraceEnv();
  return on;
}

void ToggleMenu(const char* button, const char* menu) {
  // Read before uiCloseMenus runs, because the decision rests on the state the click found: an
  // open menu ends up closed, a closed one opens.
  const bool open = uiIsMenuOpen(menu);
  uiCloseMenus();
  uiSetMenuOpen(button, menu, !open);
}

void OpenIfSet(const std::string& link) {
  if (!link.empty()) openLink(link);
}

// A click that reached the document: it closes the menus unless it belongs to
// one of the menu buttons, whose own listener has already toggled its menu.
void BackgroundClick(Rml::Element* target) {
  // The walk starts at the innermost element hit, which may be a child of a button. A click on a
  // label inside #gear first opens the menu through the button's listener, then bubbles to the
  // document; finding #gear among the ancestors keeps it from being closed at once.
  for (Rml::Element* e = target; e; e = e->GetParentNode()) {
    const std::string& id = e->GetId();
    if (id == "account" || id == "gear" || id == "dl-lang") return;
  }
  uiCloseMenus();
}

// Stateless, so a single object can serve every element. One click may pass through here several
// times as it bubbles, each time with another current element.
class UiListener : public Rml::EventListener {
 public:
  void ProcessEvent(Rml::Event& event) override {
    Rml::Element* e = event.GetCurrentElement();
    if (!e) return;
    const std::string id = e->GetId();
    if (ClickTrace()) logStamped("[launcher-ui] click on #" + id + " class='" + e->GetClassNames() + "'");
    if (id == "btn-play") return playAction();
    if (id == "btn-tutorial") return playTutorial();
    if (id == "btn-arena") return playArena();
    if (id == "btn-citybuild") return playCityBuild();
    if (id == "remember") {
      // Stopped here, the click does not reach the document, so BackgroundClick does not run. The
      // test also stands ahead of the menu-item branch, which would close the menus.
      event.StopPropagation();
      return LauncherOnToggleRemember();
    }
    if (id == "account") return ToggleMenu("account", "account-menu");
    if (id == "gear") return ToggleMenu("gear", "gear-menu");
    if (id == "dl-lang") return ToggleMenu("dl-lang", "dl-lang-menu");
    if (id == "dl-apply") {
      // "disabled" is only a class here, so clicks still arrive and have to be dropped by hand.
      if (!e->IsClassSet("disabled")) downloadsAction("apply");
      return;
    }
    if (id == "dl-cancel") return downloadsAction("cancel");
    if (e->IsClassSet("dl-tier")) {
      const std::string tier = e->GetAttribute("data-tier", "");
      if (!tier.empty() && !e->IsClassSet("disabled")) downloadsAction("tier:" + tier);
      return;
    }
    if (e->IsClassSet("dl-voice")) {
      const std::string code = e->GetAttribute("data-lang", "");
      if (!code.empty() && !e->IsClassSet("locked")) downloadsAction("voice:" + code);
      return;
    }
    if (id == "win-min") return menuAction("minimize");
    if (id == "win-close") return menuAction("close");
    if (e->IsClassSet("menu-item")) {
      event.StopPropagation();
      uiCloseMenus();
      const std::string action = e->GetAttribute("data-action", "");
      if (!action.empty()) menuAction(action);
      return;
    }
    if (e->IsClassSet("legal-link")) {
      const std::string action = e->GetAttribute("data-action", "");
      if (!action.empty()) menuAction(action);
      return;
    }
    if (e->IsClassSet("tab")) {
      const std::string kind = e->GetAttribute("data-kind", "");
      if (!kind.empty()) uiSelectNewsTab(kind);
      return;
    }
    if (e->IsClassSet("news-row")) {
      // A missing attribute gives -1 and does nothing; so does an index past the stored links,
      // such as 3 when there are three.
      const int i = e->GetAttribute<int>("data-idx", -1);
      const std::vector<std::string>& links = uiNewsRowLinks();
      if (i >= 0 && size_t(i) < links.size()) OpenIfSet(links[size_t(i)]);
      return;
    }
    if (id == "news-banner") return OpenIfSet(uiNewsBannerLink());
    if (id == "news-more") return OpenIfSet(uiNewsMoreLink());
    // Only the document's own pass gets this far. It hands on the target, since the current
    // element is just the document itself.
    if (e == uiDocument()) BackgroundClick(event.GetTargetElement());
  }
};

}  // namespace

Rml::EventListener& uiListener() {
  // Elements keep only a pointer to the listener, so it has to outlive them; a function static
  // lasts until the program exits.
  static UiListener listener;
  return listener;
}

void uiListenOnChildren(Rml::Element* parent, const char* requiredClass) {
  // A null parent is accepted, so a failed uiFind can be passed straight in. Only direct children
  // present now are covered; those added later need another call.
  if (!parent) return;
  for (int i = 0; i < parent->GetNumChildren(); ++i) {
    Rml::Element* child = parent->GetChild(i);
    if (!requiredClass || child->IsClassSet(requiredClass)) child->AddEventListener("click", &uiListener());
  }
}

}  // namespace ivn::page
