// Start-up, frame and shutdown of the launcher page.
//   uiInit: backend, translation, text locale, fonts, word dictionary,
//   context, document, listeners, wordmark, defaults, show.
//   uiTick: window size, density ratio, input, test automation, splash fade.
//   uiUpdate / uiRender / uiShut.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "engine/input/input_host.h"
#include "engine/misc/time.h"
#include "launcher/common/log_stamped.h"
#include "launcher/core/player_actions.h"
#include "launcher/core/window_chrome.h"
#include "launcher/i18n/i18n.h"
#include "launcher/ui/backend/rmlui_backend.h"
#include "launcher/ui/page/launcher_page.h"
#include "launcher/ui/page/page_state.h"
#include "launcher/ui/text/unicode_text.h"
#include "launcher/ui/text/word_break_dictionary.h"
#include "rml/core.h"
#include "rml/file_interface.h"
#include "rml/system_interface.h"

namespace ivn::page {
namespace {

constexpr const char* DocumentPath = "Bin/Data/RmlUi/launcher.rml";
constexpr const char* RmlFonts = "Bin/Data/RmlUi/fonts/";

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

  Rml::SystemInterface* wrapped() const { return wrapped_; }
  void rewrap(Rml::SystemInterface* wrapped) { wrapped_ = wrapped; }

 private:
  Rml::SystemInterface* wrapped_;
};

// Created once, never deleted: the library may hold it past uiShut.
TranslatingSystemInterface* translator = nullptr;

// Font files by path, each read once; the faces keep using these bytes.
std::map<std::string, std::vector<Rml::byte>>& FontBytes() {
  static auto* bytes = new std::map<std::string, std::vector<Rml::byte>>;
  return *bytes;
}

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

// --- Fonts ---

// Until the localisation chooses the CJK script of a language, every
// language draws with the Latin family.
int CjkScriptPending(const std::string& code) {
  static bool said = false;
  if (!said) {
    said = true;
    logStamped("[launcher] ERROR: i18n::CjkScript is not built yet - refused; " + code + " draws with LatoLatin");
  }
  return 0;
}
int CjkFaceIndexPending(int script) { return script >= 1 && script <= 5 ? script - 1 : 2; }

bool LoadScriptPair(const std::string& regular, const std::string& bold, const std::string& family) {
  for (const char* folder : {"fonts/", "../client/fonts/"}) {
    if (!uiLoadFontFace(folder + regular, family, 400, true, 0, true)) continue;
    uiLoadFontFace(folder + bold, family, 700, true, 0, true);
    return true;
  }
  return false;
}

void LoadFonts(const std::string& code) {
  const int script = CjkScriptPending(code);
  const int face = CjkFaceIndexPending(script);
  std::string cjk = "fonts/NotoSansCJK-Regular.ttc";
  bool cjkLoaded = uiLoadFontFace(cjk, "cjk-fallback", 400, false, face, true);
  if (!cjkLoaded) {
    cjk = "../client/fonts/NotoSansCJK-Regular.ttc";
    cjkLoaded = uiLoadFontFace(cjk, "cjk-fallback", 400, false, face, false);
  }
  if (script != 0 && cjkLoaded) {
    uiLoadFontFace(cjk, "LatoLatin", 400, false, face, false);
    uiLoadFontFace(cjk, "LatoLatin", 700, false, face, false);
  } else {
    uiLoadFontFace(std::string(RmlFonts) + "Lato-Regular.ttf", "LatoLatin", 400, false, 0, false);
    uiLoadFontFace(std::string(RmlFonts) + "Lato-Bold.ttf", "LatoLatin", 700, false, 0, false);
  }
  OV::RmlUiBackend::LoadFontFace(OV::Str(RmlFonts) + "CormorantGaramond-SemiBold.ttf", false);
  OV::RmlUiBackend::LoadFontFace(OV::Str(RmlFonts) + "UnifrakturCook-Bold.ttf", false);
  // The two display faces are not shipped here; the style sheet names this serif after them.
  OV::RmlUiBackend::LoadFontFace(OV::Str(RmlFonts) + "DejaVuSerif.ttf", false);
  if (code == "ur") LoadScriptPair("NotoNastaliqUrdu-Regular.ttf", "NotoNastaliqUrdu-Bold.ttf", "urdu-fallback");
  LoadScriptPair("NotoSansArabic-Regular.ttf", "NotoSansArabic-Bold.ttf", "arabic-fallback");
  OV::RmlUiBackend::LoadFontFace(OV::Str(RmlFonts) + "DejaVuSans.ttf", true);
  if (cjkLoaded) uiLoadFontFace(cjk, "cjk-fallback-face", 400, true, face, false);
  LoadScriptPair("NotoSansThai-Regular.ttf", "NotoSansThai-Bold.ttf", "thai-fallback");
  LoadScriptPair("NotoSansDevanagari-Regular.ttf", "NotoSansDevanagari-Bold.ttf", "devanagari-fallback");
  LoadScriptPair("NotoSansBengali-Regular.ttf", "NotoSansBengali-Bold.ttf", "bengali-fallback");
  LoadScriptPair("NotoSansTamil-Regular.ttf", "NotoSansTamil-Bold.ttf", "tamil-fallback");
}

// --- Word dictionary ---

void LoadWordDictionary() {
  const std::string path = i18n::CatalogFile("th", "wordbreak.txt");
  if (path.empty()) return;
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (sharedWordBreakDictionary().parse(text.data(), text.size()) != 0) Rml::SetWordBreakCallback(&wordBreakAdapter);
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

// --- Test automation ---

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

int IntSetting(const char* name, int fallback) {
  const char* value = std::getenv(name);
  if (!value || !*value) return fallback;
  char* end = nullptr;
  const long v = std::strtol(value, &end, 10);
  if (end == value || v < -1000000 || v > 1000000) return fallback;
  return int(v);
}

void DemoStep() {
  PageState& p = Page();
  if (p.frame == -1) {
    p.frame = 0;
    p.demoClicks = IdList(std::getenv("IVN_LAUNCHER_UI_DEMO_CLICK"));
    p.firstFrame = IntSetting("IVN_LAUNCHER_UI_DEMO_CLICK_FRAME", 20);
    p.step = IntSetting("IVN_LAUNCHER_UI_DEMO_CLICK_STEP", 8);
    if (p.step < 2) p.step = 1;
  }
  if (!p.document) return;
  const int f = p.frame++;
  if (f == p.firstFrame) {
    const char* splash = std::getenv("IVN_LAUNCHER_UI_DEMO_SPLASH");
    if (splash && *splash) uiShowSplash(splash);
    for (const std::string& id : IdList(std::getenv("IVN_LAUNCHER_UI_DEMO_HOVER"))) {
      Rml::Element* e = uiFind(id);
      if (e) e->SetPseudoClass("hover", true);
      logStamped(std::string("[launcher-ui] demo hover: ") + (e ? "#" : "no element #") + id);
    }
  }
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

}  // namespace

PageState& Page() {
  static PageState state;
  return state;
}

double PageNow() { return OV::Time.app_time; }

bool uiTraceEnv() { return std::getenv("IVN_LAUNCHER_UI_TRACE") != nullptr; }

Rml::Element* uiFind(const std::string& id) {
  return Page().document ? Page().document->GetElementById(id) : nullptr;
}

Rml::ElementDocument* uiDocument() { return Page().document; }

void wordBreakAdapter(const char* first, const char* last, std::vector<int32_t>& offsets) {
  wordBreakCallback(first, size_t(last - first), offsets);
}

bool uiLoadFontFace(const std::string& path, const std::string& family, int weight, bool fallback, int faceIndex,
                    bool quiet) {
  auto& fonts = FontBytes();
  auto it = fonts.find(path);
  if (it == fonts.end()) {
    Rml::FileInterface* files = Rml::GetFileInterface();
    Rml::FileHandle file = files ? files->Open(path) : 0;
    if (!file) {
      if (!quiet) logStamped("[launcher] font not found: " + path);
      return false;
    }
    const size_t length = files->Length(file);
    std::vector<Rml::byte> bytes(length);
    const size_t got = length ? files->Read(bytes.data(), length, file) : 0;
    files->Close(file);
    if (length == 0 || got < length) {
      logStamped("[launcher] font unreadable: " + path);
      return false;
    }
    it = fonts.emplace(path, std::move(bytes)).first;
  }
  if (!Rml::LoadFontFace(Rml::Span<const Rml::byte>(it->second.data(), it->second.size()), family,
                         Rml::Style::FontStyle::Normal, Rml::Style::FontWeight(weight), fallback, faceIndex)) {
    logStamped("[launcher] LoadFontFace failed: " + path);
    return false;
  }
  return true;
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
  LoadFonts(language.code);
  LoadWordDictionary();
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
  }
  RegisterListeners();
  if (const char* wordmark = std::getenv("IVN_LAUNCHER_WORDMARK")) uiSetWordmark(wordmark);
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
  // The gamepad's virtual mouse joins here with the gamepad layer.
  OV::RmlUiBackend::ProcessInput(p.context);
  DemoStep();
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
  OV::RmlUiBackend::Shutdown();
  PageState& p = Page();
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
