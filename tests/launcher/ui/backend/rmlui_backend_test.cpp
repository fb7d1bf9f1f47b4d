// The engine backend: the key map, the texture limit switch, start-up and the
// resources check, the system interface's log prefixes, paths and cursors,
// the density ratio it manages, keys and text into a context, and files
// through the engine's file layer.
#include "launcher/ui/backend/rmlui_backend.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

#include "engine/base/env.h"
#include "engine/file/pak_set.h"
#include "engine/input/input_state.h"
#include "engine/misc/time.h"
#include "engine/input/keyboard.h"
#include "engine/input/mouse.h"
#include "engine/input/touch.h"
#include "engine/render/display.h"
#include "launcher/ui/backend/engine_file_interface.h"
#include "launcher/ui/backend/orvane_system_interface.h"
#include "launcher/ui/backend/render_interface_override.h"
#include "rml/core.h"
#include "rml/element_document.h"
#include "rml/event_listener.h"
#include "rml/event.h"
#include "support/log_capture.h"
#include "tools/pak/pak_writer.h"

namespace OV {
namespace {

using namespace Rml::Input;

// A renderer that needs no GPU: it returns 0 for each handle and draws nothing. With it bound,
// Init succeeds in a test process that has no graphics device, so the tests can go on to contexts
// and input.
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

// Counts how often the creating function of BindNull has run. It is shared by the whole test
// program and each test here that binds NullRender adds to it, so a test that checks it must set
// it to 0 first.
int renderMade = 0;

// Binds a pair of functions, one to create the interface and one to delete it. Binding alone
// creates nothing; the next Init calls the first function. The object comes from new, so the
// second function has to be the matching delete.
void BindNull() {
  RmlUiBackend::BindRenderInterfaceOverride({[]() -> Rml::RenderInterface* {
                                              ++renderMade;
                                              return new NullRender;
                                            },
                                            [](Rml::RenderInterface* r) { delete r; }});
}

// Looks up each key number on its own, without starting the backend: the mapping is a static
// function that needs no Init.
TEST(RmlUiKeyMap, Table) {
  struct Case {
    int key;
    KeyIdentifier id;
  };
  // For the digits, letters, numpad digits and function keys the table holds the first and last
  // key, so a shifted range fails at one end. Keys just past a range are there too: 105 is
  // KI_NUMPAD9 but 106 is unknown, and 123 is KI_F12 but 124 is unknown. The values -1 and 300 lie
  // outside a byte and must give KI_UNKNOWN instead of reading beyond a table.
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
  // The key is added to the message because a failure inside the loop would not otherwise tell
  // which row it was.
  for (const Case& c : cases) EXPECT_EQ(RmlUiBackend::KeyIdentifierFromKey(c.key), c.id) << c.key;
}

// Walks the backend through a failed start, a good start, a repeated start and two shutdowns. The
// order matters, as the state is static and each step begins from what the one before left.
TEST(RmlUiBackend, LifeCycleAndTheResourcesLine) {
  // Unsets the variable for this scope, so that a limit in the environment of whoever runs the
  // tests has no effect here.
  ScopedEnv noLimit("OV_RMLUI_TEXTURE_MAX", nullptr);
  // The binding is static and may still hold what an earlier test bound. An empty one makes Init
  // fall back to the engine's own interface.
  RmlUiBackend::BindRenderInterfaceOverride({});
  {
    ovtest::LogCapture log;
    // The engine's own interface needs a GPU for its white texture; there is none here.
    EXPECT_FALSE(RmlUiBackend::Init());
    EXPECT_TRUE(log.has("[RmlUi] white-fallback texture build failed"));
    // A failed Init must leave the backend as if it had never been tried: not initialised, without
    // a white texture, and with each later call refused by a null or false result and a log line.
    EXPECT_FALSE(RmlUiBackend::Initialised());
    EXPECT_EQ(RmlUiBackend::WhiteFallbackTexture(), nullptr);
    EXPECT_EQ(RmlUiBackend::CreateContext(Str("x")), nullptr);
    EXPECT_TRUE(log.has("[RmlUi] CreateContext before Init"));
    EXPECT_FALSE(RmlUiBackend::LoadFontFace(Str("f.ttf"), false));
    EXPECT_TRUE(log.has("[RmlUi] LoadFontFace before Init"));
  }
  BindNull();
  // Zeroed after BindNull and before Init, so the count covers exactly the two Init calls below.
  renderMade = 0;
  // The first capture ended with its block. This one starts empty, so the counts of 1 below apply
  // to the good start alone.
  ovtest::LogCapture log;
  ASSERT_TRUE(RmlUiBackend::Init());
  ASSERT_TRUE(RmlUiBackend::Init());
  EXPECT_EQ(renderMade, 1) << "a second Init makes no second pair of interfaces";
  // The second Init returns true but writes no version line, so it came back early instead of
  // starting again.
  EXPECT_EQ(log.count("RMLUI_BACKEND version="), 1u);
  EXPECT_TRUE(log.has("RMLUI_BACKEND version=" + Rml::GetVersion() + " renderer=Metal shared_engine_shaders=1"));
  RmlUiBackend::Shutdown();
  // Shutdown reports how much geometry and how many textures are still alive. Both are 0 because
  // no context was made.
  EXPECT_TRUE(log.has("RMLUI_RESOURCES geometry=0 textures=0"));
  EXPECT_FALSE(RmlUiBackend::Initialised());
  RmlUiBackend::Shutdown();  // a second one does nothing
  EXPECT_EQ(log.count("RMLUI_RESOURCES"), 1u);
}

// Shutdown must end the program when a resource is still counted. The leak is imitated by writing
// 1 through the reference that TextureCount returns, so no real texture is needed.
TEST(RmlUiBackendDeathTest, ResourcesSurvivingShutdownEndTheProgram) {
  // In this style the child process starts the test program afresh and runs only this test,
  // instead of going on from a fork. The block must therefore bind and initialise by itself, and
  // the false count of 1 never reaches the other tests.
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

// Init reads the limit from the environment each time, even when the backend is already running:
// five calls follow one another here with a single Shutdown at the end.
TEST(RmlUiBackend, TextureLimitSwitch) {
  BindNull();
  struct Step {
    const char* value;  // null: unset
    int limit;
  };
  // The order of the steps is part of the test. With the variable unset the limit keeps its last
  // value, so the second step still gives 512. A negative number becomes 0, and a fraction is
  // rounded and not cut: 2048.6 gives 2049.
  const Step steps[] = {{"512", 512}, {nullptr, 512}, {"-5", 0}, {"2048.6", 2049}, {"0", 0}};
  for (const Step& s : steps) {
    // Lives for one turn of the loop, so each Init sees just the value of its own step.
    ScopedEnv value("OV_RMLUI_TEXTURE_MAX", s.value);
    ASSERT_TRUE(RmlUiBackend::Init());
    EXPECT_EQ(RmlUiBackend::TextureSizeLimit(), s.limit) << (s.value ? s.value : "(unset)");
  }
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
  // Errors and asserts share one prefix, and "warn " is padded to the width of "error". Info and
  // debug messages both get the bare prefix. The two bytes C3 A9 must come through unchanged, as
  // the text is UTF-8.
  EXPECT_EQ(log.taken(), (std::vector<std::string>{"[RmlUi error] e", "[RmlUi error] a", "[RmlUi warn ] w",
                                                   "[RmlUi] i", "[RmlUi] d \xC3\xA9"}));
  struct PathCase {
    const char* path;
    const char* joined;
  };
  // A relative path replaces the file name of the document: img/x.png beside
  // Bin/Data/RmlUi/launcher.rml becomes Bin/Data/RmlUi/img/x.png. Absolute paths stay as they are,
  // and so do names with a prefix such as icon: or tex:, which would no longer be recognisable
  // with a directory in front.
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
  // The result is the number of substitutions made. It is 0 and the text is copied over, so markup
  // such as #{a} reaches the document as written.
  EXPECT_EQ(system.TranslateString(translated, "#{a}"), 0);
  EXPECT_EQ(translated, "#{a}");
  // A name without a cursor of its own gives null, and "default" is treated the same way as an
  // unknown name.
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
  // A change of 0.0004 is within the tolerance, so the backend still regards the ratio as its own.
  // An exact comparison of floats would give the ratio up here.
  kept->SetDensityIndependentPixelRatio(kept->GetDensityIndependentPixelRatio() + 0.0004f);
  // A ratio of 2.5 is far from what the backend had set, so it counts as somebody else's choice.
  taken->SetDensityIndependentPixelRatio(2.5f);
  RmlUiBackend::Update(kept);
  RmlUiBackend::Update(taken);
  EXPECT_TRUE(RmlUiBackend::ManagesRatio(kept));
  EXPECT_FALSE(RmlUiBackend::ManagesRatio(taken));
  // Update must not only stop managing the ratio but also leave the foreign value in place.
  EXPECT_FLOAT_EQ(taken->GetDensityIndependentPixelRatio(), 2.5f);
  RmlUiBackend::Shutdown();
}

// A context name outside ASCII reaches the library as UTF-8.
TEST(RmlUiBackend, NamesAreUtf8) {
  BindNull();
  ASSERT_TRUE(RmlUiBackend::Init());
  Rml::Context* context = RmlUiBackend::CreateContext(DecodeUTF8("menü"));
  ASSERT_NE(context, nullptr);
  // The letter ü is U+00FC, which is the two bytes C3 BC in UTF-8. The engine string was decoded
  // from UTF-8 first, so this checks the way back as well.
  EXPECT_EQ(context->GetName(), "men\xC3\xBC");
  RmlUiBackend::Shutdown();
}

// Builds a queued key event. Key and flags are narrowed to one byte, so they must lie within 0 to
// 255. A character of 0 stands for a key that types nothing.
KeyEvent Ev(char16_t c, int key, int flags) {
  KeyEvent e;
  e.c = c;
  e.key = uint8_t(key);
  e.flags = uint8_t(flags);
  return e;
}

// Joins the text of all textinput events and counts the keydowns. Nothing is reset between steps,
// so a lost, doubled or swapped character shows in the text of every later check.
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
  // Key and text input goes to the focused element; without the focus the listeners on the field
  // would hear nothing.
  ASSERT_TRUE(field->Focus());
  // The field keeps a plain pointer to this listener, so it must live until Shutdown has destroyed
  // the context. It does, being a local of the whole test.
  Recorder rec;
  field->AddEventListener("textinput", &rec);
  field->AddEventListener("keydown", &rec);

  // The keyboard is global; this drops state and events that an earlier test may have left.
  Keyboard.clear();
  Keyboard.state[8] = 2;  // Backspace pushed this frame
  Keyboard.queueEvent(Ev(u'h', 72, KeyEvent::FIRST));
  Keyboard.queueEvent(Ev(u'i', 73, KeyEvent::FIRST));
  Keyboard.queueEvent(Ev(0, 8, 0));  // a Backspace auto-repeat
  // One nextEvent is enough for both characters: ProcessInput has to deliver all that was queued,
  // not just the current event.
  Keyboard.nextEvent();
  RmlUiBackend::ProcessInput(context);
  EXPECT_EQ(rec.text, "hi");
  // The pushed state of key 8 gives one keydown and the queued event without FIRST gives the
  // other. The events for h and i add none, since their keys are not set in the state array.
  EXPECT_EQ(rec.keydowns, 2) << "the key scan's press and one repeat";

  Keyboard.clear();
  // Ctrl is set both as the held key and as a flag on the event, so the two agree as they would
  // with a real keyboard.
  Keyboard.ctrl = true;
  Keyboard.queueEvent(Ev(u'c', 67, KeyEvent::FIRST | KeyEvent::CTRL));
  Keyboard.nextEvent();
  RmlUiBackend::ProcessInput(context);
  EXPECT_EQ(rec.text, "hi") << "Ctrl alone sends no character";
  Keyboard.alt = true;
  // Ctrl with Alt is what AltGr amounts to on many layouts; a German keyboard types @ with AltGr
  // and Q, which is key 81. Holding back characters whenever Ctrl is down would make such
  // characters impossible to enter.
  Keyboard.queueEvent(Ev(u'@', 81, KeyEvent::FIRST | KeyEvent::CTRL | KeyEvent::ALT));
  Keyboard.nextEvent();
  RmlUiBackend::ProcessInput(context);
  EXPECT_EQ(rec.text, "hi@") << "Ctrl with Alt types";
  // Releases the global modifiers, so the tests that follow don't run with Ctrl or Alt held.
  Keyboard.ctrl = Keyboard.alt = false;
  Keyboard.clear();
  RmlUiBackend::Shutdown();
}

// Pointer events on one 100x100 box at the top left, in the order they came.
struct PointerLog : Rml::EventListener {
  // Writes each event as one word, with the button or the wheel step attached, so that a whole
  // frame can be compared as one string such as "mousedown0 mouseup0 click". A missing button
  // would show as -1.
  void ProcessEvent(Rml::Event& event) override {
    std::string e = event.GetType();
    if (e == "mousedown" || e == "mouseup") e += std::to_string(event.GetParameter<int>("button", -1));
    if (e == "mousescroll") e += std::to_string(int(event.GetParameter<float>("wheel_delta", 0)));
    if (e != "mousemove") seen += (seen.empty() ? "" : " ") + e;
  }
  // Returns the words and empties the log in one go, so each check sees only what happened since
  // the one before.
  std::string take() { return std::exchange(seen, ""); }
  std::string seen;
};

// Gives each pointer test a fresh context with one box and a log of the box's events. The mouse is
// global, so it is put into a known state before the test and again after it.
class PointerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BindNull();
    ASSERT_TRUE(RmlUiBackend::Init());
    context_ = RmlUiBackend::CreateContext(Str("pointer"));
    Rml::ElementDocument* doc = context_->LoadDocumentFromMemory(
        "<rml><head><style>body { display: block; width: 100%; height: 100%; } #b { display: block; width: "
        "100px; height: 100px; }</style></head><body><div id=\"b\"/></body></rml>");
    ASSERT_NE(doc, nullptr);
    doc->Show();
    // Lays the document out before the first input. Until then the box has no size or place, and a
    // point could not be matched to it.
    context_->Update();
    box_ = doc->GetElementById("b");
    for (const char* type : {"mousedown", "mouseup", "mouseover", "mouseout", "mousescroll", "click"})
      box_->AddEventListener(type, &log_);
    Mouse.clear();
    Mouse.visible_ = true;
  }
  void TearDown() override {
    Mouse.clear();
    Mouse.wheel.zero();
    Mouse.visible_ = true;
#ifdef OV_TEST_HOOKS
    Touches.testList().clear();
#endif
    // This has to happen here: log_ is a member and still exists during TearDown, while the box
    // that points to it goes away with the context.
    RmlUiBackend::Shutdown();
  }
  // One frame with the mouse at a window point and these button bits.
  void Frame(int x, int y, uint8_t left = 0, float wheel = 0) {
    // Position, buttons and wheel are all written on every call, so a press or a wheel step lasts
    // for one frame unless it is passed again.
    Mouse.window_pixel.set(x, y);
    Mouse.buttons[0] = left;
    Mouse.wheel.set(0, wheel);
    RmlUiBackend::ProcessInput(context_);
  }

  Rml::Context* context_ = nullptr;
  Rml::Element* box_ = nullptr;
  PointerLog log_;
};

TEST_F(PointerTest, MouseButtonsAndWheel) {
  Frame(50, 50);
  EXPECT_EQ(log_.take(), "mouseover");
  // Both bits in one frame must become a press and then a release, in that order. Looking at the
  // held state alone would miss so short a tap.
  Frame(50, 50, INPUT_PUSHED | INPUT_RELEASED);  // a tap within one frame
  EXPECT_EQ(log_.take(), "mousedown0 mouseup0 click");
  Frame(50, 50, 0, 2);
  EXPECT_EQ(log_.take(), "mousescroll-2") << "the wheel goes negated";
  // Presses and wheel steps are held back while the cursor is hidden, but a release still goes
  // through, so a button held when the cursor vanished doesn't stay down in the context. Without a
  // matching press there is no click.
  Mouse.visible_ = false;
  Frame(50, 50, INPUT_PUSHED | INPUT_RELEASED, 2);
  EXPECT_EQ(log_.take(), "mouseup0") << "a hidden cursor sends releases only";
  Mouse.visible_ = true;
  // The box ends at x = 100, so 150 lies outside it.
  Frame(150, 50);
  EXPECT_EQ(log_.take(), "mouseout");
}

// Taps of the button in frames a clock apart: within the input layer's
// double-click time the second press is a double click, after it not.
TEST_F(PointerTest, TwoQuickPressesMakeADoubleClick) {
  // Static, so the lambda can read it without a capture. The clock moves only when the test adds
  // to it, at a thousandth of a second per tick.
  static uint64_t ms = 0;
  Time.setTickSource([] { return ms; }, 1e-3);
  box_->AddEventListener("dblclick", &log_);
  const uint8_t tap = INPUT_PUSHED | INPUT_RELEASED;
  Frame(50, 50);
  // Throws away the mouseover of the first frame, so the next check begins with the taps.
  log_.take();
  Frame(50, 50, tap);
  ms += 200;
  Frame(50, 50, tap);
  EXPECT_EQ(log_.take(), "mousedown0 mouseup0 click mousedown0 dblclick mouseup0 click");
  // A long pause separates this press from the pair before it, which could otherwise count as its
  // first half.
  ms += 1000;
  Frame(50, 50, tap);
  // The limit comes from the input layer in seconds, so the test follows it if it changes. The
  // extra 50 ms put the press clearly beyond it, also after the cast has cut off a fraction.
  ms += int(Mouse.doubleClickTime() * 1000) + 50;
  Frame(50, 50, tap);
  EXPECT_EQ(log_.take(), "mousedown0 mouseup0 click mousedown0 mouseup0 click") << "too slow";
  Time.setTickSource([] { return uint64_t(0); }, 1e-3);  // standing still, as this program has it
}

#ifdef OV_TEST_HOOKS
TEST_F(PointerTest, TouchActsAsTheMouse) {
  Mouse.window_pixel.set(500, 500);  // the mouse is elsewhere; a touch overrides it
  Touch& first = Touches.testList().New();
  first.id = 7;
  // Touch positions are kept in screen coordinates, so the pixel point is converted first. (30,
  // 40) is inside the box.
  first.position = D.pixelToScreen(Vec2(30, 40));
  RmlUiBackend::ProcessInput(context_);
  EXPECT_EQ(log_.take(), "mouseover mousedown0");
  // A second touch does not take over, and the tracked one is found by its id.
  Touch& second = Touches.testList().NewAt(0);
  // The new touch was put in at index 0, ahead of the touch with id 7. Following the first entry
  // of the list would jump to (300, 300) and log a mouseout.
  second.id = 8;
  second.position = D.pixelToScreen(Vec2(300, 300));
  RmlUiBackend::ProcessInput(context_);
  EXPECT_EQ(log_.take(), "") << "the mouse does not move while a touch is tracked";
  // The tracked touch gone while another stays: nothing this frame.
  Touches.testList().removeLast();
  RmlUiBackend::ProcessInput(context_);
  // Touch 7 is gone but touch 8 is still down. The pointer is neither released nor handed to the
  // other finger until the list is empty.
  EXPECT_EQ(log_.take(), "");
  Touches.testList().clear();
  RmlUiBackend::ProcessInput(context_);
  EXPECT_EQ(log_.take(), "mouseup0 click mouseout") << "release, then the pointer leaves every element";
}
#endif

// Draws nothing, but sees the display's clip as the geometry would meet it and
// changes the blend mode as a drawing interface does.
class StateRender : public NullRender {
 public:
  // Not 0, because RmlUi takes a 0 handle for geometry that could not be compiled. The draw count
  // of the render test depends on this.
  Rml::CompiledGeometryHandle CompileGeometry(Rml::Span<const Rml::Vertex>, Rml::Span<const int>) override {
    return 1;
  }
  void RenderGeometry(Rml::CompiledGeometryHandle, Rml::Vector2f, Rml::TextureHandle) override {
    ++draws;
    // Once set it stays set, so a single clipped draw among many is enough to fail the test.
    clipSeen = clipSeen || D.state.clipOn;
    // Leaves the blend mode changed on purpose: Render can pass the test only if it puts the
    // caller's mode back.
    D.state.setBlend(BLEND_PREMUL);
  }
  // Static because the backend creates the interface and the tests hold no pointer to it. SetUp
  // resets both values for every test.
  static inline int draws = 0;
  static inline bool clipSeen = false;
};

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RmlUiBackend::BindRenderInterfaceOverride(
        {[]() -> Rml::RenderInterface* { return new StateRender; }, [](Rml::RenderInterface* r) { delete r; }});
    ASSERT_TRUE(RmlUiBackend::Init());
    context_ = RmlUiBackend::CreateContext(Str("render"));
    doc_ = context_->LoadDocumentFromMemory(
        "<rml><head><style>body { display: block; width: 100%; } div { display: block; height: 20px; "
        "background-color: #336699; }</style></head><body><div id=\"a\">x</div><div><div id=\"pw-parent\">"
        "<input id=\"pw\" type=\"password\" value=\"hunter2\"/><input id=\"name\" value=\"Ab\"/></div></div>"
        "<div id=\"long\"/></body></rml>");
    ASSERT_NE(doc_, nullptr);
    doc_->Show();
    context_->Update();
    StateRender::draws = 0;
    StateRender::clipSeen = false;
  }
  // The display state is global, so the clip and blend mode that a test set are put back before
  // the next one.
  void TearDown() override {
    D.state.clip(nullptr);
    D.state.setBlend(BLEND_ALPHA);
    RmlUiBackend::Shutdown();
  }
  Rml::Context* context_ = nullptr;
  Rml::ElementDocument* doc_ = nullptr;
};

TEST_F(RenderTest, DrawsUnclippedAndRestoresTheDisplayState) {
  // Differs from the premultiplied mode that each draw sets, so finding it afterwards shows it was
  // restored and not just left alone.
  D.state.setBlend(BLEND_ADD);
  const Rect clip(-0.5f, -0.5f, 0.5f, 0.5f);
  D.state.clip(&clip);
  RmlUiBackend::Render(context_);
  EXPECT_GT(StateRender::draws, 0);
  EXPECT_FALSE(StateRender::clipSeen) << "the context draws without the caller's clip";
  EXPECT_EQ(D.state.context().blend, BLEND_ADD);
  EXPECT_TRUE(D.state.clipOn);
  EXPECT_EQ(D.state.clipRect, clip);
  // The other half of the rule: without a clip before, there must be none after. Render restores
  // what it found and does not simply switch clipping on.
  D.state.clip(nullptr);
  RmlUiBackend::Render(context_);
  EXPECT_FALSE(D.state.clipOn);
  RmlUiBackend::Render(nullptr);  // nothing for no context
}

// Two upper-case digits per byte, the high half first: "Ab" gives 4162.
std::string Hex(const std::string& bytes) {
  std::string out;
  // Unsigned, so that a byte above 7F doesn't turn negative and index outside the digits.
  for (unsigned char c : bytes) {
    const char* digits = "0123456789ABCDEF";
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

TEST_F(RenderTest, ElementTrace) {
  // Longer than the 4096 bytes the trace may write, so the last check below can see the cut.
  doc_->GetElementById("long")->SetInnerRML(std::string(5000, 'w'));
  context_->Update();
  {
    ScopedEnv off("OV_RMLUI_TRACE", nullptr);
    ovtest::LogCapture log;
    RmlUiBackend::Render(context_);
    EXPECT_FALSE(log.has("RMLUI_")) << "off without the switch";
  }
  ovtest::LogCapture log;
  {
    ScopedEnv on("OV_RMLUI_TRACE", "0");  // any value turns it on
    RmlUiBackend::Render(context_);
  }
#ifdef OV_TEST_HOOKS
  const std::vector<std::string> lines = log.taken();
  // The spaces around the id keep "pw" from matching the line of "pw-parent". When nothing matches
  // it returns a readable text, which then appears in the failure message.
  auto line = [&](const std::string& id) {
    for (const std::string& l : lines)
      if (l.find(" id=" + id + " ") != std::string::npos) return l;
    return std::string("(no line for " + id + ")");
  };
  // Gives the number of lines when the id is missing. That is why the chain of comparisons below
  // ends with a check against lines.size(): it proves that the last id was found, and with it the
  // ones before.
  auto index = [&](const std::string& id) {
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].find(" id=" + id + " ") != std::string::npos) return i;
    return lines.size();
  };
  const Rml::Vector2i size = context_->GetDimensions();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "RMLUI_CONTEXT frame=" + std::to_string(Time.frame) + " width=" + std::to_string(size.x) +
                          " height=" + std::to_string(size.y) + " dp_ratio=1.000 documents=1");
  // rfind with position 0 tests the start of the line only. The prefix stops at the width, which
  // depends on the size of the context.
  EXPECT_EQ(line("a").rfind("RMLUI_ELEMENT frame=" + std::to_string(Time.frame) + " id=a x=0.000 y=0.000 w=", 0), 0u)
      << line("a");
  EXPECT_NE(line("a").find(" h=20.000 visible=1 hover=0 focus=0 active=0 placeholder=0 scroll=0.000 "),
            std::string::npos)
      << line("a");
  EXPECT_TRUE(line("a").ends_with(" value_hex= rml_hex=" + Hex("x"))) << line("a");
  // The first div is 20 pixels high by the style, so the next one starts at y = 20.
  EXPECT_NE(line("pw-parent").find(" x=0.000 y=20.000 "), std::string::npos) << line("pw-parent");
  EXPECT_LT(index("a"), index("pw-parent"));
  EXPECT_LT(index("pw-parent"), index("pw")) << "each element before its children";
  EXPECT_LT(index("pw"), index("name"));
  EXPECT_LT(index("name"), lines.size());
  EXPECT_TRUE(line("pw").ends_with(" value_hex= rml_hex=")) << "a password's value is never written: " << line("pw");
  EXPECT_TRUE(line("pw-parent").ends_with(" rml_hex=")) << "nor inside the markup around it: " << line("pw-parent");
  // Searches the whole log, so the password may not turn up in the line of any outer element
  // either.
  EXPECT_EQ(log.text().find(Hex("hunter2")), std::string::npos);
  // The field beside the password is still written out in full, here as 4162.
  EXPECT_NE(line("name").find(" value_hex=" + Hex("Ab") + " "), std::string::npos) << line("name");
  // Each byte becomes two digits, so exactly 8192 digits must follow the equals sign.
  EXPECT_TRUE(line("long").ends_with(" rml_hex=" + Hex(std::string(4096, 'w')))) << "inner markup cut at 4096 bytes";
#else
  EXPECT_FALSE(log.has("RMLUI_")) << "the trace exists only in test-hook builds";
#endif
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
  // The stream is a temporary that closes at the end of the statement, so the pak is complete on
  // disk before it is added below. Binary mode keeps its bytes from being changed as line ends.
  std::ofstream(pakPath, std::ios::binary).write(reinterpret_cast<const char*>(pak.data()), std::streamsize(pak.size()));
  std::ofstream(dir + "/plain \xC3\xA9.txt") << "plain";
  Paks.addRequired(DecodeUTF8(pakPath.c_str()), nullptr, true);

  EngineFileInterface files;
  Rml::String text;
  EXPECT_TRUE(files.LoadFile("packed.rml", text));
  EXPECT_EQ(text, body);
  // This name is not in the pak, so it is read from the disk. The new text must replace the old
  // content of the string and not be added to it.
  EXPECT_TRUE(files.LoadFile(dir + "/plain \xC3\xA9.txt", text));
  EXPECT_EQ(text, "plain");
  EXPECT_EQ(files.Open(dir + "/missing"), Rml::FileHandle(0));
  Rml::FileHandle f = files.Open("packed.rml");
  ASSERT_NE(f, Rml::FileHandle(0));
  EXPECT_EQ(files.Length(f), body.size());
  // The body is 17 bytes long, so four back from the end is position 13.
  EXPECT_TRUE(files.Seek(f, -4, SEEK_END));
  EXPECT_EQ(files.Tell(f), body.size() - 4);
  // Seeks beyond the end or before the start are refused and must not move the position. The read
  // below shows this, as it still starts at 13.
  EXPECT_FALSE(files.Seek(f, 100, SEEK_CUR));
  EXPECT_FALSE(files.Seek(f, -1, SEEK_SET));
  char tail[8] = {};
  // Asks for 8 bytes where only 4 are left and must report 4. The array starts out zeroed, so the
  // text is terminated for the comparison.
  EXPECT_EQ(files.Read(tail, sizeof tail, f), 4u);
  EXPECT_STREQ(tail, "rml>");
  // The handle is closed while the pak it was opened from is still loaded. The pak is then
  // dropped, as the list is global.
  files.Close(f);
  Paks.del();
}

}  // namespace
}  // namespace OV
