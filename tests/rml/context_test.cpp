// Contexts: documents in z-order, showing and closing, focus and the tab
// order, keys and text to the focus, failed loads and shutdown.
#include "rml_test_support.h"

namespace rmltest {
namespace {

// Drives contexts through the public Rml calls and checks which document is in front, which
// element holds the focus and where key input ends up. Most tests use the RmlTest fixture, which
// gives them a running library, a context and Load, while the shutdown test starts and stops the
// library itself. KeyLog flattens each event it hears into one line of text, so a test can compare
// type, target, bubbling element and parameters together. Focus tests show their documents first,
// because elements of an unshown document refuse the focus.
class KeyLog : public Rml::EventListener {
public:
  void ProcessEvent(Rml::Event& e) override {
    // The default of -1 marks a parameter the event does not carry, which keeps it apart from
    // shift=0, a key event without shift.
    lines.push_back(e.GetType() + " " + e.GetTargetElement()->GetId() + ">" + e.GetCurrentElement()->GetTagName() +
                    " key=" + std::to_string(e.GetParameter<int>("key_identifier", -1)) +
                    " shift=" + std::to_string(e.GetParameter<int>("shift_key", -1)) +
                    " text=" + e.GetParameter<Rml::String>("text", ""));
    // Runs after the line is stored, so a stopped event is still logged.
    if (stop) e.StopPropagation();
  }
  Rml::StringList lines;
  bool stop = false;
};

TEST_F(RmlTest, DocumentsKeepAZOrderAndPullToFront) {
  Rml::ElementDocument* a = Load("<p/>");
  Rml::ElementDocument* b = Load("<p/>");
  Rml::ElementDocument* c = Load("<p/>");
  a->SetId("a"), b->SetId("b"), c->SetId("c");
  // Index 0 is the back and the last index the front, so "abc" means c is on top.
  auto order = [&] {
    Rml::String s;
    for (int i = 0; i < context->GetNumDocuments(); ++i) s += context->GetDocument(i)->GetId();
    return s;
  };
  EXPECT_EQ(order(), "abc");
  a->PullToFront();
  EXPECT_EQ(order(), "bca");
  a->PushToBack();
  EXPECT_EQ(order(), "abc");
  // Show also raises the document: "abc" becomes "acb".
  b->Show();
  EXPECT_EQ(order(), "acb");
  EXPECT_EQ(context->GetDocument("c"), c);
  EXPECT_EQ(context->GetDocument(7), nullptr);
  c->Close();
  EXPECT_EQ(order(), "ab");
  EXPECT_EQ(context->GetNumDocuments(), 2);
}

TEST_F(RmlTest, FocusMovesWithPseudoClassAndEvents) {
  Rml::ElementDocument* doc = Load("<input id=a/><input id=b/><div style='display: none'><input id=hidden/></div>");
  Rml::Element* a = doc->GetElementById("a");
  Rml::Element* b = doc->GetElementById("b");
  EXPECT_FALSE(a->Focus());  // the document is not shown yet
  EXPECT_EQ(context->GetFocusElement(), nullptr);
  // With the default flags the document itself takes the focus, not its first input.
  doc->Show();
  EXPECT_EQ(context->GetFocusElement(), doc);
  ASSERT_TRUE(a->Focus());
  EXPECT_TRUE(a->IsPseudoClassSet("focus"));
  ASSERT_TRUE(b->Focus());
  EXPECT_FALSE(a->IsPseudoClassSet("focus"));
  EXPECT_EQ(context->GetFocusElement(), b);
  EXPECT_FALSE(doc->GetElementById("hidden")->Focus());
  a->Blur();  // not focused: nothing
  EXPECT_EQ(context->GetFocusElement(), b);
  // Blurring the focused input hands the focus to its parent, here the document, instead of
  // clearing it.
  b->Blur();
  EXPECT_EQ(context->GetFocusElement(), doc);
  EXPECT_FALSE(b->IsPseudoClassSet("focus"));
}

TEST_F(RmlTest, RemovingOrHidingTheFocusMovesIt) {
  Rml::ElementDocument* back = Load("<p/>");
  Rml::ElementDocument* front = Load("<div id=box><input id=field/></div>");
  back->Show();
  front->Show();
  Rml::Element* field = front->GetElementById("field");
  ASSERT_TRUE(field->Focus());
  // Removes the focused input from the tree. The field pointer must not be used after this, as the
  // element may be gone.
  front->GetElementById("box")->SetInnerRML("");
  EXPECT_EQ(context->GetFocusElement(), front);
  // The hidden document cannot keep the focus, so it passes to the document that is still shown.
  front->Hide();
  EXPECT_EQ(context->GetFocusElement(), back);
  back->Close();
  EXPECT_EQ(context->GetFocusElement(), nullptr);  // no shown document is left
}

TEST_F(RmlTest, ModalDocumentKeepsTheFocus) {
  Rml::ElementDocument* page = Load("<input id=a/>");
  Rml::ElementDocument* dialog = Load("<input id=ok/>");
  page->Show();
  dialog->Show(Rml::ModalFlag::Modal);
  EXPECT_FALSE(page->GetElementById("a")->Focus());
  EXPECT_TRUE(dialog->GetElementById("ok")->Focus());
  dialog->Hide();
  EXPECT_TRUE(page->GetElementById("a")->Focus());
}

// Positive indices come first in rising order, then the auto elements in document order; elements
// without a tab-index or with display: none are skipped. Four stops and five presses show the wrap
// back to "one", from where shift+tab returns to "last".
TEST_F(RmlTest, TabFollowsTabIndexAndWraps) {
  Rml::ElementDocument* doc = Load(R"(
      <div id=first style="tab-index: auto"/>
      <div id=skip/>
      <div id=two style="tab-index: 2"/>
      <div id=gone style="tab-index: auto; display: none"/>
      <div id=last style="tab-index: auto"/>
      <div id=one style="tab-index: 1"/>)");
  doc->Show();
  Rml::String visited;
  for (int i = 0; i < 5; ++i) {
    context->ProcessKeyDown(Rml::Input::KI_TAB, 0);
    visited += context->GetFocusElement()->GetId() + " ";
  }
  EXPECT_EQ(visited, "one two first last one ");
  context->ProcessKeyDown(Rml::Input::KI_TAB, Rml::Input::KM_SHIFT);
  EXPECT_EQ(context->GetFocusElement()->GetId(), "last");
}

TEST_F(RmlTest, KeysAndTextGoToTheFocusAndBubble) {
  Rml::ElementDocument* doc = Load("<div id=box><input id=field/></div>");
  doc->Show();
  KeyLog keys;
  doc->AddEventListener("keydown", &keys);
  doc->AddEventListener("keyup", &keys);
  doc->AddEventListener("textinput", &keys);
  ASSERT_TRUE(doc->GetElementById("field")->Focus());
  // True means that no listener stopped the event.
  EXPECT_TRUE(context->ProcessKeyDown(Rml::Input::KI_A, Rml::Input::KM_SHIFT));
  EXPECT_TRUE(context->ProcessTextInput(Rml::Character(0xE9)));
  EXPECT_TRUE(context->ProcessKeyUp(Rml::Input::KI_A, 0));
  // KI_A is 12. The character 0xE9 arrives as the two UTF-8 bytes C3 A9, and the text event has
  // neither key nor shift, hence the two -1.
  EXPECT_EQ(keys.lines, (Rml::StringList{"keydown field>body key=12 shift=1 text=",
                                         "textinput field>body key=-1 shift=-1 text=\xC3\xA9",
                                         "keyup field>body key=12 shift=0 text="}));
  keys.stop = true;
  EXPECT_FALSE(context->ProcessKeyDown(Rml::Input::KI_TAB, 0));  // stopped: the focus stays
  EXPECT_EQ(context->GetFocusElement()->GetId(), "field");
}

TEST_F(RmlTest, KeysWithoutFocusGoToTheFrontDocument) {
  KeyLog keys;
  EXPECT_TRUE(context->ProcessKeyDown(Rml::Input::KI_ESCAPE, 0));  // no document: nothing to do
  Rml::ElementDocument* doc = Load("<p/>");
  doc->SetId("d");
  // FocusFlag::None shows the document without focusing it, so the key has to find it as the front
  // document.
  doc->Show(Rml::ModalFlag::None, Rml::FocusFlag::None);
  doc->AddEventListener("keydown", &keys);
  context->ProcessKeyDown(Rml::Input::KI_ESCAPE, 0);
  EXPECT_EQ(keys.lines, (Rml::StringList{"keydown d>body key=81 shift=0 text="}));
}

TEST_F(RmlTest, FailedLoadLeavesTheContextUnchanged) {
  Load("<p/>");
  EXPECT_EQ(context->LoadDocument(RML_FIXTURES "/no-such-document.rml"), nullptr);
  EXPECT_EQ(context->LoadDocument(RML_FIXTURES), nullptr);  // a folder
  EXPECT_EQ(context->GetNumDocuments(), 1);
  EXPECT_TRUE(system.Warned("no-such-document.rml"));
}

TEST_F(RmlTest, DimensionsAndNamedContexts) {
  context->SetDimensions({1024, 768});
  EXPECT_EQ(context->GetDimensions(), Rml::Vector2i(1024, 768));
  EXPECT_EQ(Rml::CreateContext("test", {1, 1}), nullptr);  // name in use
  EXPECT_EQ(Rml::CreateContext("", {1, 1}), nullptr);
  Rml::Context* other = Rml::CreateContext("other", {1, 1});
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(Rml::GetContext("other"), other);
  // The fixture's own context and "other".
  EXPECT_EQ(Rml::GetNumContexts(), 2);
  EXPECT_TRUE(Rml::RemoveContext("other"));
  EXPECT_EQ(Rml::GetContext("other"), nullptr);
  EXPECT_FALSE(Rml::RemoveContext("other"));
}

// Counts detach calls, to show that shutdown lets go of listeners still attached.
class Counting : public Rml::EventListener {
public:
  void ProcessEvent(Rml::Event&) override {}
  void OnDetach(Rml::Element*) override { ++detached; }
  int detached = 0;
};

TEST(RmlShutdown, ReleasesEveryContextDocumentAndElement) {
  RecordingSystem system;
  Rml::SetSystemInterface(&system);
  ASSERT_TRUE(Rml::Initialise());
  Rml::Context* context = Rml::CreateContext("main", {100, 100});
  Rml::ElementDocument* doc = context->LoadDocumentFromMemory("<div id=a><span id=b/></div>");
  Counting listener;
  doc->GetElementById("b")->AddEventListener("click", &listener);
  // An observer pointer turns empty when its element is destroyed, so the test can check that
  // without touching freed memory.
  Rml::ObserverPtr<Rml::Element> a = doc->GetElementById("a")->GetObserverPtr();
  Rml::Shutdown();
  EXPECT_FALSE(a);
  EXPECT_EQ(listener.detached, 1);
  EXPECT_EQ(Rml::GetNumContexts(), 0);
  EXPECT_EQ(Rml::CreateContext("late", {1, 1}), nullptr);  // not initialised any more
  EXPECT_NE(Rml::GetSystemInterface(), &system);  // forgotten: the default is back
}

}  // namespace
}  // namespace rmltest
