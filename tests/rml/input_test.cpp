// Pointer input on a context: hit testing in stacking order, hover and active
// chains with their events, clicks, focus on press, the wheel, the cursor.
#include "rml_test_support.h"

#include "rml/event_listener.h"

namespace rmltest {
namespace {

class InputRecorder : public Rml::EventListener {
public:
  void ProcessEvent(Rml::Event& event) override {
    events.push_back(event.GetType() + " " + event.GetCurrentElement()->GetId());
  }
  Rml::StringList events;
};

class InputTest : public RenderTest {
protected:
  // Updates the context after building the page, so that the boxes have their places before a test
  // sends pointer input at fixed coordinates.
  Rml::ElementDocument* Scene(const Rml::String& style, const Rml::String& body) {
    Rml::ElementDocument* doc = Page(style, body);
    context->Update();
    return doc;
  }
  // Keeps "nothing is hovered" apart from hovering an element that has no id, such as the body,
  // which gives an empty string.
  Rml::String HoverId() {
    Rml::Element* hover = context->GetHoverElement();
    return hover ? hover->GetId() : "(none)";
  }
};

// Two boxes over each other: the top one unless it cannot be hit.
struct HitCase {
  // Becomes part of the test's name through the generator below, so it must be unique and made of
  // characters that are valid there.
  const char* name;
  // Added at the end of the #top rule, so it can override what stands before it; "width: 20px"
  // replaces the 50px.
  const char* top_style;
  const char* expected;
};

class HitTesting : public InputTest, public ::testing::WithParamInterface<HitCase> {};

TEST_P(HitTesting, HoverFindsWhatLiesOnTopAndTakesThePointer) {
  // Both boxes cover the same 50px square, and #top lies above because it comes later in the
  // document. The pointer at (30, 30) is inside both but clear of the 10px child, so the child
  // cannot take the hit.
  Scene(Rml::String("body { height: 0; } #under, #top { position: absolute; left: 0; top: 0; width: 50px; height: "
                    "50px; } #top { ") +
            GetParam().top_style + " } .hidden { display: none; }",
        "<div id='under'/><div id='top'><div id='child' style='width: 10px; height: 10px'/></div>");
  context->ProcessMouseMove(30, 30, 0);
  EXPECT_EQ(HoverId(), GetParam().expected);
}

// Only the first case leaves #top in the way. In the others the same point has to fall through to
// #under; in the clipped case, for example, x = 30 lies beyond the 20px width.
const HitCase kHitCases[] = {
    {"TopIsHit", "", "top"},
    {"DisplayNoneIsNeverHit", "display: none;", "under"},
    {"VisibilityHiddenIsNeverHit", "visibility: hidden;", "under"},
    {"PointerEventsNonePassesToWhatLiesBelow", "pointer-events: none;", "under"},
    {"ZIndexBelowPutsItUnder", "z-index: -1;", "under"},
    {"ClippedPartIsNotHit", "overflow: hidden; width: 20px;", "under"},
};
INSTANTIATE_TEST_SUITE_P(Input, HitTesting, ::testing::ValuesIn(kHitCases),
                         [](const auto& info) { return Rml::String(info.param.name); });

TEST_F(InputTest, HiddenClassAndHiddenDocumentsAreNotHit) {
  Rml::ElementDocument* doc = Scene(".hidden { display: none; } #a { width: 50px; height: 50px; }", "<div id='a'/>");
  Rml::Element* a = doc->GetElementById("a");
  context->ProcessMouseMove(10, 10, 0);
  EXPECT_EQ(HoverId(), "a");
  a->SetClass("hidden", true);
  context->Update();
  // Each move in this test shifts x by one pixel, so the context gets a real change of position
  // after each change to the page.
  context->ProcessMouseMove(11, 10, 0);
  // Only "a" is ruled out, as the body may still lie under the pointer. Once the whole document is
  // hidden, nothing may be hovered at all.
  EXPECT_NE(HoverId(), "a");
  doc->Hide();
  context->ProcessMouseMove(12, 10, 0);
  EXPECT_EQ(context->GetHoverElement(), nullptr);
  EXPECT_TRUE(context->ProcessMouseMove(13, 10, 0));  // over nothing
}

// Hidden after a layout (the element itself or its parent), with the pointer
// still over it: a press and release there reach neither it nor anything in
// it, and it is no longer hovered.
TEST_F(InputTest, AnElementHiddenUnderThePointerTakesNoClick) {
  for (const char* hidden : {"b", "a"}) {
    Rml::ElementDocument* doc = Scene("#c, #a { width: 50px; height: 50px; } #a { position: absolute; left: 0; top: 0; } "
                                      "#b { width: 20px; height: 20px; }",
                                      "<div id='c'/><div id='a'><div id='b'/></div>");
    InputRecorder recorder;
    for (const char* id : {"a", "b", "c"}) doc->GetElementById(id)->AddEventListener("click", &recorder);
    context->ProcessMouseMove(10, 10, 0);
    ASSERT_EQ(HoverId(), "b");
    doc->GetElementById(hidden)->SetProperty("display", "none");
    context->Update();
    context->ProcessMouseButtonDown(0, 0);
    context->ProcessMouseButtonUp(0, 0);
    const Rml::StringList expected = hidden == std::string("b") ? Rml::StringList{"click a"} : Rml::StringList{"click c"};
    EXPECT_EQ(recorder.events, expected) << hidden << " hidden";
    EXPECT_FALSE(doc->GetElementById(hidden)->IsPseudoClassSet("hover")) << hidden << " hidden";
    doc->Close();
    context->Update();
  }
}

TEST_F(InputTest, ModalDocumentTakesThePointerFromThoseBehindIt) {
  Rml::ElementDocument* back = Scene("#a { width: 100px; height: 50px; }", "<div id='a'/>");
  Rml::ElementDocument* modal = Page("body { width: 20px; height: 20px; }", "");
  modal->Show(Rml::ModalFlag::Modal);
  context->Update();
  // Inside the 20px modal body, which has no children, so the document element itself is hovered.
  context->ProcessMouseMove(10, 10, 0);
  EXPECT_EQ(context->GetHoverElement(), modal);
  // Outside the modal body but over #a. The page behind must not be hit even where the modal
  // document does not cover it.
  context->ProcessMouseMove(50, 10, 0);
  EXPECT_EQ(context->GetHoverElement(), nullptr) << "the page behind the modal document is not hit";
  // Hiding the modal document has to lift the block; the next move finds #a again.
  modal->Hide();
  context->ProcessMouseMove(51, 10, 0);
  EXPECT_EQ(context->GetHoverElement(), back->GetElementById("a"));
}

TEST_F(InputTest, HoverChainAndOverOutEvents) {
  Rml::ElementDocument* doc = Scene("#a { width: 50px; height: 50px; } #b { width: 20px; height: 20px; } "
                                    "#c { width: 50px; height: 20px; }",
                                    "<div id='a'><div id='b'/></div><div id='c'/>");
  InputRecorder recorder;
  for (const char* id : {"a", "b", "c"})
    for (const char* type : {"mouseover", "mouseout"}) doc->GetElementById(id)->AddEventListener(type, &recorder);
  context->ProcessMouseMove(5, 5, 0);
  EXPECT_TRUE(doc->GetElementById("b")->IsPseudoClassSet("hover"));
  EXPECT_TRUE(doc->GetElementById("a")->IsPseudoClassSet("hover"));
  EXPECT_TRUE(doc->IsPseudoClassSet("hover"));
  context->ProcessMouseMove(5, 60, 0);
  EXPECT_FALSE(doc->GetElementById("a")->IsPseudoClassSet("hover"));
  EXPECT_TRUE(doc->GetElementById("c")->IsPseudoClassSet("hover"));
  EXPECT_EQ(recorder.events, (Rml::StringList{"mouseover b", "mouseover a", "mouseout b", "mouseout a", "mouseover c"}));
}

TEST_F(InputTest, ClickGoesToTheDeepestElementUnderPressAndRelease) {
  Rml::ElementDocument* doc = Scene("#row { width: 100px; height: 20px; } .cell { display: inline-block; width: 40px; height: 20px; }",
                                    "<div id='row'><div class='cell' id='l'/><div class='cell' id='r'/></div>");
  InputRecorder recorder;
  for (const char* id : {"row", "l", "r"}) doc->GetElementById(id)->AddEventListener("click", &recorder);
  struct Gesture {
    int down_x, up_x;
    Rml::StringList clicks;
  };
  const Gesture gestures[] = {
      {5, 10, {"click l", "click row"}},   // press and release on the same cell
      {5, 50, {"click row"}},              // from one cell to the other: their row
      {5, 90, {"click row"}},              // released on the row beside the cells
      {5, 150, {}},                        // released outside the row
  };
  for (const Gesture& g : gestures) {
    recorder.events.clear();
    context->ProcessMouseMove(g.down_x, 10, 0);
    context->ProcessMouseButtonDown(0, 0);
    EXPECT_TRUE(doc->GetElementById("row")->IsPseudoClassSet("active"));
    context->ProcessMouseMove(g.up_x, 10, 0);
    context->ProcessMouseButtonUp(0, 0);
    EXPECT_FALSE(doc->GetElementById("row")->IsPseudoClassSet("active"));
    EXPECT_EQ(recorder.events, g.clicks) << g.down_x << " to " << g.up_x;
  }
}

TEST_F(InputTest, PressFocusesTheNearestFocusableElement) {
  // Only #field can take the focus, by its tab-index. The first press lands on the plain box
  // inside it and has to search upwards.
  Rml::ElementDocument* doc = Scene("#field { width: 50px; height: 20px; tab-index: auto; } #plain { width: 50px; height: 20px; }",
                                    "<div id='field'><div id='inner' style='width: 10px; height: 10px'/></div><div id='plain'/>");
  context->ProcessMouseMove(5, 5, 0);
  context->ProcessMouseButtonDown(0, 0);
  context->ProcessMouseButtonUp(0, 0);
  EXPECT_EQ(context->GetFocusElement(), doc->GetElementById("field"));
  // The field ends at y = 20, so this press falls on #plain, which cannot take the focus and has
  // no ancestor that does.
  context->ProcessMouseMove(5, 25, 0);
  // The button is not released before the check, because the focus is decided by the press.
  context->ProcessMouseButtonDown(0, 0);
  EXPECT_EQ(context->GetFocusElement(), doc->GetElementById("field")) << "the focus stays where nothing takes it";
}

// Presses on two boxes side by side (l at 0..50, r at 50..100); each press is
// at a time and place, with a button. The double click needs the same button
// on the same element within 0.5 s and 3 dp; a third press starts a new pair.
TEST_F(InputTest, TwoClosePressesOfOneButtonMakeADoubleClick) {
  // One press with its time in seconds and its place in px. The loop sends a matching release
  // right after it.
  struct Press {
    double time;
    int x, y, button;
  };
  // A series of presses at one dp ratio, with the double clicks it should give.
  struct Case {
    const char* name;
    float dp_ratio;
    Rml::Vector<Press> presses;
    Rml::StringList doubles;  // "dblclick <element> <button>" in order
  };
  // Both limits are tried from each side. 0.5 s still counts and 0.51 s does not; a negative
  // interval is refused although it is below the limit. A step of (2, 2) is about 2.8px and
  // counts, while 4px is too far. At ratio 2 the limit of 3dp is 6px, so 5px passes. Moving from x
  // = 49 to 51 is close enough but crosses from l to r. Of three quick presses the second
  // completes the pair, so the third has no partner.
  const Case cases[] = {
      {"a quick pair", 1, {{0, 10, 10, 0}, {0.3, 10, 10, 0}}, {"dblclick l 0"}},
      {"at the time limit", 1, {{0, 10, 10, 0}, {0.5, 10, 10, 0}}, {"dblclick l 0"}},
      {"too slow", 1, {{0, 10, 10, 0}, {0.51, 10, 10, 0}}, {}},
      {"a clock that went back", 1, {{1, 10, 10, 0}, {0.9, 10, 10, 0}}, {}},
      {"within the distance", 1, {{0, 10, 10, 0}, {0.1, 12, 12, 0}}, {"dblclick l 0"}},
      {"too far", 1, {{0, 10, 10, 0}, {0.1, 14, 10, 0}}, {}},
      {"the distance is in dp", 2, {{0, 10, 10, 0}, {0.1, 15, 10, 0}}, {"dblclick l 0"}},
      {"on another element", 1, {{0, 49, 10, 0}, {0.1, 51, 10, 0}}, {}},
      {"another button", 1, {{0, 10, 10, 0}, {0.1, 10, 10, 1}}, {}},
      {"the right button's own pair", 1, {{0, 60, 10, 1}, {0.1, 60, 10, 1}}, {"dblclick r 1"}},
      {"three presses: one pair", 1, {{0, 10, 10, 0}, {0.1, 10, 10, 0}, {0.2, 10, 10, 0}}, {"dblclick l 0"}},
      {"four presses: two pairs", 1, {{0, 10, 10, 0}, {0.1, 10, 10, 0}, {0.2, 10, 10, 0}, {0.3, 10, 10, 0}},
       {"dblclick l 0", "dblclick l 0"}},
      {"a press outside ends the pair", 1, {{0, 10, 10, 0}, {0.1, 10, 80, 0}, {0.2, 10, 10, 0}}, {}},
  };
  // Adds the button to the entry, and skips events that only pass through an element on their way
  // from a descendant.
  class Doubles : public Rml::EventListener {
  public:
    void ProcessEvent(Rml::Event& event) override {
      if (event.GetCurrentElement() != event.GetTargetElement()) return;
      events.push_back(event.GetType() + " " + event.GetCurrentElement()->GetId() + " " +
                       std::to_string(event.GetParameter<int>("button", -1)));
    }
    Rml::StringList events;
  };
  for (const Case& c : cases) {
    // The old documents are unloaded before each case, so its first press cannot pair with the
    // last one of the case before. That can matter: "too slow" ends at 0.51 s and the next case
    // starts at 1 s on the same spot, only 0.49 s later.
    SCOPED_TRACE(c.name);
    while (context->GetNumDocuments() > 0) context->UnloadDocument(context->GetDocument(0));
    context->SetDensityIndependentPixelRatio(c.dp_ratio);
    Rml::ElementDocument* doc = Scene("body { height: 50px; } #l, #r { position: absolute; top: 0; width: 50px; "
                                      "height: 50px; } #r { left: 50px; }",
                                      "<div id='l'/><div id='r'/>");
    Doubles doubles;
    for (const char* id : {"l", "r"}) doc->GetElementById(id)->AddEventListener("dblclick", &doubles);
    for (const Press& p : c.presses) {
      // The presses are timed by the system interface's clock, so it has to be set before the
      // input is sent.
      system.now = p.time;
      context->ProcessMouseMove(p.x, p.y, 0);
      context->ProcessMouseButtonDown(p.button, 0);
      context->ProcessMouseButtonUp(p.button, 0);
    }
    EXPECT_EQ(doubles.events, c.doubles);
  }
  context->SetDensityIndependentPixelRatio(1);
}

// The double click comes after the press's mousedown and focus, and bubbles.
TEST_F(InputTest, DoubleClickFollowsThePressAndBubbles) {
  Rml::ElementDocument* doc = Scene("#outer { width: 50px; height: 50px; tab-index: auto; }",
                                    "<div id='outer'><div id='inner' style='width: 20px; height: 20px'/></div>");
  InputRecorder recorder;
  for (const char* id : {"outer", "inner"})
    for (const char* type : {"mousedown", "dblclick", "focus", "mouseup", "click"})
      doc->GetElementById(id)->AddEventListener(type, &recorder);
  context->ProcessMouseMove(5, 5, 0);
  for (double t : {0.0, 0.2}) {
    system.now = t;
    context->ProcessMouseButtonDown(0, 0);
    context->ProcessMouseButtonUp(0, 0);
  }
  const Rml::StringList expected = {"mousedown inner", "mousedown outer", "focus outer", "mouseup inner",
                                    "mouseup outer",   "click inner",     "click outer", "mousedown inner",
                                    "mousedown outer", "dblclick inner",  "dblclick outer", "mouseup inner",
                                    "mouseup outer",   "click inner",     "click outer"};
  EXPECT_EQ(recorder.events, expected);
}

// Wheel input in steps, where a positive delta scrolls down, with the final offset in px and the
// number of scroll events it should cause.
struct WheelCase {
  const char* name;
  const char* overflow;
  Rml::Vector<float> deltas;
  float scroll_top;
  int scroll_events;
};

class Wheel : public InputTest, public ::testing::WithParamInterface<WheelCase> {};

// A box of 50px showing 200px of items; one wheel step is 40px.
TEST_P(Wheel, ScrollsOnlyABoxWithOverflowAndStopsAtBothEnds) {
  const WheelCase& c = GetParam();
  Rml::ElementDocument* doc = Scene(Rml::String("#list { width: 80px; height: 50px; overflow: ") + c.overflow +
                                        "; } .item { height: 40px; }",
                                    "<div id='list'><div class='item' id='i0'/><div class='item'/><div class='item'/>"
                                    "<div class='item'/><div class='item'/></div>");
  Rml::Element* list = doc->GetElementById("list");
  int scrolls = 0;
  // A struct defined inside a function cannot use that function's local variables, so the counter
  // is reached through a pointer, which has to be set before the first event arrives.
  struct Count : Rml::EventListener {
    int* n;
    void ProcessEvent(Rml::Event&) override { ++*n; }
  } counter;
  counter.n = &scrolls;
  list->AddEventListener("scroll", &counter);
  context->ProcessMouseMove(10, 10, 0);
  // One call for each step, so that steps past an end are separate attempts and would show up as
  // extra scroll events.
  for (float delta : c.deltas) context->ProcessMouseWheel(delta, 0);
  EXPECT_EQ(list->GetScrollTop(), c.scroll_top);
  EXPECT_EQ(scrolls, c.scroll_events);
}

// The offset can reach 200 - 50 = 150. Six steps down give 40, 80, 120 and then 150 instead of
// 160, and the last two change nothing, so there are four events. In "StopsAtTheTop" the offset
// goes to 40 and back to 0, and the two further steps up are silent. Hidden and visible overflow
// do not react to the wheel.
const WheelCase kWheelCases[] = {
    {"DownOneStep", "auto", {1}, 40, 1},
    {"StopsAtTheBottom", "auto", {1, 1, 1, 1, 1, 1}, 150, 4},
    {"StopsAtTheTop", "auto", {1, -1, -1, -1}, 0, 2},
    {"HiddenOverflowDoesNotScroll", "hidden", {1}, 0, 0},
    {"VisibleOverflowDoesNotScroll", "visible", {1}, 0, 0},
};
INSTANTIATE_TEST_SUITE_P(Input, Wheel, ::testing::ValuesIn(kWheelCases),
                         [](const auto& info) { return Rml::String(info.param.name); });

TEST_F(InputTest, ScrolledContentIsHitWhereItIsShown) {
  // The items add up to 120px in a 50px box, so one 40px step fits within the 70px of scrolling
  // and is not cut short.
  Rml::ElementDocument* doc = Scene("#list { width: 80px; height: 50px; overflow: auto; } .item { height: 40px; }",
                                    "<div id='list'><div class='item' id='i0'/><div class='item' id='i1'/><div "
                                    "class='item' id='i2'/></div>");
  context->ProcessMouseMove(10, 10, 0);
  EXPECT_EQ(HoverId(), "i0");
  context->ProcessMouseWheel(1, 0);
  // The pointer stays at y = 10. After the step that is 50px into the content, inside the second
  // item, which covers 40 to 80. Its top is now at 40 - 40 = 0, so hit testing and the reported
  // position must both take the scroll offset into account.
  EXPECT_EQ(HoverId(), "i1") << "the hover follows the content under a still pointer";
  EXPECT_EQ(doc->GetElementById("i1")->GetAbsoluteTop(), 0);
}

TEST_F(InputTest, HoveredCursorReachesTheSystemInterface) {
  Scene("#a { width: 50px; height: 20px; cursor: pointer; } #b { width: 50px; height: 20px; cursor: text; }",
        "<div id='a'/><div id='b'/>");
  context->ProcessMouseMove(5, 5, 0);
  context->ProcessMouseMove(6, 5, 0);
  context->ProcessMouseMove(5, 25, 0);
  context->ProcessMouseMove(5, 95, 0);
  // Four moves give three entries: the second move stays within #a and its cursor is not reported
  // again. Leaving both boxes is reported too, so the pointer does not keep the last box's cursor.
  EXPECT_EQ(system.cursors, (Rml::StringList{"pointer", "text", ""}));
}

}  // namespace
}  // namespace rmltest
