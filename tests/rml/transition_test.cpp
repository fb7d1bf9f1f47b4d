// Transitions of opacity and colour, timed by the system interface's clock in
// Context::Update: a change starts moving at the update that first sees it.
#include "rml_test_support.h"

namespace rmltest {
namespace {

class TransitionTest : public RenderTest {
protected:
  // Loads the box and draws it once, so that it has settled opaque and black before a test adds
  // "off". Without that frame there would be no earlier value to move from.
  Rml::Element* Box(const Rml::String& transition) {
    Rml::ElementDocument* doc = Page("#a { width: 20px; height: 20px; opacity: 1; background-color: #000000; "
                                     "transition: " + transition + "; } #a.off { opacity: 0; background-color: #ff0000; }",
                                     "<div id='a'/>");
    Frame();
    return doc->GetElementById("a");
  }
  // The time is absolute, not a step. The clock is set before the frame because the update in it
  // works out the value that is then read.
  float OpacityAt(Rml::Element* e, double time) {
    system.now = time;
    Frame();
    return e->GetComputedValues().Opacity();
  }
};

TEST_F(TransitionTest, OpacityMovesLinearlyOverItsDurationAfterItsDelay) {
  Rml::Element* a = Box("opacity 1s linear-in 0.5s");
  a->SetClass("off", true);
  struct Step {
    double time;
    float opacity;
  };
  // The frame at 0 sees the change and starts the clock. The value holds through the delay, then
  // falls: at 1.25 it is 1 - (1.25 - 0.5) / 1 = 0.25, and it reaches 0 at 1.5.
  for (const Step& s : {Step{0, 1}, Step{0.5, 1}, Step{1.0, 0.5}, Step{1.25, 0.25}, Step{1.5, 0}, Step{3, 0}})
    EXPECT_NEAR(OpacityAt(a, s.time), s.opacity, 1e-4) << s.time;
  // A finished transition is removed and not kept at its end value.
  EXPECT_TRUE(a->GetTransitions().empty());
}

TEST_F(TransitionTest, ReplacedHalfwayStartsFromItsCurrentValue) {
  Rml::Element* a = Box("opacity 1s linear-in");
  a->SetClass("off", true);
  // Starts the transition at time 0; otherwise the frame at 0.5 would be the first to see the
  // change.
  Frame();
  EXPECT_NEAR(OpacityAt(a, 0.5), 0.5, 1e-4);
  a->SetClass("off", false);  // back to 1, from 0.5
  EXPECT_NEAR(OpacityAt(a, 0.5), 0.5, 1e-4);
  // The way back takes the full second from 0.5 on, though only half the distance is left: 0.5 +
  // 0.5 * 0.5 = 0.75, and 1 is reached at 1.5.
  EXPECT_NEAR(OpacityAt(a, 1.0), 0.75, 1e-4);
  EXPECT_NEAR(OpacityAt(a, 1.5), 1, 1e-4);
}

TEST_F(TransitionTest, ColourTransitionRedrawsTheBackground) {
  Rml::ElementDocument* doc = Page("#a { width: 20px; height: 20px; background-color: #000000; color: #000000; "
                                   "transition: background-color 1s linear-in; } #a.red { background-color: #ff0000; "
                                   "color: #ffffff; }",
                                   "<div id='a'/>");
  Frame();
  Rml::Element* a = doc->GetElementById("a");
  a->SetClass("red", true);
  Frame();
  system.now = 0.5;
  Frame();
  EXPECT_EQ(a->GetComputedValues().BackgroundColor(), (Rml::Colourb{128, 0, 0, 255}));
  // Reading the pixel as well shows that the moving colour is drawn, not just computed. Half of
  // 255 is 127.5, rounded to 128.
  EXPECT_EQ(Pixel(5, 5), (Rml::Colourb{128, 0, 0, 255}));
  EXPECT_EQ(a->GetComputedValues().Color(), (Rml::Colourb{255, 255, 255, 255})) << "not in the list: at once";
}

TEST_F(TransitionTest, ColourTransitionMovesTheElementsText) {
  Rml::ElementDocument* doc = Page("#a { position: absolute; left: 0; top: 0; color: #000000; "
                                   "transition: color 1s linear-in; } #a.lit { color: #ffffff; }",
                                   "<div id='a'>ab</div>");
  Frame();
  doc->GetElementById("a")->SetClass("lit", true);
  Frame();
  system.now = 0.5;
  Frame();
  const Rml::Colourb half{128, 128, 128, 255};
  // The transition is set on the div, but the glyphs are drawn by its text child, so the inherited
  // colour has to follow at each step.
  EXPECT_EQ(doc->GetElementById("a")->GetChild(0)->GetComputedValues().Color(), half);
  EXPECT_EQ(Pixel(2, 5), half);  // a glyph block of the stand-in font
}

TEST_F(TransitionTest, UnrelatedStyleChangeKeepsATransitionGoing) {
  Rml::Element* a = Box("opacity 1s linear-in");
  a->SetClass("off", true);
  Frame();
  EXPECT_NEAR(OpacityAt(a, 0.25), 0.75, 1e-4);
  a->SetProperty("width", "30px");
  // Had the width change restarted the fade, this frame would still read 0.75; 0.5 shows it kept
  // its start at time 0.
  EXPECT_NEAR(OpacityAt(a, 0.5), 0.5, 1e-4);
}

// The splash: one image fades in over 0.5 s, then fades out over the next
// 0.5 s while the page beneath fades in.
TEST_F(TransitionTest, SplashCrossFadesInTwoHalfSecondPhases) {
  // The splash comes after the page in the document, so it is painted on top of it.
  Rml::ElementDocument* doc =
      Page("#page, #splash { position: absolute; left: 0; top: 0; width: 40px; height: 40px; opacity: 0; "
           "transition: opacity 0.5s linear-in; } #page { background-color: #0000ff; } #splash { background-color: "
           "#ffffff; } #page.shown, #splash.shown { opacity: 1; }",
           "<div id='page'/><div id='splash'/>");
  Frame();
  Rml::Element* splash = doc->GetElementById("splash");
  Rml::Element* page = doc->GetElementById("page");
  splash->SetClass("shown", true);
  Frame();
  EXPECT_NEAR(OpacityAt(splash, 0.25), 0.5, 1e-4);
  EXPECT_NEAR(OpacityAt(splash, 0.5), 1, 1e-4);
  splash->SetClass("shown", false);
  page->SetClass("shown", true);
  // This frame, still at 0.5, starts both fades together, so at 0.75 each is halfway.
  Frame();
  system.now = 0.75;
  Frame();
  EXPECT_NEAR(splash->GetComputedValues().Opacity(), 0.5, 1e-4);
  EXPECT_NEAR(page->GetComputedValues().Opacity(), 0.5, 1e-4);
  // The page gives blue 128 over black. Half of that plus half of white gives 64 + 128 = 192,
  // while red and green get 128 from the white alone.
  EXPECT_EQ(Pixel(10, 10), (Rml::Colourb{128, 128, 192, 255}));  // half white over half blue over black
  system.now = 1.0;
  Frame();
  EXPECT_EQ(Pixel(10, 10), (Rml::Colourb{0, 0, 255, 255}));
}

}  // namespace
}  // namespace rmltest
