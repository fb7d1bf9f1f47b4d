// Start-up, frame and shutdown of the page: the document from the engine
// archive with its contract, the start-up lines, the density ratio, the
// wordmark, the test automation and the failure paths.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "engine/input/input_host.h"
#include "launcher/core/patch_flow.h"
#include "launcher/core/window_chrome.h"
#include "launcher/i18n/catalog_load.h"
#include "launcher/ui/backend/rmlui_backend.h"
#include "launcher/ui/text/unicode_text.h"
#include "launcher/ui/text/word_break_dictionary.h"
#include "page_fixture.h"
#include "rml/system_interface.h"

namespace ivn::page::test {
namespace {

// Drives the page through uiInit, uiTick and uiShut and judges it by the elements of the loaded
// document, the captured log lines and the state of the Rml context. Tests on the PageTest fixture
// find a page already up. The plain tests that start a page mount the engine archive and bind the
// null renderer first, since uiInit needs both, and shut the page themselves. Language,
// environment, working directory, launcherScale, the last check and the flow seams are shared by
// the whole process, so a test that changes one puts it back or the next test would run with it.
TEST_F(PageTest, DocumentHoldsEveryIdOfTheContract) {
  for (const char* id :
       {"btn-play", "play-sub", "btn-tutorial", "btn-arena", "btn-citybuild", "status", "pbar", "pfill",
        "status-pip", "status-label", "motd", "motd-text", "account", "account-name", "remember", "gear",
        "account-menu", "gear-menu", "gear-languages", "legal", "win-min", "win-close", "topbar", "title", "art",
        "art2", "news", "news-banner", "news-banner-title", "news-banner-kicker", "news-banner-img", "news-more",
        "news-tabs", "tab-underline", "news-list", "dl-overlay", "dl-title", "dl-free", "dl-lang-label",
        "dl-voices-head", "dl-note", "dl-lang", "dl-lang-menu", "dl-tiers", "dl-voices", "dl-warn", "dl-apply",
        "dl-cancel"})
    EXPECT_NE(E(id), nullptr) << id;
  EXPECT_EQ(uiDocument()->GetContext()->GetNumDocuments(), 1);
}

TEST_F(PageTest, MarkersAreTranslatedAndDefaultsApplied) {
  EXPECT_EQ(Inner("btn-play"), "Play");
  EXPECT_EQ(Inner("btn-tutorial"), "Tutorial");
  EXPECT_EQ(Inner("news-list"), "<div class=\"news-empty\">Fetching the latest news...</div>");
  EXPECT_TRUE(uiDocument()->IsShown());
}

// Every "#{key}" of the shipped document names a text of the English catalog.
TEST(PageDocument, EveryMarkerHasACatalogText) {
  LoadEnglishAndMountEngine();
  std::ifstream in(IVN_PAGE_SOURCE);
  std::stringstream text;
  text << in.rdbuf();
  const std::string rml = text.str();
  std::set<std::string> keys;
  // The search resumes two characters past each "#{". For "#{a.b}" found at 0 the closing brace is
  // at 5, so the key is the 3 characters from 2, "a.b".
  for (size_t at = rml.find("#{"); at != std::string::npos; at = rml.find("#{", at + 2)) {
    const size_t end = rml.find('}', at);
    ASSERT_NE(end, std::string::npos);
    keys.insert(rml.substr(at + 2, end - at - 2));
  }
  // A source file that fails to open reads as an empty string and yields no keys. Without this
  // floor the check below would then pass on almost nothing.
  ASSERT_GT(keys.size(), 20u);
  // Checked even if the document has no marker for them. The set drops a key that the document
  // already named.
  for (const char* key : {"launcher.news.welcome", "launcher.news.featured", "launcher.news.fetching"})
    keys.insert(key);
  // A missing text shows as its own key in square brackets, so that form must not come back.
  for (const std::string& key : keys) EXPECT_NE(i18n::Tr(key.c_str()), "[" + key + "]") << key;
}

TEST(PageStart, LinesAndOrder) {
  LoadEnglishAndMountEngine();
  BindNullRender();
  ovtest::LogCapture log;
  ASSERT_TRUE(uiInit());
  uiShut();
  // Taken after uiShut, so that the resource counts written at shutdown are among the lines.
  const std::vector<std::string> lines = log.taken();
  // Gives the index of the first line that begins with the prefix, or -1 for none. Searching
  // backwards from position 0 can only match at the very start of a line. The indexes let the
  // checks below compare order as well as presence.
  auto at = [&](const std::string& prefix) {
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].rfind(prefix, 0) == 0) return int(i);
    return -1;
  };
  EXPECT_EQ(lines.front(), "RMLUI_BACKEND version=" + Rml::GetVersion() + " renderer=Metal shared_engine_shaders=1");
  // The collection is tried quietly beside the program, loudly from the client's folder.
  EXPECT_EQ(at("[launcher] font not found: fonts/NotoSansCJK-Regular.ttc"), -1);
  EXPECT_GT(at("[launcher] font not found: ../client/fonts/NotoSansCJK-Regular.ttc"), 0);
  // If the Lato line were absent its index would be -1, which is not above the positive index
  // checked before, so this one check covers both presence and order.
  EXPECT_GT(at("[launcher] font not found: Bin/Data/RmlUi/fonts/Lato-Regular.ttf"),
            at("[launcher] font not found: ../client/fonts/NotoSansCJK-Regular.ttc"));
  EXPECT_EQ(at("[launcher] font not found: fonts/NotoSansThai-Regular.ttf"), -1);  // script pairs are quiet
  EXPECT_TRUE(log.has("RMLUI_RESOURCES geometry=0 textures=0"));
}

// A CJK interface language draws its Latin family from the CJK collection's
// face for that language; any other language loads Lato.
TEST(PageStart, CjkLanguagesTakeTheirLatinFamilyFromTheCollection) {
  LoadEnglishAndMountEngine();
  BindNullRender();
  const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "ui_page_cjk";
  std::filesystem::create_directories(dir / "fonts");
  std::error_code ignored;
  // The link may still be there from an earlier run. The error code takes that failure, where the
  // throwing overload would end the test.
  std::filesystem::create_symlink("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
                                  dir / "fonts/NotoSansCJK-Regular.ttc", ignored);
  const std::filesystem::path before = std::filesystem::current_path();
  // The font paths are relative, so the working directory decides which files are found. From here
  // the collection exists under fonts/ and nothing exists under Bin/Data.
  std::filesystem::current_path(dir);
  struct Case {
    const char* language;
    bool lato;
  };
  for (const Case& c : {Case{"qps-cjk", false}, Case{"en", true}}) {
    ScopedEnv lang("IVN_LANG", c.language);
    i18n::Load(c.language);
    // Makes sure that the language itself was loaded, or the case would test the fonts of another
    // one.
    ASSERT_EQ(i18n::Current().code, c.language);
    ovtest::LogCapture log;
    ASSERT_TRUE(uiInit());
    uiShut();
    EXPECT_FALSE(log.contains("font not found: fonts/NotoSansCJK-Regular.ttc")) << c.language;
    EXPECT_FALSE(log.contains("font not found: ../client/fonts/NotoSansCJK")) << c.language;
    // Lato cannot be found from this folder, so its "not found" line is the sign that the page
    // asked for it. The CJK case must not ask at all.
    EXPECT_EQ(log.contains("font not found: Bin/Data/RmlUi/fonts/Lato-Regular.ttf"), c.lato) << c.language;
  }
  std::filesystem::current_path(before);
  i18n::Load("en");
}

TEST(PageStart, FailuresEndStartUp) {
  LoadEnglishAndMountEngine();
  {
    // An empty override leaves the backend without a renderer, which is the earliest failure tried
    // here.
    OV::RmlUiBackend::BindRenderInterfaceOverride({});
    ovtest::LogCapture log;
    EXPECT_FALSE(uiInit());
    EXPECT_TRUE(log.has("[launcher] RmlUi init failed"));
    EXPECT_EQ(uiDocument(), nullptr);
    // Shutting down must also work after a start that failed.
    uiShut();
  }
  BindNullRender();
  OV::Paks.del();  // no archive: no document
  {
    ovtest::LogCapture log;
    EXPECT_FALSE(uiInit());
    EXPECT_TRUE(log.has("[launcher] failed to load launcher.rml"));
    uiShut();
  }
  // The archive goes back in for the tests that follow, while the page itself stays down for the
  // checks below.
  OV::Paks.addRequired(OV::Str(IVN_ENGINE_PAK_FILE), nullptr, true);
  // The setters do nothing without a document.
  uiSetText("btn-play", "x");
  uiSetProgress("y", 0.5f);
  EXPECT_FALSE(uiDismissTop());
  EXPECT_EQ(uiFind("btn-play"), nullptr);
}

// The translating wrapper replaces known keys and otherwise falls through to
// the backend's interface, which leaves the text as it is.
TEST_F(PageTest, TranslationFallsThroughForUnknownKeys) {
  Rml::SystemInterface* system = Rml::GetSystemInterface();
  // The old content shows that the output is overwritten even when nothing is translated and the
  // count returned is 0.
  Rml::String out = "stale";
  EXPECT_EQ(system->TranslateString(out, "#{launcher.play.play} now"), 1);
  EXPECT_EQ(out, "Play now");
  out = "stale";
  EXPECT_EQ(system->TranslateString(out, "#{launcher.no.such.key}"), 0);
  EXPECT_EQ(out, "#{launcher.no.such.key}");
  uiShut();
  ASSERT_TRUE(uiInit());
  EXPECT_EQ(Rml::GetSystemInterface(), system) << "one wrapper, wrapping the new backend interface";
  EXPECT_EQ(system->TranslateString(out, "#{launcher.page.arena}"), 1);
}

TEST_F(PageTest, RightToLeftLanguagesDropThePlayLetterSpacing) {
  EXPECT_EQ(E("btn-play")->GetLocalProperty(Rml::PropertyId::LetterSpacing), nullptr);
  // The spacing is set while the page starts, so the page has to go down, the language change, and
  // the page start again.
  uiShut();
  ScopedEnv lang("IVN_LANG", "qps-plocm");
  i18n::Load("qps-plocm");
  ASSERT_TRUE(i18n::Current().rtl);
  ASSERT_TRUE(uiInit());
  const Rml::Property* spacing = E("btn-play")->GetLocalProperty(Rml::PropertyId::LetterSpacing);
  ASSERT_NE(spacing, nullptr);
  EXPECT_EQ(spacing->ToString(), "0dp");
  uiShut();
  // The page comes back in English, so the test ends with a page up, as it began.
  i18n::Load("en");
  ASSERT_TRUE(uiInit());
}

TEST_F(PageTest, WordmarkSwitch) {
  struct Case {
    const char* value;
    bool unifraktur;
  };
  // The match is exact and case-sensitive. An empty value and "Unifraktur" both give the cormorant
  // class, and one of the two classes is set at a time.
  for (const Case& c : {Case{"unifraktur", true}, Case{"cormorant", false}, Case{"", false}, Case{"Unifraktur", false}}) {
    uiSetWordmark(c.value);
    EXPECT_EQ(Has("title", "unifraktur"), c.unifraktur) << c.value;
    EXPECT_EQ(Has("title", "cormorant"), !c.unifraktur) << c.value;
  }
  uiShut();
  // The variable has to be set before uiInit, which reads it. The switch calls above do not
  // survive the restart.
  ScopedEnv wordmark("IVN_LAUNCHER_WORDMARK", "unifraktur");
  ASSERT_TRUE(uiInit());
  EXPECT_TRUE(Has("title", "unifraktur"));
}

TEST_F(PageTest, DensityRatioFollowsTheWindowBeyondATolerance) {
  ovtest::LogCapture log;
  const float saved = launcherScale;
  // A tick with an unchanged scale writes no line, so a later line can only come from the change
  // made before it.
  uiTick();
  EXPECT_FALSE(log.contains("dp ratio"));
  launcherScale = saved + 0.0005f;
  uiTick();
  EXPECT_FALSE(log.contains("dp ratio")) << "a change of 0.0005 is ignored";
  launcherScale = 1.5f;
  uiTick();
  // The line carries three decimals. Should windowDpScale give anything but 1.5, the "?" makes the
  // expected text impossible and the check fails.
  EXPECT_TRUE(log.has("[launcher-ui] dp ratio " + std::string(windowDpScale().first == 1.5f ? "1.500" : "?")));
  EXPECT_FLOAT_EQ(uiDocument()->GetContext()->GetDensityIndependentPixelRatio(), windowDpScale().first);
  launcherScale = saved;
}

TEST_F(PageTest, WindowSizeReachesTheContextInTheSameTick) {
  // The resolution hook is a plain function pointer, so the lambdas below capture nothing. One
  // tick follows each change, which shows that the new size is not delayed by a frame.
  OV::VecI2 (*saved)() = OV::InputConfig.resolution;
  OV::InputConfig.resolution = [] { return OV::VecI2(1280, 760); };
  uiTick();
  EXPECT_EQ(uiDocument()->GetContext()->GetDimensions(), Rml::Vector2i(1280, 760));
  OV::InputConfig.resolution = [] { return OV::VecI2(640, 380); };
  uiTick();
  EXPECT_EQ(uiDocument()->GetContext()->GetDimensions(), Rml::Vector2i(640, 380));
  OV::InputConfig.resolution = saved;
}

// The click list: Play at frame 20 (once), an empty item skipped,
// the settings menu at frame 28.
TEST(PageAutomation, ClickListWithSpacesAndAnEmptyItem) {
  LoadEnglishAndMountEngine();
  BindNullRender();
  ScopedEnv clicks("IVN_LAUNCHER_UI_DEMO_CLICK", " btn-play, ,gear ");
  // Unset, so that the defaults apply: the first click at frame 20 and 8 frames between clicks.
  // The empty item takes no turn, or gear would fall on frame 36 instead of 28.
  ScopedEnv frame("IVN_LAUNCHER_UI_DEMO_CLICK_FRAME", std::nullopt);
  ScopedEnv step("IVN_LAUNCHER_UI_DEMO_CLICK_STEP", std::nullopt);
  resetFlowSeams();
  int panels = 0;
  flowSeams().buildDownloads = [&](const DownloadsPanelModel&) { ++panels; };
  // Play with no tier chosen yet opens the Downloads panel: that is how the test sees Play.
  const bool savedValid = lastCheckValid;
  lastCheckValid = true;
  lastCheck.tierNotChosen = true;
  ovtest::LogCapture log;
  ASSERT_TRUE(uiInit());
  // Runs well past frame 28, so that a click made twice would show in the counts below.
  for (int f = 0; f < 40; ++f) uiTick();
  EXPECT_TRUE(log.has("[launcher-ui] demo click: #btn-play (frame 20)"));
  EXPECT_TRUE(log.has("[launcher-ui] demo click: #gear (frame 28)"));
  EXPECT_EQ(log.count("demo click"), 2u);
  EXPECT_EQ(panels, 1);
  EXPECT_TRUE(uiIsMenuOpen("gear-menu"));
  // The page goes down before the seams are reset, while the counter that the lambda refers to is
  // still in use.
  uiShut();
  lastCheckValid = savedValid;
  lastCheck.tierNotChosen = false;
  resetFlowSeams();
}

TEST(PageAutomation, RootHoverAndMissingIds) {
  LoadEnglishAndMountEngine();
  BindNullRender();
  ScopedEnv clicks("IVN_LAUNCHER_UI_DEMO_CLICK", "gear,root,nope");
  ScopedEnv frame("IVN_LAUNCHER_UI_DEMO_CLICK_FRAME", "2");
  ScopedEnv step("IVN_LAUNCHER_UI_DEMO_CLICK_STEP", "0");  // below 2 counts as 1
  ScopedEnv hover("IVN_LAUNCHER_UI_DEMO_HOVER", "btn-play, missing");
  ovtest::LogCapture log;
  ASSERT_TRUE(uiInit());
  // With a step of 1 the clicks fall on frames 2, 3 and 4, so six ticks reach all three. "root"
  // stands for a click on the background and needs no element of that id.
  for (int f = 0; f < 6; ++f) uiTick();
  EXPECT_TRUE(log.has("[launcher-ui] demo click: #gear (frame 2)"));
  EXPECT_TRUE(log.has("[launcher-ui] demo click: #root (frame 3)"));
  EXPECT_TRUE(log.has("[launcher-ui] demo click: no element #nope"));
  EXPECT_FALSE(uiIsMenuOpen("gear-menu")) << "the background click closed the menu the first click opened";
  EXPECT_TRUE(log.has("[launcher-ui] demo hover: #btn-play"));
  EXPECT_TRUE(log.has("[launcher-ui] demo hover: no element #missing"));
  EXPECT_TRUE(uiFind("btn-play")->IsPseudoClassSet("hover"));
  uiShut();
}

TEST(PageStart, TraceIsOnForAnyValue) {
  // Only the presence of the variable counts, so "0" and the empty string switch the trace on too.
  for (const char* value : {"0", "", "1"}) {
    ScopedEnv trace("IVN_LAUNCHER_UI_TRACE", value);
    EXPECT_TRUE(uiTraceEnv()) << "'" << value << "'";
  }
  ScopedEnv none("IVN_LAUNCHER_UI_TRACE", std::nullopt);
  EXPECT_FALSE(uiTraceEnv());
}

// The Thai word list is read when Thai text is first laid out, never at the
// start of a page in any language.
TEST(PageStart, TheThaiWordListIsReadWhenThaiTextNeedsIt) {
  LoadEnglishAndMountEngine();
  BindNullRender();
  // The dictionary and the callback belong to the process, and an earlier test may have filled
  // them. Clearing both means that whatever is found after uiInit came from this start.
  sharedWordBreakDictionary().parse("", 0);
  Rml::SetWordBreakCallback(nullptr);
  ASSERT_TRUE(uiInit());
  ASSERT_EQ(Rml::GetWordBreakCallback(), &wordBreakAdapter);
  EXPECT_TRUE(sharedWordBreakDictionary().words().empty()) << "read at the start";
  std::vector<int32_t> offsets;
  const std::string text = "สวัสดีครับ";  // two words
  Rml::GetWordBreakCallback()(text.data(), text.data() + text.size(), offsets);
  // Offsets are in bytes. The first word has 6 code points of 3 bytes each, so the break is at 18.
  // The end of the text, at 30, is not reported.
  EXPECT_EQ(offsets, std::vector<int32_t>{18});
  EXPECT_FALSE(sharedWordBreakDictionary().words().empty());
  uiShut();
}

// A word list larger than a catalog file may be is not read: its line, and
// Thai text breaks only where it would without the list.
TEST(PageStart, AThaiWordListOverTheCatalogFileCapIsRefused) {
  namespace fs = std::filesystem;
  LoadEnglishAndMountEngine();
  BindNullRender();
  // The process id keeps test runs that go on at the same time out of each other's folder.
  const fs::path folder = fs::temp_directory_path() / ("ivn-page-wordlist-" + std::to_string(getpid()));
  fs::remove_all(folder);
  // The whole catalog folder is copied so that English still loads from it and only the word list
  // is at fault.
  fs::copy(IVN_PACKED_CATALOGS, folder, fs::copy_options::recursive);
  fs::create_directories(folder / "th");
  const fs::path list = folder / "th" / "wordbreak.txt";
  // One byte creates the file, then resizing takes it to one byte over the cap, the smallest size
  // that must be refused.
  std::ofstream(list).put('x');
  fs::resize_file(list, i18n::CatalogFileMaxBytes + 1);  // sparse
  std::vector<int32_t> offsets;
  ovtest::LogCapture log;
  {
    ScopedEnv dir("IVN_I18N_DIR", folder.c_str());
    i18n::Load("en");
    sharedWordBreakDictionary().parse("", 0);
    ASSERT_TRUE(uiInit());
    const std::string text = "สวัสดีครับ";
    Rml::GetWordBreakCallback()(text.data(), text.data() + text.size(), offsets);
    uiShut();
  }
  // Loaded after the block, when IVN_I18N_DIR has its old value again, and before the folder is
  // removed.
  i18n::Load("en");
  fs::remove_all(folder);
  EXPECT_EQ(offsets, std::vector<int32_t>{});
  EXPECT_TRUE(sharedWordBreakDictionary().words().empty());
  EXPECT_TRUE(log.has("[launcher] word list not read (no regular file of at most 16 MiB): " + list.string()))
      << log.text();
}

TEST(PageStart, TextLocaleFollowsTheInterfaceLanguage) {
  LoadEnglishAndMountEngine();
  BindNullRender();
  // Starts from a Turkic locale, so the check below passes only if uiInit sets the locale itself.
  Rml::SetTextLocale("tr");
  ASSERT_TRUE(uiInit());
  EXPECT_FALSE(Rml::IsTurkicLocale());
  uiShut();
}

}  // namespace
}  // namespace ivn::page::test
