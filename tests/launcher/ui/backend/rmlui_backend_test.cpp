// The engine backend: the key map, the texture limit switch, start-up and the
// resources check, the system interface's log prefixes, paths and cursors,
// the density ratio it manages, keys and text into a context, and files
// through the engine's file layer.
#include "launcher/ui/backend/rmlui_backend.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/file/pak_set.h"
#include "engine/input/keyboard.h"
#include "launcher/ui/backend/engine_file_interface.h"
#include "launcher/ui/backend/orvane_system_interface.h"
#include "launcher/ui/backend/render_interface_pending.h"
#include "rml/core.h"
#include "rml/element_document.h"
#include "rml/event_listener.h"
#include "rml/event.h"
#include "support/log_capture.h"
#include "tools/pak/pak_writer.h"

namespace OV {
namespace {

using namespace Rml::Input;

class NullRender : public Rml::RenderInterface {
 public:
  Rml::CompiledGeometryHandle CompileGeometry(Rml::Span<const Rml::Vertex>, Rml::Span<const int>) override { return 0; }
  void RenderGeometry(Rml::CompiledGeometryHandle, Rml::Vector2f, Rml::TextureHandle) override {}
  void ReleaseGeometry(Rml::CompiledGeometryHandle) override {}
  Rml::TextureHandle LoadTexture(Rml::Vector2i&, const Rml::String&) override { return 0; }
  Rml::TextureHandle GenerateTexture(Rml::Span<const Rml::byte>, Rml::Vector2i) override { return 0; }
  void ReleaseTexture(Rml::TextureHandle) override {}
  void EnableScissorRegion(bool) override {}
  void SetScissorRegion(Rml::Rectanglei) override {}
};

int renderMade = 0;

void BindNull() {
  RmlUiBackend::BindRenderInterfacePending({[]() -> Rml::RenderInterface* {
                                              ++renderMade;
                                              return new NullRender;
                                            },
                                            [](Rml::RenderInterface* r) { delete r; }});
}

TEST(RmlUiKeyMap, Table) {
  struct Case {
    int key;
    KeyIdentifier id;
  };
  const Case cases[] = {
      {8, KI_BACK},       {9, KI_TAB},        {13, KI_RETURN},      {27, KI_ESCAPE},     {32, KI_SPACE},
      {33, KI_PRIOR},     {34, KI_NEXT},      {35, KI_END},         {36, KI_HOME},       {37, KI_LEFT},
      {40, KI_DOWN},      {45, KI_INSERT},    {46, KI_DELETE},      {48, KI_0},          {57, KI_9},
      {65, KI_A},         {90, KI_Z},         {96, KI_NUMPAD0},     {105, KI_NUMPAD9},   {112, KI_F1},
      {123, KI_F12},      {160, KI_LSHIFT},   {163, KI_RCONTROL},   {165, KI_RMENU},     {186, KI_OEM_1},
      {187, KI_OEM_PLUS}, {191, KI_OEM_2},    {192, KI_OEM_3},      {219, KI_OEM_4},     {222, KI_OEM_7},
      {0, KI_UNKNOWN},    {20, KI_UNKNOWN},   {106, KI_UNKNOWN},    {124, KI_UNKNOWN},   {144, KI_UNKNOWN},
      {91, KI_UNKNOWN},   {255, KI_UNKNOWN},  {-1, KI_UNKNOWN},     {300, KI_UNKNOWN},
  };
  for (const Case& c : cases) EXPECT_EQ(RmlUiBackend::KeyIdentifierFromKey(c.key), c.id) << c.key;
}

TEST(RmlUiBackend, LifeCycleAndTheResourcesLine) {
  unsetenv("OV_RMLUI_TEXTURE_MAX");
  RmlUiBackend::BindRenderInterfacePending({});
  {
    ovtest::LogCapture log;
    EXPECT_FALSE(RmlUiBackend::Init());
    EXPECT_TRUE(log.has("[RmlUi] ERROR: the render interface is not built yet - refused"));
    EXPECT_EQ(RmlUiBackend::CreateContext(Str("x")), nullptr);
    EXPECT_TRUE(log.has("[RmlUi] CreateContext before Init"));
    EXPECT_FALSE(RmlUiBackend::LoadFontFace(Str("f.ttf"), false));
    EXPECT_TRUE(log.has("[RmlUi] LoadFontFace before Init"));
  }
  BindNull();
  renderMade = 0;
  ovtest::LogCapture log;
  ASSERT_TRUE(RmlUiBackend::Init());
  ASSERT_TRUE(RmlUiBackend::Init());
  EXPECT_EQ(renderMade, 1) << "a second Init makes no second pair of interfaces";
  EXPECT_EQ(log.count("RMLUI_BACKEND version="), 1u);
  EXPECT_TRUE(log.has("RMLUI_BACKEND version=" + Rml::GetVersion() + " renderer=Metal shared_engine_shaders=1"));
  RmlUiBackend::Shutdown();
  EXPECT_TRUE(log.has("RMLUI_RESOURCES geometry=0 textures=0"));
  EXPECT_FALSE(RmlUiBackend::Initialised());
  RmlUiBackend::Shutdown();  // a second one does nothing
  EXPECT_EQ(log.count("RMLUI_RESOURCES"), 1u);
}

TEST(RmlUiBackendDeathTest, ResourcesSurvivingShutdownEndTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        BindNull();
        RmlUiBackend::Init();
        RmlUiBackend::TextureCount() = 1;
        RmlUiBackend::Shutdown();
      },
      "RmlUi resources survived shutdown.");
}

TEST(RmlUiBackend, TextureLimitSwitch) {
  BindNull();
  struct Step {
    const char* value;  // null: unset
    int limit;
  };
  const Step steps[] = {{"512", 512}, {nullptr, 512}, {"-5", 0}, {"2048.6", 2049}, {"0", 0}};
  for (const Step& s : steps) {
    if (s.value)
      setenv("OV_RMLUI_TEXTURE_MAX", s.value, 1);
    else
      unsetenv("OV_RMLUI_TEXTURE_MAX");
    ASSERT_TRUE(RmlUiBackend::Init());
    EXPECT_EQ(RmlUiBackend::TextureSizeLimit(), s.limit) << (s.value ? s.value : "(unset)");
  }
  unsetenv("OV_RMLUI_TEXTURE_MAX");
  RmlUiBackend::Shutdown();
}

TEST(OrvaneSystemInterface, LogPrefixesPathsAndCursors) {
  OrvaneSystemInterface system;
  ovtest::LogCapture log;
  system.LogMessage(Rml::Log::LT_ERROR, "e");
  system.LogMessage(Rml::Log::LT_ASSERT, "a");
  system.LogMessage(Rml::Log::LT_WARNING, "w");
  system.LogMessage(Rml::Log::LT_INFO, "i");
  system.LogMessage(Rml::Log::LT_DEBUG, "d \xC3\xA9");
  EXPECT_EQ(log.taken(), (std::vector<std::string>{"[RmlUi error] e", "[RmlUi error] a", "[RmlUi warn ] w",
                                                   "[RmlUi] i", "[RmlUi] d \xC3\xA9"}));
  struct PathCase {
    const char* path;
    const char* joined;
  };
  const PathCase paths[] = {{"/abs/x.png", "/abs/x.png"},
                            {"img/x.png", "Bin/Data/RmlUi/img/x.png"},
                            {"icon:gear", "icon:gear"},
                            {"tex:7", "tex:7"}};
  for (const PathCase& c : paths) {
    Rml::String out;
    system.JoinPath(out, "Bin/Data/RmlUi/launcher.rml", c.path);
    EXPECT_EQ(out, c.joined) << c.path;
  }
  Rml::String translated;
  EXPECT_EQ(system.TranslateString(translated, "#{a}"), 0);
  EXPECT_EQ(translated, "#{a}");
  for (const char* unknown : {"default", "", "grab"}) EXPECT_EQ(CursorForName(unknown), nullptr) << unknown;
  system.SetMouseCursor("pointer");
  EXPECT_EQ(system.cursorName(), "pointer");
}

TEST(RmlUiBackend, RatioIsManagedUntilSomebodyElseSetsIt) {
  BindNull();
  ASSERT_TRUE(RmlUiBackend::Init());
  Rml::Context* kept = RmlUiBackend::CreateContext(Str("kept"));
  Rml::Context* taken = RmlUiBackend::CreateContext(Str("taken"));
  ASSERT_TRUE(kept && taken);
  kept->SetDensityIndependentPixelRatio(kept->GetDensityIndependentPixelRatio() + 0.0004f);
  taken->SetDensityIndependentPixelRatio(2.5f);
  RmlUiBackend::Update(kept);
  RmlUiBackend::Update(taken);
  EXPECT_TRUE(RmlUiBackend::ManagesRatio(kept));
  EXPECT_FALSE(RmlUiBackend::ManagesRatio(taken));
  EXPECT_FLOAT_EQ(taken->GetDensityIndependentPixelRatio(), 2.5f);
  RmlUiBackend::Shutdown();
}

// A context name outside ASCII reaches the library as UTF-8.
TEST(RmlUiBackend, NamesAreUtf8) {
  BindNull();
  ASSERT_TRUE(RmlUiBackend::Init());
  Rml::Context* context = RmlUiBackend::CreateContext(DecodeUTF8("menü"));
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->GetName(), "men\xC3\xBC");
  RmlUiBackend::Shutdown();
}

KeyEvent Ev(char16_t c, int key, int flags) {
  KeyEvent e;
  e.c = c;
  e.key = uint8_t(key);
  e.flags = uint8_t(flags);
  return e;
}

struct Recorder : Rml::EventListener {
  void ProcessEvent(Rml::Event& event) override {
    if (event.GetType() == "textinput") text += event.GetParameter<Rml::String>("text", "");
    if (event.GetType() == "keydown") ++keydowns;
  }
  std::string text;
  int keydowns = 0;
};

// Keys and characters into a context: text fields take every queued
// character and the editing keys' repeats; Ctrl alone holds characters back.
TEST(RmlUiBackend, KeysAndTextReachTheFocus) {
  BindNull();
  ASSERT_TRUE(RmlUiBackend::Init());
  Rml::Context* context = RmlUiBackend::CreateContext(Str("keys"));
  Rml::ElementDocument* doc = context->LoadDocumentFromMemory("<rml><body><input id=\"f\"/></body></rml>");
  ASSERT_NE(doc, nullptr);
  doc->Show();
  Rml::Element* field = doc->GetElementById("f");
  ASSERT_TRUE(field->Focus());
  Recorder rec;
  field->AddEventListener("textinput", &rec);
  field->AddEventListener("keydown", &rec);

  Keyboard.clear();
  Keyboard.state[8] = 2;  // Backspace pushed this frame
  Keyboard.queueEvent(Ev(u'h', 72, KeyEvent::FIRST));
  Keyboard.queueEvent(Ev(u'i', 73, KeyEvent::FIRST));
  Keyboard.queueEvent(Ev(0, 8, 0));  // a Backspace auto-repeat
  Keyboard.nextEvent();
  RmlUiBackend::ProcessInput(context);
  EXPECT_EQ(rec.text, "hi");
  EXPECT_EQ(rec.keydowns, 2) << "the key scan's press and one repeat";

  Keyboard.clear();
  Keyboard.ctrl = true;
  Keyboard.queueEvent(Ev(u'c', 67, KeyEvent::FIRST | KeyEvent::CTRL));
  Keyboard.nextEvent();
  RmlUiBackend::ProcessInput(context);
  EXPECT_EQ(rec.text, "hi") << "Ctrl alone sends no character";
  Keyboard.alt = true;
  Keyboard.queueEvent(Ev(u'@', 81, KeyEvent::FIRST | KeyEvent::CTRL | KeyEvent::ALT));
  Keyboard.nextEvent();
  RmlUiBackend::ProcessInput(context);
  EXPECT_EQ(rec.text, "hi@") << "Ctrl with Alt types";
  Keyboard.ctrl = Keyboard.alt = false;
  Keyboard.clear();
  RmlUiBackend::Shutdown();
}

TEST(EngineFileInterface, ReadsThePakBeforeTheDisk) {
  const std::string dir = testing::TempDir() + "ui_backend_files";
  std::filesystem::create_directories(dir);
  pak_tool::Entry doc;
  doc.name = u"packed.rml";
  const std::string body = "<rml>packed</rml>";
  doc.data.assign(body.begin(), body.end());
  const std::vector<uint8_t> pak = pak_tool::WritePak({doc}, 6);
  const std::string pakPath = dir + "/t.pak";
  std::ofstream(pakPath, std::ios::binary).write(reinterpret_cast<const char*>(pak.data()), std::streamsize(pak.size()));
  std::ofstream(dir + "/plain \xC3\xA9.txt") << "plain";
  Paks.addRequired(DecodeUTF8(pakPath.c_str()), nullptr, true);

  EngineFileInterface files;
  Rml::String text;
  EXPECT_TRUE(files.LoadFile("packed.rml", text));
  EXPECT_EQ(text, body);
  EXPECT_TRUE(files.LoadFile(dir + "/plain \xC3\xA9.txt", text));
  EXPECT_EQ(text, "plain");
  EXPECT_EQ(files.Open(dir + "/missing"), Rml::FileHandle(0));
  Rml::FileHandle f = files.Open("packed.rml");
  ASSERT_NE(f, Rml::FileHandle(0));
  EXPECT_EQ(files.Length(f), body.size());
  EXPECT_TRUE(files.Seek(f, -4, SEEK_END));
  EXPECT_EQ(files.Tell(f), body.size() - 4);
  EXPECT_FALSE(files.Seek(f, 100, SEEK_CUR));
  EXPECT_FALSE(files.Seek(f, -1, SEEK_SET));
  char tail[8] = {};
  EXPECT_EQ(files.Read(tail, sizeof tail, f), 4u);
  EXPECT_STREQ(tail, "rml>");
  files.Close(f);
  Paks.del();
}

}  // namespace
}  // namespace OV
