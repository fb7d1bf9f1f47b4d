// The on-screen controller keyboard over a real document context: a page
// with text fields, the pad driven through SDL virtual controllers, and what
// the focused field receives recorded by a listener.
#include <string>
#include <vector>

#include "launcher/i18n/lookup.h"
#include "launcher/i18n/state.h"
#include "launcher/ui/pad/controller_keyboard.h"
#include "rml/element.h"
#include "rml/element_document.h"
#include "rml/event.h"
#include "rml/event_listener.h"
#include "rml/input.h"
#include "tests/launcher/ui/pad/pad_fixture.h"

using namespace ivn::pad;
using namespace padtest;

namespace {

constexpr const char* kPage =
    "<rml><body>"
    "<input id='name' type='text'/><input id='bare'/><input id='pw' type='password'/>"
    "<input id='mail' type='email'/><input id='check' type='checkbox'/><input id='off' type='text' disabled/>"
    "<input id='ro' type='text' readonly/><textarea id='notes'></textarea><div id='plain' tab-index='0'></div>"
    "<div style='display: none'><input id='hidden' type='text'/></div>"
    "</body></rml>";

// What reached the page: typed text as it is, keys as <n>.
class FieldInput : public Rml::EventListener {
 public:
  void ProcessEvent(Rml::Event& e) override {
    if (e.GetType() == "textinput") text += e.GetParameter<std::string>("text", "");
    else text += "<" + std::to_string(e.GetParameter<int>("key_identifier", 0)) + ">";
  }
  std::string text;
};

ivn::i18n::Catalog Labels() {
  ivn::i18n::Catalog c;
  c.language = "en";
  const char* keys[] = {"hint_select", "hint_symbols", "hint_letters", "hint_finish", "shift", "letters",
                        "space", "delete", "left", "right", "enter", "close"};
  for (const char* k : keys) c.messages[std::string("launcher.controller_keyboard.") + k] = std::string("T:") + k;
  c.messages["launcher.controller_keyboard.hint_finish"] = "Start & <done>";
  return c;
}

void UseCatalog(ivn::i18n::Catalog catalog) {
  ivn::i18n::Language en;
  en.code = "en";
  ivn::i18n::Activate(ivn::i18n::GetState().formatter, std::move(en), {std::move(catalog)});
}

class Keyboard : public Pad {
 protected:
  void SetUp() override {
    Pad::SetUp();
    UseCatalog(Labels());
    page_ = document_context->LoadDocumentFromMemory(kPage);
    ASSERT_NE(page_, nullptr);
    page_->Show();
    page_->AddEventListener("textinput", &input_);
    page_->AddEventListener("keydown", &input_);
    pad_ = Attach();
    Wake(pad_);
  }
  void TearDown() override {
    padMouseShutdown(&context_);
    page_->RemoveEventListener("textinput", &input_);
    page_->RemoveEventListener("keydown", &input_);
    page_->Close();
    Pad::TearDown();
  }
  Rml::Element* Field(const char* id) { return page_->GetElementById(id); }
  // Focuses a field and lets the pad come to rest, so the keyboard is armed.
  void FocusAndArm(const char* id) {
    ASSERT_TRUE(Field(id)->Focus());
    Frame();
    Frame();
  }
  void Tap(int button) {
    Button(pad_, button, true);
    Frame();
    Button(pad_, button, false);
    Frame();
  }
  void TapHat(Uint8 hat) {
    SDL_JoystickSetVirtualHat(pad_, 0, hat);
    Frame();
    SDL_JoystickSetVirtualHat(pad_, 0, SDL_HAT_CENTERED);
    Frame();
  }
  // Walks the selection to a key with the d-pad (it is kept between openings).
  void GoTo(int key) {
    while (controllerKeyboardSelected() / 10 != key / 10) TapHat(SDL_HAT_DOWN);
    while (controllerKeyboardSelected() % 10 != key % 10) TapHat(SDL_HAT_RIGHT);
  }
  std::string Inner(const char* id) { return controllerDocument()->GetElementById(id)->GetInnerRML(); }
  static Rml::ElementDocument* controllerDocument() { return controllerKeyboardDocument(); }

  Rml::ElementDocument* page_ = nullptr;
  SDL_Joystick* pad_ = nullptr;
  FieldInput input_;
};

// --- Which fields open it ---

TEST_F(Keyboard, OpensOnlyForEnabledWritableVisibleTextFields) {
  struct Case {
    const char* id;
    bool opens;
  } cases[] = {
      {"name", true},   {"bare", true}, {"pw", true}, {"mail", true},    {"notes", true},
      {"check", false}, {"off", false}, {"ro", false}, {"plain", false}, {"hidden", false},
  };
  for (const Case& c : cases) {
    page_->Focus();
    Frame();
    ASSERT_FALSE(controllerKeyboardShown());
    Field(c.id)->Focus();
    Frame();
    EXPECT_EQ(controllerKeyboardShown(), c.opens) << c.id;
  }
}

TEST_F(Keyboard, TheDocumentHasFiveRowsOfTenKeysAndTheHint) {
  FocusAndArm("name");
  Rml::ElementDocument* d = controllerDocument();
  ASSERT_NE(d, nullptr);
  EXPECT_NE(d->GetElementById("ck-49"), nullptr);
  EXPECT_EQ(d->GetElementById("ck-50"), nullptr);
  EXPECT_EQ(Inner("ck-0"), "1");
  EXPECT_EQ(Inner("ck-40"), "T:shift");
  EXPECT_EQ(Inner("ck-45"), "@");
  GoTo(0);
  EXPECT_TRUE(d->GetElementById("ck-0")->IsClassSet("selected"));
  EXPECT_FALSE(d->GetElementById("ck-1")->IsClassSet("selected"));
  EXPECT_EQ(Inner("ck-hint"), "T:hint_select<br/>T:hint_letters | Start &amp; &lt;done&gt;");
  EXPECT_EQ(document_context->GetFocusElement(), Field("name"));  // shown without taking the focus
}

TEST_F(Keyboard, MissingCatalogKeysShowTheMissingKeyText) {
  UseCatalog({});
  FocusAndArm("name");
  EXPECT_EQ(Inner("ck-40"), "[launcher.controller_keyboard.shift]");
  EXPECT_EQ(Inner("ck-hint").substr(0, 42), "[launcher.controller_keyboard.hint_select]");
}

// --- Typing ---

TEST_F(Keyboard, TheFocusingPressTypesNothingAndTheNextPressTypes) {
  Button(pad_, 0, true);
  Frame();
  Field("name")->Focus();  // the press's click focused the field
  Frame();
  EXPECT_TRUE(controllerKeyboardShown());
  Button(pad_, 0, false);
  Frame();
  EXPECT_EQ(input_.text, "");
  EXPECT_EQ(input_.text, "");
  GoTo(1);
  Tap(0);
  EXPECT_EQ(input_.text, "2");
}

TEST_F(Keyboard, MovesWrapAroundBothWays) {
  FocusAndArm("name");
  GoTo(0);
  struct Step {
    Uint8 hat;
    int selected;
  } steps[] = {{SDL_HAT_LEFT, 9}, {SDL_HAT_RIGHT, 0}, {SDL_HAT_UP, 40}, {SDL_HAT_DOWN, 0}, {SDL_HAT_DOWN, 10}};
  for (const Step& s : steps) {
    TapHat(s.hat);
    EXPECT_EQ(controllerKeyboardSelected(), s.selected) << int(s.hat);
  }
  // The left stick stands in for the d-pad.
  Axis(pad_, 0, 32767);
  Frame();
  Axis(pad_, 0, 0);
  Frame();
  EXPECT_EQ(controllerKeyboardSelected(), 11);
}

TEST_F(Keyboard, HoldingADirectionRepeatsAfter0_4sThenEvery0_09s) {
  FocusAndArm("name");
  const int start = controllerKeyboardSelected() % 10;
  SDL_JoystickSetVirtualHat(pad_, 0, SDL_HAT_RIGHT);
  for (int i = 0; i < 120; ++i) Frame(0.005);  // 0.6 s: at once, 0.4, 0.49, 0.58
  SDL_JoystickSetVirtualHat(pad_, 0, SDL_HAT_CENTERED);
  Frame();
  EXPECT_EQ((controllerKeyboardSelected() % 10 - start + 10) % 10, 4);
}

TEST_F(Keyboard, ShiftAndSymbolModes) {
  FocusAndArm("name");
  Tap(3);  // Y: shift
  EXPECT_TRUE(controllerKeyboardShift());
  struct Case {
    int key;
    const char* text;
  } shifted[] = {{10, "Q"}, {0, "!"}, {1, "@"}, {29, "\""}, {38, ">"}, {37, "<"}, {39, "+"}, {41, " "}, {42, ""}};
  for (const Case& c : shifted) EXPECT_EQ(controllerKeyboardKeyText(c.key), c.text) << c.key;
  Tap(4);  // left bumper: symbols
  EXPECT_TRUE(controllerKeyboardSymbols());
  EXPECT_EQ(Inner("ck-40"), "T:letters");
  Case symbols[] = {{10, "!"}, {11, "#"}, {20, "="}, {26, "\\"}, {30, "@"}, {39, "?"}, {0, "1"}};
  for (const Case& c : symbols) EXPECT_EQ(controllerKeyboardKeyText(c.key), c.text) << c.key;
  Tap(3);  // Y in symbols mode: back to letters, shift kept
  EXPECT_FALSE(controllerKeyboardSymbols());
  EXPECT_TRUE(controllerKeyboardShift());
  // Shift then the key q types Q into the field.
  GoTo(10);
  Tap(0);
  EXPECT_EQ(input_.text, "Q");
}

TEST_F(Keyboard, ActionKeysAndButtons) {
  FocusAndArm("name");
  const std::string back = "<" + std::to_string(Rml::Input::KI_BACK) + ">";
  Tap(2);  // X: Backspace
  EXPECT_EQ(input_.text, back);
  input_.text.clear();
  GoTo(43);
  Tap(0);  // Left arrow
  GoTo(45);
  Tap(0);  // "@"
  EXPECT_EQ(input_.text, "<" + std::to_string(Rml::Input::KI_LEFT) + ">@");
}

// --- Finishing ---

TEST_F(Keyboard, StartSendsEnterBlursAndHidesWhileBHidesWithoutEnter) {
  FocusAndArm("name");
  Tap(11);
  EXPECT_EQ(input_.text, "<" + std::to_string(Rml::Input::KI_RETURN) + ">");
  EXPECT_NE(document_context->GetFocusElement(), Field("name"));
  EXPECT_FALSE(controllerKeyboardShown());

  input_.text.clear();
  FocusAndArm("pw");
  EXPECT_TRUE(controllerKeyboardShown());
  Tap(1);
  EXPECT_EQ(input_.text, "");
  EXPECT_NE(document_context->GetFocusElement(), Field("pw"));
  EXPECT_FALSE(controllerKeyboardShown());
}

TEST_F(Keyboard, RealKeyboardUseHidesItInTheSameFrame) {
  FocusAndArm("name");
  ASSERT_TRUE(controllerKeyboardShown());
  OV::Keyboard.push(65, 0);
  Frame();
  OV::Keyboard.release(65);
  EXPECT_FALSE(controllerKeyboardShown());
  EXPECT_EQ(document_context->GetFocusElement(), Field("name"));  // the field keeps the focus
}

// A field the page removes while the keyboard types into it (here on
// Backspace, with the close key pressed in the same frame) is not touched again.
TEST_F(Keyboard, AFieldRemovedWhileTypingIsLeftAlone) {
  struct Remover : Rml::EventListener {
    Rml::ElementDocument* page = nullptr;
    void ProcessEvent(Rml::Event&) override { page->SetInnerRML("<input id='other' type='text'/>"); }
  } remover;
  remover.page = page_;
  FocusAndArm("name");
  GoTo(49);
  page_->AddEventListener("keydown", &remover);
  Button(pad_, 2, true);  // X: Backspace, which removes the field
  Button(pad_, 0, true);  // A on the close key, which blurs the field
  Frame();
  page_->RemoveEventListener("keydown", &remover);
  EXPECT_EQ(Field("name"), nullptr);
  EXPECT_FALSE(controllerKeyboardShown());
  Button(pad_, 2, false);
  Button(pad_, 0, false);
  Frame();
}

// While it has the pad, the virtual mouse lets go of what it held and stays put.
TEST_F(Keyboard, TakingThePadReleasesTheVirtualMouse) {
  Button(pad_, 2, true);  // X held: right button down
  Frame();
  context_.clear();
  Field("name")->Focus();
  Axis(pad_, 0, 32767);
  Frame(0.05);
  EXPECT_EQ(context_.buttons(), "off u1");
  EXPECT_EQ(context_.lastMove()->a, -1000);
}

}  // namespace
