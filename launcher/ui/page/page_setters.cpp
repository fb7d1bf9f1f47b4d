// The setters the launcher core drives the page with.
//   Texts: uiSetText (skips unchanged texts), uiEscapeRml, uiTruncate.
//   Play button and offline modes, status line and progress bar, realm pip,
//   notice banner, account, window buttons, drag-strip test, splash cross-fade.
#include <cmath>

#include "launcher/common/log_stamped.h"
#include "launcher/ui/page/launcher_page.h"
#include "launcher/ui/page/page_state.h"

namespace ivn::page {
namespace {

// Setters find their elements by id and change text, classes or properties, while state that
// outlives a call (text cache, busy flag, splash layers) sits in the page state. uiSetPlayButton
// and uiSetOfflineModes each store their part and let uiUpdateModeButtons combine them. The splash
// is a small state machine: uiShowSplash starts a fade, and uiSplashStep ends its phases and then
// starts the request that came in meanwhile.
constexpr int StatusLabelLength = 40, AccountNameLength = 32, NoticeLength = 160;
constexpr int ProgressWidthDp = 300;
constexpr double FadeSeconds = 0.5;

void SetClass(const char* id, const char* cls, bool on) {
  if (Rml::Element* e = uiFind(id)) e->SetClass(cls, on);
}

// Bypasses the text cache, so an id written here should not also go through uiSetText, which would
// compare against an outdated text.
void SetInner(const char* id, const std::string& text) {
  if (Rml::Element* e = uiFind(id)) e->SetInnerRML(uiEscapeRml(text));
}

bool SplashTrace() {
  static const bool on = uiTraceEnv();
  return on;
}
bool DragTrace() {
  static const bool on = uiTraceEnv();
  return on;
}

}  // namespace

// --- Texts ---

void uiSetText(const std::string& id, const std::string& text) {
  // The cache holds the unescaped text last set here. A missing element is not recorded, so the
  // same text is written once the element exists.
  PageState& p = Page();
  auto cached = p.textCache.find(id);
  if (cached != p.textCache.end() && cached->second == text) return;
  Rml::Element* e = uiFind(id);
  if (!e) return;
  e->SetInnerRML(uiEscapeRml(text));
  p.textCache[id] = text;
}

std::string uiEscapeRml(const std::string& text) { return Rml::EscapeRml(text); }

// Counts UTF-8 characters by skipping continuation bytes, so a cut never splits one. With count 3,
// "naïve" is cut at the v, byte 4, giving "naï" and an ellipsis. The ellipsis comes on top of the
// count, and a text of exactly that length is returned whole.
std::string uiTruncate(const std::string& text, int count) {
  int seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (++seen == count + 1) return text.substr(0, i) + "\xE2\x80\xA6";
  }
  return text;
}

// --- Play button and offline modes ---

void uiSetPlayButton(int state, const std::string& label, const std::string& subText) {
  PageState& p = Page();
  // Both flags must be stored before uiUpdateModeButtons reads them. The numbers match the class
  // table below: 2 is busy, 4 is offline.
  p.offlineShown = state == 4;
  p.busy = state == 2;
  uiUpdateModeButtons();
  if (Rml::Element* play = uiFind("btn-play")) {
    static const char* const Classes[5] = {"ready", "update", "busy", "error", "offline"};
    // Clears the other classes in the same pass; a state outside 0 to 4 leaves the button with
    // none of them.
    for (int i = 0; i < 5; ++i) play->SetClass(Classes[i], i == state);
    uiSetText("btn-play", label);
  }
  uiSetText("play-sub", subText.empty() ? p.defaultPlaySub : subText);
}

void uiSetPlaySub(const std::string& subText) { uiSetText("play-sub", subText.empty() ? Page().defaultPlaySub : subText); }

// Only stores the text; it appears the next time an empty sub text is set.
void uiSetDefaultPlaySub(const std::string& text) { Page().defaultPlaySub = text; }

void uiSetOfflineModes(bool offered) {
  if (Page().offlineModes == offered) return;
  Page().offlineModes = offered;
  uiUpdateModeButtons();
}

void uiUpdateModeButtons() {
  const PageState& p = Page();
  for (const char* id : {"btn-tutorial", "btn-arena", "btn-citybuild"}) {
    // Busy wins over both offline reasons, so a button is never beckoning and disabled at once.
    SetClass(id, "beckon", !p.busy && (p.offlineShown || p.offlineModes));
    SetClass(id, "disabled", p.busy);
  }
}

// --- Status line, progress, realm pip, notice, account ---

void uiSetStatus(const char* text, bool isError) {
  Rml::Element* status = uiFind("status");
  if (!status) return;
  uiSetText("status", text ? text : "");
  status->SetClass("error", isError);
}

void uiSetProgress(const char* text, float fraction) {
  if (!uiDocument()) return;
  // A negative fraction hides the bar and leaves the fill as it was. Otherwise 0.5 gives 150.5,
  // cut to 150dp, and anything above 1 stops at 300dp.
  SetClass("pbar", "hidden", fraction < 0);
  if (fraction >= 0) {
    // Clamped before the conversion, so an absurd fraction cannot overflow it.
    const float scaled = std::fmin(fraction * ProgressWidthDp + 0.5f, float(ProgressWidthDp));
    const int width = int(scaled);
    if (Rml::Element* fill = uiFind("pfill")) fill->SetProperty("width", std::to_string(width) + "dp");
  }
  // Null leaves the status line alone, while any text, even an empty one, replaces it and clears
  // its error look.
  if (text) uiSetStatus(text, false);
}

void uiSetStatusPip(int state, const std::string& label) {
  if (Rml::Element* pip = uiFind("status-pip")) {
    static const char* const Classes[4] = {"unknown", "open", "degraded", "offline"};
    for (int i = 0; i < 4; ++i) pip->SetClass(Classes[i], i == state);
  }
  SetInner("status-label", uiTruncate(label, StatusLabelLength));
}

void uiSetNotice(const std::string& level, const std::string& text) {
  Rml::Element* motd = uiFind("motd");
  if (!motd) return;
  // Level and text are both needed. An unknown level with a text is still shown, without a level
  // class.
  const bool shown = !level.empty() && !text.empty();
  motd->SetClass("info", shown && level == "info");
  motd->SetClass("maintenance", shown && level == "maintenance");
  motd->SetClass("offline", shown && level == "offline");
  motd->SetClass("hidden", !shown);
  SetInner("motd-text", uiTruncate(text, NoticeLength));
}

void uiSetAccount(const std::string& name, bool signedIn) {
  SetInner("account-name", uiTruncate(name, AccountNameLength));
  SetClass("account", "signed-in", signedIn);
}

void uiSetRemember(bool checked) { SetClass("remember", "checked", checked); }

void uiShowWindowButtons(bool show) {
  SetClass("win-min", "hidden", !show);
  SetClass("win-close", "hidden", !show);
}

bool uiHoverOnDragStrip() {
  PageState& p = Page();
  if (!p.context || !uiFind("topbar")) return false;
  Rml::Element* e = p.context->GetHoverElement();
  if (DragTrace()) {
    logStamped("[launcher-ui] drag-strip test: hover=" +
               (e ? e->GetTagName() + "#" + e->GetId() + "." + e->GetClassNames() : std::string("(none)")));
  }
  // Walks from the hovered element up to the root. The control classes are tested on the way, so a
  // button or menu inside the top bar answers false before the bar itself is reached.
  for (; e; e = e->GetParentNode()) {
    for (const char* control : {"chip", "menu", "menu-item", "winbtn"})
      if (e->IsClassSet(control)) return false;
    if (e->GetId() == "topbar") return true;
  }
  return false;
}

// --- Splash cross-fade between #art and #art2 ---

void uiShowSplash(const std::string& path) {
  PageState& p = Page();
  if (path == p.splashPath) return;
  if (p.fadePhase != 0) {
    // Layers are not touched in mid-fade. Only the latest request is kept; earlier waiting ones
    // are overwritten.
    p.pendingPath = path;
    p.pending = true;
    return;
  }
  // An empty path means the art from the style sheet, which #art shows again once its own
  // decorator is removed. If #art is in front that is all; otherwise it is the back layer and the
  // fade below brings it forward.
  if (path.empty()) {
    Rml::Element* art = uiFind("art");
    if (!art) return;
    art->RemoveProperty("decorator");
    p.splashPath.clear();
    if (p.frontLayer == 0) return;
  }
  Rml::Element* front = uiFind(p.frontLayer == 0 ? "art" : "art2");
  Rml::Element* back = uiFind(p.frontLayer == 0 ? "art2" : "art");
  if (!front || !back) return;
  if (!path.empty()) uiSetDecoratorImage(back->GetId(), path);
  back->SetClass("front", true);
  front->SetClass("front", false);
  back->SetClass("art-in", true);
  // Flipped as the fade starts, so from here on frontLayer names the incoming layer.
  p.frontLayer = 1 - p.frontLayer;
  p.splashPath = path;
  p.fadePhase = 1;
  p.phaseStart = PageNow();
  if (SplashTrace())
    logStamped("[launcher-ui] splash crossfade -> #" + back->GetId() + " " + (path.empty() ? "(shipped art)" : path));
}

void uiSplashStep() {
  PageState& p = Page();
  if (p.fadePhase == 0 || PageNow() - p.phaseStart < FadeSeconds) return;
  if (p.fadePhase == 1) {
    // As frontLayer has already been flipped, this picks the outgoing layer. Its class goes only
    // after the new picture has had its half second, and phase 2 then holds requests back for
    // another half.
    SetClass(p.frontLayer == 0 ? "art2" : "art", "art-in", false);
    p.fadePhase = 2;
    p.phaseStart = PageNow();
    return;
  }
  p.fadePhase = 0;
  if (!p.pending) return;
  // Phase and flag are cleared before the call, or uiShowSplash would merely queue the path again.
  p.pending = false;
  uiShowSplash(p.pendingPath);
}

void uiSetDecoratorImage(const std::string& id, const std::string& path) {
  Rml::Element* e = uiFind(id);
  if (!e || path.empty()) return;
  std::string escaped;
  for (char c : path) {
    // The path goes inside a quoted string, where a bare quote would end it and a backslash would
    // act as an escape, so C:\art is written C:\\art.
    if (c == '\\' || c == '"') escaped += '\\';
    escaped += c;
  }
  // A single leading slash would read as a path inside the document's folder.
  if (escaped.size() >= 2 && escaped[0] == '/' && escaped[1] != '/') escaped.insert(0, "/");
  e->SetProperty("decorator", "image(\"" + escaped + "\" cover)");
}

}  // namespace ivn::page
