// Layout: block and inline formatting, positioning, the box model, overflow,
// the faults around unknown sizes and narrow lines, and partial relayout.
// Text is measured by the fixed-advance stand-in: a code point is half the
// font size wide.
#include "rml_test_support.h"

#include <cmath>
#include <fstream>
#include <unistd.h>

namespace rmltest {
namespace {

struct Rect {
  float x, y, w, h;
  bool operator==(const Rect&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Rect& r) {
  return os << "{" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << "}";
}

class LayoutTest : public LayoutFixture {
protected:
  Rect BorderBox(const Rml::String& id) {
    Rml::Element* e = context->GetDocument(0)->GetElementById(id);
    EXPECT_NE(e, nullptr) << id;
    if (!e) return {};
    const Rml::Vector2f p = e->GetAbsoluteOffset(Rml::BoxArea::Border);
    const Rml::Vector2f s = e->GetBox().GetSize(Rml::BoxArea::Border);
    return {p.x, p.y, s.x, s.y};
  }
};

struct BoxCase {
  const char* name;
  const char* style;
  const char* body;
  const char* id;
  Rect expected;
};

class BoxTable : public LayoutTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(BoxTable, BorderBoxIsWhereTheRulesPutIt) {
  const BoxCase& c = GetParam();
  Page(c.style, c.body);
  EXPECT_EQ(BorderBox(c.id), c.expected);
}

const BoxCase kBoxCases[] = {
    {"BlocksStackWithTheirMargins", "div { display: block; height: 20px; margin: 5px; }",
     "<div id='a'/><div id='b'/>", "b", {5, 35, 790, 20}},
    {"ContentBoxAddsPaddingAndBorder",
     "#a { display: block; width: 100px; height: 50px; padding: 10px; border-left-width: 3px; }", "<div id='a'/>",
     "a", {0, 0, 123, 70}},
    {"BorderBoxIncludesThem",
     "#a { display: block; width: 100px; height: 50px; padding: 10px; box-sizing: border-box; }", "<div id='a'/>", "a",
     {0, 0, 100, 50}},
    {"NegativeSizesAndPaddingsAreClampedToZero",
     "#a { display: block; width: -40px; height: -3px; padding: -8px; }", "<div id='a'/>", "a", {0, 0, 0, 0}},
    {"AutoMarginsCentre", "#a { display: block; width: 200px; height: 10px; margin: 0 auto; }", "<div id='a'/>", "a",
     {300, 0, 200, 10}},
    {"PercentWidthOfTheContainingBlock", "#p { display: block; width: 400px; } #a { display: block; width: 25%; height: 1px; }",
     "<div id='p'><div id='a'/></div>", "a", {0, 0, 100, 1}},
    {"PercentHeightOfAnAutoHeightBlockIsAuto",
     "#p { display: block; } #a { display: block; height: 50%; }", "<div id='p'><div id='a'>xx</div></div>", "a",
     {0, 0, 800, 10}},
    {"PercentHeightOfAFixedHeightBlock",
     "#p { display: block; height: 200px; } #a { display: block; height: 50%; }", "<div id='p'><div id='a'/></div>",
     "a", {0, 0, 800, 100}},
    {"RelativeShiftsFromTheFlowPlace", "#a { display: block; position: relative; left: 7px; top: -3px; height: 4px; }",
     "<div id='a'/>", "a", {7, -3, 800, 4}},
    {"AbsoluteBottomPlacesFromTheContainingBlocksBottom",
     "#p { display: block; position: relative; height: 300px; } #a { position: absolute; bottom: 20px; right: 10px; "
     "width: 50px; height: 30px; }",
     "<div id='p'><div id='a'/></div>", "a", {740, 250, 50, 30}},
    {"AbsoluteLeftAndRightGiveTheWidth",
     "#p { display: block; position: relative; width: 200px; height: 50px; padding: 5px; } #a { position: absolute; "
     "left: 10px; right: 30px; top: 0; height: 10px; }",
     "<div id='p'><div id='a'/></div>", "a", {10, 0, 170, 10}},
    {"AbsoluteAutoWidthShrinksToItsText",
     "#a { position: absolute; left: 0; top: 0; }", "<div id='a'>abc de</div>", "a", {0, 0, 30, 10}},
    {"InlineBlockShrinksToItsText", "#a { display: inline-block; }", "<div id='a'>abcd</div>", "a", {0, 0, 20, 10}},
    {"EmFollowsTheElementsOwnFontSize", "#a { display: block; font-size: 20px; width: 3em; height: 1em; }",
     "<div id='a'/>", "a", {0, 0, 60, 20}},
    {"EmOfFontSizeFollowsTheParent",
     "#p { display: block; font-size: 20px; } #a { display: block; font-size: 0.5em; width: 2em; height: 1px; }",
     "<div id='p'><div id='a'/></div>", "a", {0, 0, 20, 1}},
    {"HugeFontSizeIsClamped", "#a { display: block; font-size: 100000px; width: 1em; height: 1px; }", "<div id='a'/>",
     "a", {0, 0, 1024, 1}},
    // The content area lies inside the border and the padding.
    {"ChildSitsInsideItsParentsBorder",
     "#p { display: block; border: 5px #fff; padding: 10px; } #c { display: block; height: 4px; }",
     "<div id='p'><div id='c'/></div>", "c", {15, 15, 770, 4}},
    {"TextSitsInsideItsParentsBorder", "#p { display: block; border: 3px #fff; }",
     "<div id='p'><span id='s'>ab</span></div>", "s", {3, 3, 10, 10}},
    // A block inside an inline element is a block of its own, as wide as the
    // container; the lines before and after it are above and below it.
    {"BlockInsideInlineTakesTheWholeWidth", "#b { display: block; }",
     "<div><span>aa<div id='b'>bb</div>cc</span></div>", "b", {0, 10, 800, 10}},
    {"TextAfterABlockInsideInlineStartsBelowIt", "#b { display: block; }",
     "<div><span>aa<div id='b'>bb</div><em id='after'>cc</em></span></div>", "after", {0, 20, 10, 10}},
    {"BlocksInsideInlineStackOnePerRow", ".entry { display: block; }",
     "<div><span><div class='entry'>one</div> <div class='entry' id='e2'>two</div></span></div>", "e2",
     {0, 10, 800, 10}},
    {"BlockInsideInlineGivesItsContainerItsHeight", "#p { display: block; } #b { display: block; height: 15px; }",
     "<div id='p'><span>aa<div id='b'/>cc</span></div>", "p", {0, 0, 800, 35}},
    // An inline-block sits on the baseline of its last line box (20px text:
    // 16px above it), an empty or clipping one on its bottom margin edge.
    {"InlineBlockSitsOnItsLastLinesBaseline",
     ".ib { display: inline-block; } #big { font-size: 20px; } #box { width: 4px; height: 4px; }",
     "<div><div id='big' class='ib'>a</div><div id='box' class='ib'/></div>", "box", {10, 12, 4, 4}},
    {"InlineBlocksLastLineMayBeInABlockInside",
     ".ib { display: inline-block; } #big { font-size: 20px; } #big div { display: block; } #box { width: 4px; "
     "height: 4px; }",
     "<div><div id='big' class='ib'><div>a</div><div>b</div></div><div id='box' class='ib'/></div>", "box",
     {10, 32, 4, 4}},
    {"InlineBlockThatClipsSitsOnItsBottomEdge",
     ".ib { display: inline-block; } #big { font-size: 20px; overflow: hidden; } #box { width: 4px; height: 4px; }",
     "<div><div id='big' class='ib'>a</div><div id='box' class='ib'/></div>", "box", {10, 16, 4, 4}},
    // An inline box's background and border enclose its font's content area
    // (8px ascent, 2px descent), not the 30px line height.
    {"InlineBoxCoversTheFontsContentArea", "#p { display: block; line-height: 30px; } #s { padding: 1px; }",
     "<div id='p'><span id='s'>ab</span></div>", "s", {0, 9, 12, 12}},
    {"PercentLineHeightIsInheritedAsALength",
     "#p { display: block; line-height: 200%; } #c { display: block; font-size: 20px; }",
     "<div id='p'><div id='c'>a</div></div>", "c", {0, 0, 800, 20}},
    // Absolute boxes without a positioned ancestor, and fixed boxes always,
    // are placed against the viewport, whatever the body's border.
    {"AbsoluteWithoutPositionedAncestorIsPlacedInTheViewport",
     "body { border: 4px #fff; } #a { position: absolute; right: 0; bottom: 0; width: 10px; height: 10px; }",
     "<div id='a'/>", "a", {790, 590, 10, 10}},
    {"FixedIsPlacedInTheViewportInsideAPositionedAncestor",
     "body { border: 4px #fff; } #p { display: block; position: relative; margin: 40px 0 0 50px; height: 100px; } "
     "#f { position: fixed; left: 5px; top: 6px; width: 10px; height: 10px; }",
     "<div id='p'><div id='f'/></div>", "f", {5, 6, 10, 10}},
    {"AbsoluteWithoutOffsetsKeepsItsStaticPosition",
     "body { border: 4px #fff; } #w { display: block; margin-left: 30px; } #a { position: absolute; width: 5px; "
     "height: 5px; }",
     "<div id='w'><div id='a'/></div>", "a", {34, 4, 5, 5}},
    {"FontFamilyFallsBackAlongItsList", "#a { display: inline-block; font-family: \"No Such Face\", sans; }",
     "<div id='a'>abcd</div>", "a", {0, 0, 20, 10}},
    {"BidiControlsTakeNoAdvance", "#a { display: inline-block; }",
     "<div id='a'>\u2066ab\u2069\u200e\u200f\u202b</div>", "a", {0, 0, 10, 10}},
};
INSTANTIATE_TEST_SUITE_P(Layout, BoxTable, ::testing::ValuesIn(kBoxCases),
                         [](const auto& info) { return Rml::String(info.param.name); });

TEST_F(LayoutTest, TextWrapsAtWhiteSpaceWithinTheWidth) {
  Page("#a { display: block; width: 50px; }", "<div id='a'>aaaa bbbb cccc dddd</div>");
  Rml::ElementText* text = TextOf("a");
  ASSERT_EQ(text->GetLines().size(), 2u);
  EXPECT_EQ(text->GetLines()[0].text, "aaaa bbbb");
  EXPECT_EQ(text->GetLines()[1].text, "cccc dddd");  // the break's space collapses into it
  EXPECT_FLOAT_EQ(text->GetLines()[1].position.y, 10);
  EXPECT_EQ(BorderBox("a"), (Rect{0, 0, 50, 20}));
}

TEST_F(LayoutTest, ZeroWidthContainerPutsEachTokenOnALineOfItsOwn) {
  Page("#a { display: block; width: 0; }", "<div id='a'>aa bbbbbbbb c</div>");
  Rml::ElementText* text = TextOf("a");
  ASSERT_EQ(text->GetLines().size(), 3u);
  EXPECT_EQ(text->GetLines()[1].text, "bbbbbbbb");
  EXPECT_EQ(BorderBox("a").h, 30);
}

TEST_F(LayoutTest, ALongTokenGetsALineOfItsOwnAndTheRestWrapsOn) {
  Page("#a { display: block; width: 40px; }", "<div id='a'>ab abcdefghijkl cd</div>");
  Rml::ElementText* text = TextOf("a");
  ASSERT_EQ(text->GetLines().size(), 3u);
  EXPECT_EQ(text->GetLines()[1].text, "abcdefghijkl");
  EXPECT_EQ(text->GetLines()[2].text, "cd");
}

TEST_F(LayoutTest, InlineElementsShareLinesAndSplitAcrossThem) {
  Page("#a { display: block; width: 50px; } span { padding-left: 4px; }",
       "<div id='a'>aaaa <span id='s'>bbbb cccc</span> dd</div>");
  Rml::Element* span = context->GetDocument(0)->GetElementById("s");
  ASSERT_EQ(span->GetLayoutState().fragments.size(), 2u);
  EXPECT_EQ(BorderBox("s").x, 25);  // after "aaaa " at 5px a character
  const Rml::ElementText* inner = dynamic_cast<Rml::ElementText*>(span->GetChild(0));
  ASSERT_EQ(inner->GetLines().size(), 2u);
  EXPECT_EQ(inner->GetLines()[1].text, "cccc");
}

TEST_F(LayoutTest, TenTenPercentInlineBlocksStayOnOneLine) {
  for (float width : {1000.f, 1177.6f, 333.f, 91.7f}) {
    context->SetDimensions({int(width), 300});
    Rml::ElementDocument* doc = Page("body { width: " + std::to_string(width) +
                                         "px; } .key { display: inline-block; width: 10%; height: 5px; }",
                                     "<div class='key'/><div class='key'/><div class='key'/><div class='key'/>"
                                     "<div class='key'/><div class='key'/><div class='key'/><div class='key'/>"
                                     "<div class='key' id='k8'/><div class='key' id='k9'/>");
    EXPECT_EQ(BorderBox("k9").y, BorderBox("k8").y) << width;
    EXPECT_EQ(BorderBox("k9").y, 3) << width;  // on the baseline of a 10px line
    EXPECT_NEAR(BorderBox("k9").x, width * 0.9f, 0.01f) << width;
    doc->Close();
    context->Update();
  }
}

TEST_F(LayoutTest, DisplayNoneIsNotLaidOutNorVisible) {
  Page(".box { display: block; height: 10px; } .hidden { display: none; }",
       "<div id='a' class='box hidden'><div id='b'/></div><div id='c' style='display: block; height: 3px'/>");
  Rml::ElementDocument* doc = context->GetDocument(0);
  EXPECT_FALSE(doc->GetElementById("a")->IsVisible());
  EXPECT_FALSE(doc->GetElementById("b")->IsVisible(true));
  EXPECT_EQ(BorderBox("c").y, 0);
  doc->GetElementById("a")->SetClass("hidden", false);
  context->Update();
  EXPECT_TRUE(doc->GetElementById("a")->IsVisible());
  EXPECT_EQ(BorderBox("c").y, 10);
}

TEST_F(LayoutTest, ScrollExtentAndClampedScrolling) {
  Page("#box { display: block; height: 50px; overflow: auto; } .item { display: block; height: 30px; }",
       "<div id='box'><div class='item'/><div class='item'/><div class='item' id='last'/></div>");
  Rml::Element* box = context->GetDocument(0)->GetElementById("box");
  EXPECT_EQ(box->GetScrollHeight(), 90);
  EXPECT_EQ(box->GetClientHeight(), 50);
  box->SetScrollTop(25);
  EXPECT_EQ(box->GetScrollTop(), 25);
  EXPECT_EQ(BorderBox("last").y, 60 - 25);
  box->SetScrollTop(1000);
  EXPECT_EQ(box->GetScrollTop(), 40);
  box->SetScrollTop(-5);
  EXPECT_EQ(box->GetScrollTop(), 0);
}

// A scroll bar that the overflow calls for narrows the content; the layout
// keeps that second pass even when the narrower content would change the
// answer, so it always ends.
TEST_F(LayoutTest, ScrollBarTakesWidthAndTheLayoutSettlesAfterASecondPass) {
  Page("#box { display: block; width: 100px; height: 20px; overflow-y: auto; -rmlui-scrollbar-width: 10px; }"
       "#fill { display: block; height: 30px; }",
       "<div id='box'><div id='fill'/></div>");
  Rml::Element* box = context->GetDocument(0)->GetElementById("box");
  EXPECT_EQ(box->GetClientWidth(), 90);
  EXPECT_EQ(BorderBox("fill").w, 90);
  box->GetElementById("fill")->SetProperty("height", "10px");
  context->Update();
  EXPECT_EQ(box->GetClientWidth(), 100);
}

// Padding in percent of the width makes the content shorter as the bar
// narrows it: 30px overflows a 28px box, 27px would not. Without a cap the bar
// would come and go on every pass.
TEST_F(LayoutTest, ScrollBarThatWouldFlipBackAndForthStaysAfterTheSecondPass) {
  Page("#box { display: block; width: 100px; height: 28px; overflow-y: auto; -rmlui-scrollbar-width: 10px; }"
       "#tall { display: block; padding-top: 30%; }",
       "<div id='box'><div id='tall'/></div>");
  EXPECT_EQ(context->GetDocument(0)->GetElementById("box")->GetClientWidth(), 90);
  EXPECT_EQ(BorderBox("tall").h, 27);
}

TEST_F(LayoutTest, DpFollowsTheContextRatioWithinItsRange) {
  Page("#a { display: block; width: 10dp; height: 1px; }", "<div id='a'/>");
  context->SetDensityIndependentPixelRatio(2);
  context->Update();
  EXPECT_EQ(BorderBox("a").w, 20);
  context->SetDensityIndependentPixelRatio(1000);
  context->Update();
  EXPECT_EQ(BorderBox("a").w, 160);
  context->SetDensityIndependentPixelRatio(0.001f);
  context->Update();
  EXPECT_EQ(BorderBox("a").w, 1);
  EXPECT_TRUE(system.Warned("taken as"));
}

TEST_F(LayoutTest, NonFiniteValuesAreIgnoredWithAWarning) {
  Page("#a { display: block; width: 30px; height: nanpx; } ", "<div id='a'/>");
  Rml::Element* a = context->GetDocument(0)->GetElementById("a");
  EXPECT_EQ(BorderBox("a").h, 0);
  EXPECT_FALSE(a->SetProperty(Rml::PropertyId::Width, Rml::Property::Number(std::nanf(""), Rml::Unit::Px)));
  EXPECT_FALSE(a->SetProperty(Rml::PropertyId::Width, Rml::Property::Number(INFINITY, Rml::Unit::Px)));
  EXPECT_FALSE(a->SetProperty("width", "infpx"));
  context->Update();
  EXPECT_EQ(BorderBox("a").w, 30);
  EXPECT_TRUE(system.Warned("not a finite number"));
}

// A change inside a box of fixed size lays out that box only, and ends where
// a full layout would.
TEST_F(LayoutTest, ChangeInsideAFixedSizeBoxLaysOutOnlyThatBox) {
  Rml::ElementDocument* doc =
      Page("#fixed { display: block; width: 200px; height: 40px; } #after { display: block; height: 5px; }",
           "<div id='before'>one two</div><div id='fixed'><span id='s'>short</span></div><div id='after'/>");
  Rml::Element* before = doc->GetElementById("before");
  Rml::Element* fixed = doc->GetElementById("fixed");
  ASSERT_TRUE(fixed->GetLayoutState().boundary);
  const Rect after = BorderBox("after");
  // Marked so that a layout of the whole document would be seen.
  before->GetLayoutState().box = Rml::Box();
  TextOf("s")->SetText("a much longer text that wraps over two lines");
  context->Update();
  EXPECT_EQ(before->GetLayoutState().box.GetSize().x, 0) << "the rest of the document was laid out again";
  EXPECT_EQ(TextOf("s")->GetLines().size(), 2u);
  EXPECT_EQ(BorderBox("after"), after);
  // Growing text in an auto-height box moves what follows.
  TextOf("before")->SetText(Rml::String(30, 'w') + " " + Rml::String(140, 'w'));
  context->Update();
  EXPECT_EQ(BorderBox("after").y, after.y + 10);
}

// A fixed box stays where it is in the viewport while the document scrolls;
// an absolute one placed against the viewport moves with the content.
TEST_F(LayoutTest, FixedStaysAndAbsoluteMovesWhenTheDocumentScrolls) {
  Rml::ElementDocument* doc =
      Page("body { height: 100%; overflow: auto; } #tall { display: block; height: 2000px; } "
           "#f { position: fixed; left: 0; top: 10px; width: 5px; height: 5px; } "
           "#a { position: absolute; left: 0; top: 10px; width: 5px; height: 5px; }",
           "<div id='tall'><div id='f'/><div id='a'/></div>");
  doc->SetScrollTop(300);
  EXPECT_EQ(doc->GetScrollTop(), 300);
  EXPECT_EQ(BorderBox("f").y, 10);
  EXPECT_EQ(BorderBox("a").y, 10 - 300);
}

// Resident memory in MiB, from /proc/self/statm.
double ResidentMiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The layout of 100,000 inline elements (and their 100,000 texts) grows
// memory by its lines and boxes only, a few hundred bytes an element.
TEST_F(LayoutTest, HundredThousandInlineElementsLayOutInBoundedMemory) {
  Rml::String body;
  body.reserve(100000 * 18);
  for (int i = 0; i < 100000; ++i) body += "<span>w</span> ";
  Rml::ElementDocument* doc = Load("<rml><head><style>body { display: block; width: 100%; font-family: sans; "
                                   "font-size: 10px; line-height: 1; } #a { display: block; }</style></head><body>"
                                   "<div id='a'>" + body + "</div></body></rml>");
  doc->Show();
  (void)doc->GetComputedValues();  // styles first, so that only the layout is measured
  const double before = ResidentMiB();
  context->Update();
  const double growth = ResidentMiB() - before;
  Rml::Element* a = doc->GetElementById("a");
  // 100,000 words of 10px with their spaces, 800px a line: 80 words a line.
  EXPECT_EQ(a->GetBox().GetSize().y, 1250 * 10);
  EXPECT_LT(growth, 200.0) << "MiB for the layout";
  RecordProperty("layout_growth_mib", std::to_string(growth));
}

}  // namespace
}  // namespace rmltest
