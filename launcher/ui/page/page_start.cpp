// Start-up, frame and shutdown of the launcher page.
//   uiInit: backend, translation, text locale, fonts (page_fonts.cpp), word
//   break hook (its dictionary read on first need), context, document,
//   listeners, wordmark, defaults, show.
//   uiTick: window size, density ratio, input, test automation
//   (page_automation.cpp), splash fade.
//   uiUpdate / uiRender / uiShut.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/base/env.h"
#include "engine/input/input_host.h"
#include "engine/misc/time.h"
#include "launcher/common/log_stamped.h"
#include "launcher/core/player_actions.h"
#include "launcher/core/window_chrome.h"
#include "launcher/i18n/catalog_load.h"
#include "launcher/i18n/i18n.h"
#include "launcher/ui/backend/rmlui_backend.h"
#include "launcher/ui/pad/rml_pad_pointer.h"
#include "launcher/ui/page/launcher_page.h"
#include "launcher/ui/page/page_state.h"
#include "launcher/ui/text/line_generation.h"
#include "launcher/ui/text/unicode_text.h"
#include "launcher/ui/text/word_break_dictionary.h"
#include "rml/core.h"
#include "rml/system_interface.h"

namespace ivn::page {
namespace {

constexpr const char* DocumentPath = "Bin/Data/RmlUi/launcher.rml";

// Translates "#{key}" markers through the catalogs, then hands anything else
// to the interface it wraps; every other call passes straight through.
class TranslatingSystemInterface : public Rml::SystemInterface {
 public:
  explicit TranslatingSystemInterface(Rml::SystemInterface* wrapped) : wrapped_(wrapped) {}
  double GetElapsedTime() override { return wrapped_->GetElapsedTime(); }
  int TranslateString(Rml::String& translated, const Rml::String& input) override {
    Rml::String out;
    if (i18n::TranslateMarkup(input, out)) {
      translated = out;
      return 1;
    }
    return wrapped_->TranslateString(translated, input);
  }
  void JoinPath(Rml::String& translated_path, const Rml::String& document_path, const Rml::String& path) override {
    wrapped_->JoinPath(translated_path, document_path, path);
  }
  bool LogMessage(Rml::Log::Type type, const Rml::String& message) override {
    return wrapped_->LogMessage(type, message);
  }
  void SetMouseCursor(const Rml::String& name) override { wrapped_->SetMouseCursor(name); }
  void SetClipboardText(const Rml::String& text) override { wrapped_->SetClipboardText(text); }
  void GetClipboardText(Rml::String& text) override { wrapped_->GetClipboardText(text); }
  void ActivateKeyboard(Rml::Vector2f caret, float line_height) override {
    wrapped_->ActivateKeyboard(caret, line_height);
  }
  void DeactivateKeyboard() override { wrapped_->DeactivateKeyboard(); }
  double GetDoubleClickTime() override { return wrapped_->GetDoubleClickTime(); }
  float GetDoubleClickDistance() override { return wrapped_->GetDoubleClickDistance(); }

  void rewrap(Rml::SystemInterface* wrapped) { wrapped_ = wrapped; }

 private:
  Rml::SystemInterface* wrapped_;
};

// Created once, never deleted: the library may hold it past uiShut.
TranslatingSystemInterface* translator = nullptr;

void InstallTranslation() {
  Rml::SystemInterface* current = Rml::GetSystemInterface();
  if (!current || current == translator) return;
  if (!translator) {
    translator = new TranslatingSystemInterface(current);
  } else {
    translator->rewrap(current);  // the backend made a new one after a restart
  }
  Rml::SetSystemInterface(translator);
}

// --- Word dictionary ---

// Read when the first text in a dictionary script is laid out, never at the
// start: a page without Thai text never reads it.
bool wordDictionaryRead = false;

void ReadWordDictionary() {
  wordDictionaryRead = true;
  const std::string path = i18n::CatalogFile("th", "wordbreak.txt");
  if (path.empty()) return;
  std::string text;
  if (!i18n::ReadWholeFile(path, text, i18n::CatalogFileMaxBytes)) {
    logStamped("[launcher] word list not read (no regular file of at most " +
               std::to_string(i18n::CatalogFileMaxBytes >> 20) + " MiB): " + path);
    return;
  }
  sharedWordBreakDictionary().parse(text.data(), text.size());
}

// --- Listeners ---

void ListenOnMenuItems(const char* menuId) {
  Rml::Element* menu = uiFind(menuId);
  if (!menu) return;
  for (int i = 0; i < menu->GetNumChildren(); ++i) {
    Rml::Element* item = menu->GetChild(i);
    if (item->IsClassSet("menu-item") && item->GetId() != "remember") item->AddEventListener("click", &uiListener());
  }
}

void RegisterListeners() {
  for (const char* id : {"btn-play", "btn-tutorial", "btn-arena", "btn-citybuild", "remember", "account", "gear",
                         "win-min", "win-close", "news-banner", "news-more", "dl-lang", "dl-apply", "dl-cancel"}) {
    if (Rml::Element* e = uiFind(id)) e->AddEventListener("click", &uiListener());
  }
  uiListenOnChildren(uiFind("news-tabs"), "tab");
  ListenOnMenuItems("account-menu");
  ListenOnMenuItems("gear-menu");
  uiListenOnChildren(uiFind("legal"), "legal-link");
  Page().document->AddEventListener("click", &uiListener());
}

}  // namespace

PageState& Page() {
  static PageState state;
  return state;
}

double PageNow() { return OV::Time.app_time; }

bool uiTraceEnv() { return OV::EnvGet("IVN_LAUNCHER_UI_TRACE") != nullptr; }

Rml::Element* uiFind(const std::string& id) {
  return Page().document ? Page().document->GetElementById(id) : nullptr;
}

Rml::ElementDocument* uiDocument() { return Page().document; }

void wordBreakAdapter(const char* first, const char* last, std::vector<int32_t>& offsets) {
  if (!wordDictionaryRead) ReadWordDictionary();
  wordBreakCallback(first, size_t(last - first), offsets);
}

void uiSetWordmark(const std::string& value) {
  Rml::Element* title = uiFind("title");
  if (!title) return;
  const bool fraktur = value == "unifraktur";
  title->SetClass("unifraktur", fraktur);
  title->SetClass("cormorant", !fraktur);
}

bool uiInit() {
  PageState& p = Page();
  if (!OV::RmlUiBackend::Init()) {
    logStamped(std::string("[launcher] RmlUi init failed"));
    return false;
  }
  InstallTranslation();
  const i18n::Language& language = i18n::Current();
  Rml::SetTextLocale(language.code);
  Rml::InstallTextPipelineHooks();
  uiLoadFonts(language.code);
  wordDictionaryRead = false;
  Rml::SetWordBreakCallback(&wordBreakAdapter);
  p.context = OV::RmlUiBackend::CreateContext(OV::Str("launcher"));
  if (!p.context) return false;
  if (language.code == "ur" || language.code == "fa")
    p.context->GetRootElement()->SetProperty("-rmlui-language", language.code);
  p.context->SetDensityIndependentPixelRatio(windowDpScale().first);
  p.document = p.context->LoadDocument(DocumentPath);
  if (!p.document) {
    logStamped(std::string("[launcher] failed to load launcher.rml"));
    return false;
  }
  if (language.rtl) {
    if (Rml::Element* play = uiFind("btn-play")) play->SetProperty("letter-spacing", "0dp");
    // The rows of items run from the right, as the language reads, whatever
    // script each item's text is in: each item is a directional isolate of
    // its own in a right-to-left row (the style sheet's .rtl rules align them).
    p.document->SetClass("rtl", true);
    for (const char* row : {"news-tabs", "modes", "legal"})
      if (Rml::Element* e = uiFind(row)) {
        e->SetAttribute("dir", "rtl");
        for (int i = 0; i < e->GetNumChildren(); ++i) e->GetChild(i)->SetAttribute("dir", "auto");
      }
  }
  RegisterListeners();
  if (const char* wordmark = OV::EnvGet("IVN_LAUNCHER_WORDMARK")) uiSetWordmark(wordmark);
  uiSetNewsMoreLinkDefault(websitePageUrl(language.code, "/news"));
  if (p.emptyText.empty()) {
    uiSetNewsEmptyText(i18n::Tr("launcher.news.fetching"));
  } else {
    uiBuildNewsList();  // a page started again shows the stored posts or text
  }
  uiSetText("play-sub", p.defaultPlaySub);
  p.document->Show(Rml::ModalFlag::None, Rml::FocusFlag::Auto, Rml::ScrollFlag::Auto);
  return true;
}

namespace {
// The page's context as the gamepad layer drives it.
pad::RmlPadPointer padPointer;
}  // namespace

void uiTick() {
  PageState& p = Page();
  if (!p.context) return;
  const OV::VecI2 size = OV::InputResolution();
  if (size.x != p.appliedWidth || size.y != p.appliedHeight) {
    p.context->SetDimensions({size.x, size.y});
    p.appliedWidth = size.x;
    p.appliedHeight = size.y;
  }
  const float ratio = windowDpScale().first;
  if (std::fabs(p.context->GetDensityIndependentPixelRatio() - ratio) > 0.001f) {
    p.context->SetDensityIndependentPixelRatio(ratio);
    char text[64];
    std::snprintf(text, sizeof text, "[launcher-ui] dp ratio %.3f", double(ratio));
    logStamped(std::string(text));
  }
  padPointer.setContext(p.context);
  const pad::ControllerState& padState = pad::controllerState();
  if (pad::padVirtualMouseStep(&padPointer, padState, padState.controller_mode, false)) uiDismissTop();
  OV::RmlUiBackend::ProcessInput(p.context);
  uiDemoStep();
  uiSplashStep();
}

void uiUpdate() {
  if (!Page().context) return;
  OV::RmlUiBackend::Update(Page().context);
  uiUnderlineStep();
}

void uiRender() {
  if (Page().context) OV::RmlUiBackend::Render(Page().context);
}

void uiShut() {
  PageState& p = Page();
  if (p.context) pad::padMouseShutdown(&padPointer);
  OV::RmlUiBackend::Shutdown();
  p.context = nullptr;
  p.document = nullptr;
  // What described the closed document's elements goes with it, so a page
  // started again shows every text anew; the values the core stored stay.
  p.textCache.clear();
  p.rowLinks.clear();
  p.underlinePlaced = p.underlineAnimating = false;
  p.fadePhase = 0;
  p.frontLayer = 0;
  p.splashPath.clear();
  p.pending = false;
  p.frame = -1;
  p.appliedWidth = p.appliedHeight = 0;
}

}  // namespace ivn::page
