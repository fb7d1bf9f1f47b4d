// Test automation: switches that click and hover the page without a user.
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/base/env.h"
#include "launcher/common/log_stamped.h"
#include "launcher/ui/page/launcher_page.h"
#include "launcher/ui/page/page_state.h"

namespace ivn::page {
namespace {

// Environment variables name the elements to hover and click, and uiDemoStep, called repeatedly,
// plays them by frame number. Its first call reads the click list and timing; the splash and
// hovers are read and applied on the first configured frame, and from then on one click is
// dispatched per step until the list runs out.
std::vector<std::string> IdList(const char* value) {
  std::vector<std::string> ids;
  std::string item;
  for (const char* c = value ? value : ""; ; ++c) {
    if (*c == ',' || *c == '\0') {
      if (!item.empty()) ids.push_back(item);
      item.clear();
      if (*c == '\0') break;
      continue;
    }
    if (*c != ' ') item += *c;
  }
  return ids;
}

// Takes a leading number, so "12x" gives 12; text without one or a value beyond a million either
// way gives the fallback.
int IntSetting(const char* name, int fallback) {
  const char* value = OV::EnvGet(name);
  if (!value || !*value) return fallback;
  char* end = nullptr;
  const long v = std::strtol(value, &end, 10);
  if (end == value || v < -1000000 || v > 1000000) return fallback;
  return int(v);
}

}  // namespace

void uiDemoStep() {
  PageState& p = Page();
  if (p.frame == -1) {
    p.frame = 0;
    p.demoClicks = IdList(OV::EnvGet("IVN_LAUNCHER_UI_DEMO_CLICK"));
    p.firstFrame = IntSetting("IVN_LAUNCHER_UI_DEMO_CLICK_FRAME", 20);
    p.step = IntSetting("IVN_LAUNCHER_UI_DEMO_CLICK_STEP", 8);
    // Keeps the step at 1 or more, as the modulo below would divide by zero otherwise.
    if (p.step < 2) p.step = 1;
  }
  if (!p.document) return;
  // Frames count only while a document exists, so the timing starts with the page.
  const int f = p.frame++;
  if (f == p.firstFrame) {
    const char* splash = OV::EnvGet("IVN_LAUNCHER_UI_DEMO_SPLASH");
    if (splash && *splash) uiShowSplash(splash);
    for (const std::string& id : IdList(OV::EnvGet("IVN_LAUNCHER_UI_DEMO_HOVER"))) {
      Rml::Element* e = uiFind(id);
      if (e) e->SetPseudoClass("hover", true);
      logStamped(std::string("[launcher-ui] demo hover: ") + (e ? "#" : "no element #") + id);
    }
  }
  // With the defaults 20 and 8, clicks fall on frames 20, 28, 36 and so on.
  if (p.demoClicks.empty() || f < p.firstFrame || (f - p.firstFrame) % p.step != 0) return;
  const size_t index = size_t((f - p.firstFrame) / p.step);
  if (index >= p.demoClicks.size()) return;
  const std::string& id = p.demoClicks[index];
  Rml::Element* e = id == "root" ? p.document : uiFind(id);
  if (!e) {
    logStamped("[launcher-ui] demo click: no element #" + id);
    return;
  }
  logStamped("[launcher-ui] demo click: #" + id + " (frame " + std::to_string(f) + ")");
  e->DispatchEvent("click", Rml::Dictionary{{"button", Rml::Variant(0)}});
}

}  // namespace ivn::page
